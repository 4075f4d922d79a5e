// Matching time of the two regex engines on fetched-page sized inputs. The linear-time check:
// pages of unclosed JSON-LD script tags must scale linearly on RE2. With a \b in the tag pattern
// the default engine is PCRE2, which turns quadratic on the same pages; that is why the site
// audit asks for the linear engine for its tag patterns.

#include "platform/regex.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using Engine = qv::Regex::Engine;

constexpr const char* k_json_ld_script =
    R"((?is)<script[^>]*type="application/ld\+json"[^>]*>(.*?)</script>)";
constexpr const char* k_script_tag = R"((?is)<script\b[^>]*>(.*?)</script>)";

// `kilobytes` KiB of JSON-LD script tags that are opened and never closed.
std::string unclosed_scripts(int64_t kilobytes) {
    const std::string tag = "<script type=\"application/ld+json\">{\"@type\":\"Thing\"}\n";
    std::string page;
    while (page.size() < static_cast<size_t>(kilobytes) * 1024) page += tag;
    return page;
}

void run_unclosed_scripts(benchmark::State& state, const char* pattern, Engine engine) {
    const auto re = qv::Regex::built_in(pattern, engine);
    const std::string page = unclosed_scripts(state.range(0));
    for (auto _ : state) {
        auto matches = re.find_all(page);
        benchmark::DoNotOptimize(matches);
        if (!matches.empty()) state.SkipWithError("an unclosed tag matched");
    }
    state.SetLabel(re.is_linear() ? "RE2" : "PCRE2");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
    state.SetComplexityN(state.range(0));
}

// 53 to 424 KiB; 424 KiB is the page at which a backtracking engine was measured at seconds.
void BM_JsonLdScripts(benchmark::State& state) {
    run_unclosed_scripts(state, k_json_ld_script, Engine::Auto);
}
BENCHMARK(BM_JsonLdScripts)
    ->RangeMultiplier(2)
    ->Range(53, 424)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_ScriptTagLinear(benchmark::State& state) {
    run_unclosed_scripts(state, k_script_tag, Engine::Linear);
}
BENCHMARK(BM_ScriptTagLinear)
    ->RangeMultiplier(2)
    ->Range(53, 424)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The same tag pattern left to the default engine (PCRE2, for its \b), on smaller pages.
void BM_ScriptTagBacktracking(benchmark::State& state) {
    run_unclosed_scripts(state, k_script_tag, Engine::Auto);
}
BENCHMARK(BM_ScriptTagBacktracking)
    ->RangeMultiplier(2)
    ->Range(13, 106)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNSquared);

// A typical whole-word search with Unicode boundaries (PCRE2) over article-sized text.
void BM_UnicodeWordBoundaries(benchmark::State& state) {
    const auto re = qv::Regex::built_in("(?i)\\b(?:beste|école|tú)\\b");
    std::string text;
    while (text.size() < static_cast<size_t>(state.range(0)) * 1024)
        text += "De beste schoenen voor l'École, según tú y él, zijn hier te vinden. ";
    for (auto _ : state) benchmark::DoNotOptimize(re.find_all(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_UnicodeWordBoundaries)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
