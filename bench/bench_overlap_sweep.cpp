// The overlap sweep and the overlap report over one site with 10,000 stored titles (3,000
// published articles and 7,000 planned briefs, about one in ten a near-duplicate of an earlier
// item). Both compare every pair of the site's items, all under the database lock. The naive
// walk, which compares each item with every kept one and tokenises the texts each time, runs
// once for comparison. The command `overlap_cleanup` runs once on a fresh copy of the site, in
// the program's order (the sweep with its writes, the site's new schedule, the replacements),
// beside the walk without writes and the one second it should stay under.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_fixture.h"
#include "links/overlap.h"
#include "links/overlap_candidates.h"
#include "links/overlap_report.h"
#include "links/overlap_sweep.h"
#include "planning/sweep_replacement.h"
#include "store/startup.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;

// A small deterministic generator, so every run measures the same file.
struct Words : qv::bench::NumberStream {
    std::string word() {
        static const char* const k_common[] = {
            "koffie", "bonen",  "espresso", "machine", "molen", "filter", "thuis", "beste",
            "kopen",  "review", "de",       "het",     "een",   "voor",   "the",   "how",
            "to",     "tips",   "guide",    "2026",    "5g",    "café",   "crème", "één"};
        // Most words come from a long tail, as the words of a real site's titles do.
        if (next() % 3 == 0) return k_common[next() % (sizeof k_common / sizeof *k_common)];
        return "w" + std::to_string(next() % 4000);
    }
    std::string words(uint64_t at_least, uint64_t spread) {
        std::string out = word();
        for (uint64_t n = at_least - 1 + next() % spread; n > 0; --n) out += " " + word();
        return out;
    }
    // The words of `text` in another order, now and then one dropped or one added.
    std::string variant(const std::string& text) {
        std::vector<std::string> parts;
        for (size_t at = 0; at <= text.size();) {
            size_t end = std::min(text.find(' ', at), text.size());
            parts.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        for (size_t i = parts.size(); i > 1; --i) std::swap(parts[i - 1], parts[next() % i]);
        if (next() % 4 == 0) parts.push_back(word());
        std::string out;
        for (const auto& p : parts) out += (out.empty() ? "" : " ") + p;
        return out;
    }
};

constexpr int k_articles = 3'000;
constexpr int k_planned = 7'000;

struct Fixture {
    Fixture() {
        auto opened = qv::open_store(folder.path(), qv::system_clock());
        qv::bench::must(opened);
        db = *opened;
        Words words{11};
        std::vector<std::pair<std::string, std::string>> made;
        auto next_item = [&] {
            if (!made.empty() && words.next() % 10 == 0) {
                const auto& [keyword, title] = made[words.next() % made.size()];
                return std::pair{words.variant(keyword), words.variant(title)};
            }
            made.emplace_back(words.words(2, 3), words.words(5, 6));
            return made.back();
        };
        auto held = db->lock();
        qv::bench::must(qv::in_transaction(held, [&](qv::Db::Locked& tx) -> qv::Result<void> {
            QV_TRY(qv::execute(tx, "INSERT INTO sites (name, settings) VALUES ('Site', '{}')"));
            for (int i = 0; i < k_articles; ++i) {
                const auto [keyword, title] = next_item();
                QV_TRY(qv::execute(tx,
                                   "INSERT INTO briefs (site_id, title, focus_keyword, status) "
                                   "VALUES (1, ?1, ?2, 'published')",
                                   {title, keyword}));
                QV_ASSIGN_OR_RETURN(auto brief, qv::query_int(tx, "SELECT last_insert_rowid()"));
                QV_TRY(qv::execute(tx,
                                   "INSERT INTO articles (site_id, brief_id, title, focus_keyword, "
                                   "status) VALUES (1, ?1, ?2, ?3, 'published')",
                                   {qv::SqlValue(brief), title, keyword}));
                QV_TRY(qv::execute(tx,
                                   "UPDATE briefs SET article_id=last_insert_rowid() WHERE id=?1",
                                   {qv::SqlValue(brief)}));
            }
            for (int i = 0; i < k_planned; ++i) {
                const auto [keyword, title] = next_item();
                QV_TRY(qv::execute(tx,
                                   "INSERT INTO briefs (site_id, title, focus_keyword) VALUES (1, "
                                   "?1, ?2)",
                                   {title, keyword}));
            }
            return qv::Ok();
        }));
        candidates = qv::overlap_candidates(held, site, std::nullopt);
        if (candidates.size() != static_cast<size_t>(k_articles + k_planned)) std::abort();
    }

    qv::bench::BenchFolder folder{"sweep"};
    std::shared_ptr<qv::Db> db;
    const qv::SiteId site{1};
    std::vector<qv::OverlapCandidate> candidates;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

class BenchApp final : public qv::App {
public:
    void emit(std::string_view, const nlohmann::json&) override {}
    void spawn(std::function<void()>) override {}
    const qv::Folders& folders() const override { return folders_; }

private:
    qv::Folders folders_;
};

// The walk without writes, in milliseconds (median of five), for the ratios below.
double walk_ms(Fixture& f) {
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto held = f.db->lock();
        auto found =
            qv::sweep_duplicates(qv::sweep_order(qv::overlap_candidates(held, f.site, {})));
        benchmark::DoNotOptimize(found);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The command as the articles view calls it: load, join, sort, cut to 200.
void BM_OverlapReport(benchmark::State& state) {
    Fixture& f = fixture();
    size_t pairs = 0;
    for (auto _ : state) {
        auto report = qv::overlap_report(*f.db, f.site);
        benchmark::DoNotOptimize(report);
    }
    pairs = qv::overlapping_pairs(f.candidates).size();
    state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_OverlapReport)->Unit(benchmark::kMillisecond);

// The sweep's pass over the site without its writes: load, order, walk.
void BM_SweepWalk(benchmark::State& state) {
    Fixture& f = fixture();
    size_t duplicates = 0;
    for (auto _ : state) {
        auto held = f.db->lock();
        auto ordered = qv::sweep_order(qv::overlap_candidates(held, f.site, std::nullopt));
        auto found = qv::sweep_duplicates(ordered);
        duplicates = static_cast<size_t>(
            std::count_if(found.begin(), found.end(), [](const auto& d) { return d.has_value(); }));
        benchmark::DoNotOptimize(found);
    }
    state.counters["duplicates"] = static_cast<double>(duplicates);
}
BENCHMARK(BM_SweepWalk)->Unit(benchmark::kMillisecond);

// The walk compared item by item with every kept item, tokenising all four texts each time.
void BM_NaiveSweepWalk(benchmark::State& state) {
    Fixture& f = fixture();
    const auto ordered = qv::sweep_order(f.candidates);
    size_t duplicates = 0;
    for (auto _ : state) {
        std::vector<size_t> kept;
        duplicates = 0;
        for (size_t at = 0; at < ordered.size(); ++at) {
            bool duplicate = false;
            for (size_t k : kept)
                if (qv::compare_overlap(ordered[at].focus_keyword, ordered[at].title, ordered[k])
                        .level == qv::OverlapLevel::Duplicate) {
                    duplicate = true;
                    break;
                }
            if (duplicate)
                ++duplicates;
            else
                kept.push_back(at);
        }
        benchmark::DoNotOptimize(kept);
    }
    state.counters["duplicates"] = static_cast<double>(duplicates);
}
BENCHMARK(BM_NaiveSweepWalk)->Unit(benchmark::kMillisecond)->Iterations(1);

// The whole sweep once, with its writes and log lines (a second run would find nothing left).
void BM_SweepOnce(benchmark::State& state) {
    Fixture& f = fixture();
    size_t cancelled = 0;
    for (auto _ : state) {
        auto sweep = qv::overlap_sweep(*f.db, std::nullopt);
        cancelled = sweep.report["cancelled"].size();
    }
    state.counters["cancelled"] = static_cast<double>(cancelled);
}
BENCHMARK(BM_SweepOnce)->Unit(benchmark::kMillisecond)->Iterations(1);

// The command as the articles view starts it, on a site of its own: sweep, schedule, replace.
// cleanup_per_walk is the clean-up's time over the walk's; per_goal its time over one second.
void BM_OverlapCleanup(benchmark::State& state) {
    Fixture f; // its own copy: a second clean-up would find nothing left to cancel
    const double walk = walk_ms(f);
    BenchApp app;
    size_t cancelled = 0;
    double cleanup = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        qv::Json report = qv::overlap_cleanup(app, *f.db, f.site);
        cleanup =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        cancelled = report["cancelled"].size();
    }
    auto held = f.db->lock();
    auto scheduled = qv::query_int(held, "SELECT COUNT(*) FROM briefs WHERE scheduled_at IS NOT "
                                         "NULL AND status='pending'");
    state.counters["cancelled"] = static_cast<double>(cancelled);
    state.counters["scheduled"] = static_cast<double>(scheduled.ok() ? scheduled->value_or(0) : 0);
    state.counters["walk_ms"] = walk;
    state.counters["cleanup_per_walk"] = cleanup / walk;
    state.counters["per_goal"] = cleanup / 1000.0;
}
BENCHMARK(BM_OverlapCleanup)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
