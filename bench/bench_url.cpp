// Parsing the addresses of a generated shop sitemap: the audit and link discovery read every
// <loc> of a sitemap through the URL parser, so its cost per address bounds how fast they go.

#include "platform/url.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int k_urls = 1000;

// Addresses as a mid-sized shop's sitemap lists them: categories, product pages with tracking
// queries, a few percent-encoded names, fragments and an internationalised host.
std::vector<std::string> sitemap_urls() {
    std::vector<std::string> urls;
    urls.reserve(k_urls);
    for (int n = 0; n < k_urls; ++n) {
        std::string url =
            n % 50 == 0 ? "https://www.fahrradläden.de" : "https://www.example-shop.nl";
        url += "/category-" + std::to_string(n % 37) + "/product-name-" + std::to_string(n);
        if (n % 7 == 0) url += "/reviews/page-" + std::to_string(n % 5);
        if (n % 11 == 0) url += "/fiets-%C3%A9%C3%A9n";
        if (n % 3 == 0) url += "?ref=" + std::to_string(n * 31 % 997) + "&utm_source=newsletter";
        if (n % 13 == 0) url += "#specs";
        urls.push_back(std::move(url));
    }
    return urls;
}

void report_per_url(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * k_urls);
    state.counters["time_per_url"] = benchmark::Counter(
        k_urls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ParseSitemapUrls(benchmark::State& state) {
    const auto urls = sitemap_urls();
    for (auto _ : state) {
        for (const auto& url : urls) benchmark::DoNotOptimize(qv::parse_url(url));
    }
    report_per_url(state);
}
BENCHMARK(BM_ParseSitemapUrls);

// The same addresses read back as text, as the audit stores them.
void BM_ParseAndSerialiseSitemapUrls(benchmark::State& state) {
    const auto urls = sitemap_urls();
    for (auto _ : state) {
        for (const auto& url : urls) benchmark::DoNotOptimize(qv::parse_url(url)->href());
    }
    report_per_url(state);
}
BENCHMARK(BM_ParseAndSerialiseSitemapUrls);

// Links as a page writes them, resolved against the page's address.
void BM_ResolveRelativeLinks(benchmark::State& state) {
    const auto page = qv::parse_url("https://www.example-shop.nl/category-3/product-name-3");
    std::vector<std::string> links;
    for (int n = 0; n < k_urls; ++n) {
        links.push_back(n % 2 == 0 ? "../category-" + std::to_string(n % 37) + "/product-name-" +
                                         std::to_string(n)
                                   : "/search?q=item+" + std::to_string(n));
    }
    for (auto _ : state) {
        for (const auto& link : links) benchmark::DoNotOptimize(qv::parse_url(link, &*page));
    }
    report_per_url(state);
}
BENCHMARK(BM_ResolveRelativeLinks);

} // namespace

BENCHMARK_MAIN();
