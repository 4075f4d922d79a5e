// What overlap control costs for one new "keyword | title" line against a site with 10,000
// stored titles (5,000 articles and 5,000 planned briefs): add_briefs does this for every line
// it is given, under the database lock, so every other command waits for it. The parts are
// measured apart too: loading the candidates, and comparing the line with each of them.
// Then the overlap report (the owner waits for it) on one site of 22,000 alike titles (20,000
// articles and 2,000 planned briefs, half English and half Dutch) beside the same on 5,500.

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
#include "links/overlap_control.h"
#include "links/overlap_fixtures.h"
#include "links/overlap_report.h"
#include "records/text_filters.h"
#include "store/startup.h"
#include "store/store.h"
#include "workflows/add_briefs.h"

namespace {

namespace fs = std::filesystem;

// An App that emits nothing and starts no loop or task.
using BenchApp = qv::bench::QuietApp;

// A small deterministic generator, so every run measures the same file. Mostly Dutch and
// English words, a few with letters outside ASCII, stopwords among them as in real titles.
struct Words : qv::bench::NumberStream {
    std::string word() {
        static const char* const k_words[] = {
            "koffie",   "bonen",  "espresso", "machine",     "molen",      "filter",     "bonen",
            "branden",  "zetten", "melk",     "opschuimen",  "barista",    "thuis",      "beste",
            "goedkoop", "kopen",  "review",   "vergelijken", "handmatig",  "elektrisch", "grinder",
            "coffee",   "beans",  "roast",    "brewing",     "french",     "press",      "pour",
            "over",     "cold",   "brew",     "latte",       "cappuccino", "crème",      "café",
            "één",      "kopjes", "2026",     "5g",          "de",         "het",        "een",
            "voor",     "van",    "en",       "the",         "and",        "with",       "how",
            "to",       "a",      "tips",     "guide",       "beginners",  "waarom"};
        return k_words[next() % (sizeof k_words / sizeof *k_words)];
    }
    std::string words(uint64_t at_least, uint64_t spread, bool capital) {
        std::string out = word();
        if (capital && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
        for (uint64_t n = at_least - 1 + next() % spread; n > 0; --n) out += " " + word();
        return out;
    }
    std::string keyword() { return words(2, 3, false); }
    std::string title() { return words(5, 6, true); }
    std::string secondary() {
        qv::Json list = qv::Json::array();
        for (int i = 0; i < 5; ++i) list.push_back(keyword());
        return list.dump();
    }
};

constexpr int k_stored = 10'000;

// The site (id 1) with 5,000 articles, each written from a brief, and 5,000 planned briefs; a
// second site with 2,000 of each, which the queries must skip.
struct Fixture {
    Fixture() : app(folder.path()) {
        auto opened = qv::open_store(folder.path(), qv::system_clock());
        qv::bench::must(opened);
        db = *opened;
        Words words{7};
        auto held = db->lock();
        qv::bench::must(qv::in_transaction(held, [&](qv::Db::Locked& tx) -> qv::Result<void> {
            for (int s = 1; s <= 2; ++s)
                QV_TRY(qv::execute(tx, "INSERT INTO sites (name, settings) VALUES (?1, '{}')",
                                   {"Site " + std::to_string(s)}));
            for (int s = 1; s <= 2; ++s) {
                const int each = s == 1 ? k_stored / 2 : 2'000;
                for (int i = 0; i < each; ++i) {
                    const std::string keyword = words.keyword();
                    const std::string title = words.title();
                    const std::string secondary = words.secondary();
                    QV_TRY(qv::execute(tx,
                                       "INSERT INTO briefs (site_id, title, focus_keyword, "
                                       "secondary_keywords, status) VALUES (?1,?2,?3,?4,"
                                       "'published')",
                                       {s, title, keyword, secondary}));
                    QV_ASSIGN_OR_RETURN(auto brief,
                                        qv::query_int(tx, "SELECT last_insert_rowid()"));
                    QV_TRY(qv::execute(tx,
                                       "INSERT INTO articles (site_id, brief_id, title, "
                                       "focus_keyword, secondary_keywords, status, content) "
                                       "VALUES (?1,?2,?3,?4,?5,'published',?6)",
                                       {s, qv::SqlValue(brief), title, keyword, secondary,
                                        std::string(2500, 'x')}));
                    QV_TRY(qv::execute(tx,
                                       "UPDATE briefs SET article_id=last_insert_rowid() WHERE "
                                       "id=?1",
                                       {qv::SqlValue(brief)}));
                }
                for (int i = 0; i < each; ++i)
                    QV_TRY(qv::execute(tx,
                                       "INSERT INTO briefs (site_id, title, focus_keyword, "
                                       "secondary_keywords) VALUES (?1,?2,?3,?4)",
                                       {s, words.title(), words.keyword(), words.secondary()}));
            }
            return qv::Ok();
        }));
        auto loaded = qv::overlap_candidates(held, site, std::nullopt);
        if (loaded.size() != static_cast<size_t>(k_stored)) {
            std::fprintf(stderr, "expected %d candidates, loaded %zu\n", k_stored, loaded.size());
            std::abort();
        }
        services->overlap = control;
    }

    qv::bench::BenchFolder folder{"overlap"};
    BenchApp app;
    std::shared_ptr<qv::Db> db;
    std::shared_ptr<qv::CoreServices> services = std::make_shared<qv::CoreServices>();
    std::shared_ptr<qv::OverlapControl> control = std::make_shared<qv::OverlapControl>();
    const qv::SiteId site{1};
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

const std::string k_keyword = "beste koffiebonen kopen";
const std::string k_title = "Beste koffiebonen kopen voor thuis: de gids voor beginners";

// What add_briefs does for one line, through the service as it calls it: the closest of the
// site's candidates, read row by row.
void BM_OneLineAgainstTenThousand(benchmark::State& state) {
    Fixture& f = fixture();
    qv::OverlapService& overlap = *f.services->overlap;
    for (auto _ : state) {
        auto held = f.db->lock();
        auto closest = overlap.closest_overlap(held, f.site, std::nullopt, k_keyword, k_title);
        benchmark::DoNotOptimize(closest);
    }
}
BENCHMARK(BM_OneLineAgainstTenThousand)->Unit(benchmark::kMillisecond);

// One line right after the line before it was added, as add_briefs meets every line but the
// first: the kept sets first read the new brief. The brief goes again outside the timing.
void BM_OneLineAfterAnAddedBrief(benchmark::State& state) {
    Fixture& f = fixture();
    qv::OverlapService& overlap = *f.services->overlap;
    Words words{11};
    for (auto _ : state) {
        {
            auto held = f.db->lock();
            qv::bench::must(qv::execute(held,
                                        "INSERT INTO briefs (site_id, title, focus_keyword) "
                                        "VALUES (?1,?2,?3)",
                                        {f.site, words.title(), words.keyword()}));
            auto closest = overlap.closest_overlap(held, f.site, std::nullopt, k_keyword, k_title);
            benchmark::DoNotOptimize(closest);
        }
        state.PauseTiming();
        {
            auto held = f.db->lock();
            qv::bench::must(qv::execute(held, "DELETE FROM briefs WHERE id=last_insert_rowid()"));
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OneLineAfterAnAddedBrief)->Unit(benchmark::kMillisecond);

// The same pick read row by row with token sets remembered by text: the service's way when its
// kept sets cannot be read, and its only way before it kept them.
void BM_OneLineRowByRow(benchmark::State& state) {
    Fixture& f = fixture();
    const qv::OverlapSubject subject = qv::overlap_subject(k_keyword, k_title);
    qv::OverlapTokenMemo memo;
    for (auto _ : state) {
        auto held = f.db->lock();
        auto closest = qv::closest_overlap_candidate(held, f.site, std::nullopt, subject, memo);
        benchmark::DoNotOptimize(closest);
    }
}
BENCHMARK(BM_OneLineRowByRow)->Unit(benchmark::kMillisecond);

// The same pick made from the whole candidate list, as the brief makers and the sweep see it.
void BM_OneLineFromTheWholeList(benchmark::State& state) {
    Fixture& f = fixture();
    qv::OverlapControl& overlap = *f.control;
    for (auto _ : state) {
        auto held = f.db->lock();
        auto candidates = overlap.overlap_candidates(held, f.site, std::nullopt);
        auto closest = qv::pick_closest_article(candidates, [&](const qv::OverlapCandidate& c) {
            return overlap.compare_overlap(k_keyword, k_title, c);
        });
        benchmark::DoNotOptimize(closest);
    }
}
BENCHMARK(BM_OneLineFromTheWholeList)->Unit(benchmark::kMillisecond);

void BM_LoadTenThousandCandidates(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto held = f.db->lock();
        auto candidates = qv::overlap_candidates(held, f.site, std::nullopt);
        benchmark::DoNotOptimize(candidates);
    }
}
BENCHMARK(BM_LoadTenThousandCandidates)->Unit(benchmark::kMillisecond);

void BM_CompareWithTenThousand(benchmark::State& state) {
    Fixture& f = fixture();
    qv::OverlapControl& overlap = *f.control;
    std::vector<qv::OverlapCandidate> candidates;
    {
        auto held = f.db->lock();
        candidates = qv::overlap_candidates(held, f.site, std::nullopt);
    }
    for (auto _ : state) {
        auto closest = qv::pick_closest_article(candidates, [&](const qv::OverlapCandidate& c) {
            return overlap.compare_overlap(k_keyword, k_title, c);
        });
        benchmark::DoNotOptimize(closest);
    }
}
BENCHMARK(BM_CompareWithTenThousand)->Unit(benchmark::kMillisecond);

// The whole add_briefs call for one line that is refused, so the file stays as it is.
void BM_AddBriefsRefusedLine(benchmark::State& state) {
    Fixture& f = fixture();
    std::string line;
    {
        auto held = f.db->lock();
        auto rows = qv::query_json_rows(held, "SELECT focus_keyword, title FROM briefs WHERE "
                                              "site_id=1 AND article_id IS NULL LIMIT 1");
        qv::bench::must(rows);
        line = qv::json_str_member(rows->front(), "focus_keyword") + " | " +
               qv::json_str_member(rows->front(), "title");
    }
    for (auto _ : state) {
        auto added = qv::add_briefs(f.app, *f.db, *f.services, f.site, line, "general",
                                    "informational", false, std::nullopt);
        if (added.ok()) {
            std::fprintf(stderr, "the line was added, not refused\n");
            std::abort();
        }
    }
}
BENCHMARK(BM_AddBriefsRefusedLine)->Unit(benchmark::kMillisecond);

} // namespace

// One site of `n` alike titles, one in eleven a planned brief and the rest articles.
std::shared_ptr<qv::Db> alike_site(qv::bench::BenchFolder& folder, size_t n) {
    auto opened = qv::open_store(folder.path(), qv::system_clock());
    qv::bench::must(opened);
    std::shared_ptr<qv::Db> db = *opened;
    auto held = db->lock();
    qv::bench::must(qv::in_transaction(held, [&](qv::Db::Locked& tx) -> qv::Result<void> {
        QV_TRY(qv::execute(tx, "INSERT INTO sites (name, settings) VALUES ('Alike', '{}')"));
        for (const qv::OverlapCandidate& c : qv::testing::alike_candidates(n, 29)) {
            if (c.kind == "planned")
                QV_TRY(qv::execute(tx,
                                   "INSERT INTO briefs (site_id, title, focus_keyword) VALUES "
                                   "(1, ?1, ?2)",
                                   {c.title, c.focus_keyword}));
            else
                QV_TRY(qv::execute(tx,
                                   "INSERT INTO articles (site_id, title, focus_keyword, status, "
                                   "content) VALUES (1, ?1, ?2, 'published', '<p>x</p>')",
                                   {c.title, c.focus_keyword}));
        }
        return qv::Ok();
    }));
    return db;
}

double median_report_ms(qv::Db& db, int rounds, size_t& pairs) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto report = qv::overlap_report(db, qv::SiteId{1});
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        pairs = report.size();
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void BM_OverlapReportOfAlikeTitles(benchmark::State& state) {
    static qv::bench::BenchFolder small_folder{"overlap-5500"}, large_folder{"overlap-22000"};
    static auto small = alike_site(small_folder, 5'500);
    static auto large = alike_site(large_folder, 22'000);
    size_t pairs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(qv::overlap_report(*large, qv::SiteId{1}));
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double large_ms = median_report_ms(*large, 9, pairs);
    size_t small_pairs = 0;
    const double small_ms = median_report_ms(*small, 9, small_pairs);
    // Its two parts at 22,000: reading the titles, and finding the pairs.
    std::vector<double> load, join;
    for (int i = 0; i < 5; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto held = large->lock();
        const auto candidates = qv::overlap_candidates(held, qv::SiteId{1}, std::nullopt);
        auto loaded = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(qv::overlapping_pairs(candidates, 200));
        auto joined = std::chrono::steady_clock::now();
        load.push_back(std::chrono::duration<double, std::milli>(loaded - start).count());
        join.push_back(std::chrono::duration<double, std::milli>(joined - loaded).count());
    }
    std::sort(load.begin(), load.end());
    std::sort(join.begin(), join.end());
    state.counters["load_ms_22000"] = load[2];
    state.counters["pairs_ms_22000"] = join[2];
    state.counters["ms_22000"] = large_ms;
    state.counters["ms_5500"] = small_ms;
    state.counters["growth_x4_titles"] = large_ms / small_ms;
    state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_OverlapReportOfAlikeTitles)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
