// Page analysis of the largest page the crawler hands over (3 MB), built to hurt regex engines:
// heading, title, script, JSON-LD and hidden-element tags opened and never closed (also at a
// quarter and half that size, to show the time grows linearly), a page of nothing but links,
// images and meta tags (several attribute lookups per tag), a single tag that never ends, and
// openings of every looked-for element without any ">".
// The visible text, from which the words are counted, is measured alone beside them.

#include <benchmark/benchmark.h>

#include <string>

#include "audit/page_analysis.h"
#include "onboarding/page_text.h"

namespace {

constexpr int64_t k_page_bytes = 3'000'000;

std::string repeated(const std::string& head, const std::string& piece, int64_t bytes) {
    std::string page = head;
    while (page.size() + piece.size() <= static_cast<size_t>(bytes)) page += piece;
    return page;
}

std::string unclosed_tags(int64_t bytes) {
    return repeated("<html lang=en><head><title>Never closed",
                    "<h1 class=x>heading <h2>sub <script src=\"/a.js\">var a = 1; "
                    "<script type=\"application/ld+json\">{\"@type\": \"Thing\", "
                    "<nav><footer><svg><noscript><style>p { color: red } "
                    "word after word after word &amp; more &nbsp; text\n",
                    bytes);
}

std::string links_and_images() {
    return repeated(
        "<html><head><title>Links</title></head><body>",
        "<a href=\"/post-1/#c\" class=\"link\">post</a> "
        "<a href=\"https://other.example.net/page?utm_source=x\">out</a> "
        "<img src=\"http://cdn.example.com/i.png\" alt=\"\"> "
        "<meta name=\"robots\" content=\"index\"><link rel=\"alternate\" hreflang=\"nl\" "
        "href=\"/nl/\">\n",
        k_page_bytes);
}

std::string one_endless_tag() {
    return repeated("<html><head><meta name=\"description\" content=\"",
                    "a value that never closes its quote nor its tag ", k_page_bytes);
}

// Openings of every element the analysis looks for, none ever followed by a ">": each search
// gives up once, not once per opening.
std::string openings_without_end() {
    return repeated("<html><head>",
                    "<script type=application/ld+json <title <h1 <meta name=x <a href=/x <nav "
                    "<style words between them ",
                    k_page_bytes);
}

void run(benchmark::State& state, const std::string& page) {
    for (auto _ : state) {
        qv::RoastPage analysed =
            qv::analyse_page_html(page, "https://example.com/post/", "example.com");
        benchmark::DoNotOptimize(analysed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

void BM_UnclosedTags(benchmark::State& state) {
    run(state, unclosed_tags(state.range(0)));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_UnclosedTags)
    ->Arg(k_page_bytes / 4)
    ->Arg(k_page_bytes / 2)
    ->Arg(k_page_bytes)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_LinksAndImages(benchmark::State& state) {
    run(state, links_and_images());
}
BENCHMARK(BM_LinksAndImages)->Unit(benchmark::kMillisecond);

void BM_OneEndlessTag(benchmark::State& state) {
    run(state, one_endless_tag());
}
BENCHMARK(BM_OneEndlessTag)->Unit(benchmark::kMillisecond);

void BM_OpeningsWithoutEnd(benchmark::State& state) {
    run(state, openings_without_end());
}
BENCHMARK(BM_OpeningsWithoutEnd)->Unit(benchmark::kMillisecond);

void BM_VisibleTextOfUnclosedTags(benchmark::State& state) {
    const std::string page = unclosed_tags(k_page_bytes);
    for (auto _ : state) benchmark::DoNotOptimize(qv::visible_page_text(page));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_VisibleTextOfUnclosedTags)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
