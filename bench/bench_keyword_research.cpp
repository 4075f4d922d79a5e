// What a keyword research costs after its requests: scoring and clustering 5,000 discovered
// keywords of one session. The scoring reads every keyword and writes its three scores in one
// transaction; the clustering reads the scored keywords best first, writes the prompt's keyword
// list and stores the model's clusters (here a fixed answer of eight clusters that lists every
// keyword, so no model is called). Both run under the database lock, so every command waits
// for them.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_fixture.h"
#include "keywords/keyword_rows.h"
#include "keywords/research_run.h"
#include "store/startup.h"
#include "store/store.h"

namespace {

constexpr int k_keywords = 5000;
constexpr int k_clusters = 8;

struct Research {
    qv::bench::BenchFolder folder{"keywords"};
    std::shared_ptr<qv::Db> db;
    int64_t site_id = 0;
    int64_t session_id = 0;
    qv::Json answer;

    Research() {
        auto opened = qv::open_store(folder.path());
        qv::bench::must(opened);
        db = *opened;
        auto held = db->lock();
        qv::bench::must(qv::execute(held, "INSERT INTO sites (name) VALUES ('Bench')"));
        site_id = qv::query_int(held, "SELECT last_insert_rowid()")->value_or(0);
        qv::bench::must(qv::execute(
            held,
            "INSERT INTO kr_sessions (site_id, seeds, status) VALUES (?1, '[\"koffie\"]', "
            "'scoring')",
            {site_id}));
        session_id = qv::query_int(held, "SELECT last_insert_rowid()")->value_or(0);
        // Seeds, three suggestion rounds, and a fifth of them with a result page and the
        // model's judgement, as a research of 150 analyses over a large walk leaves them.
        qv::bench::NumberStream numbers{7};
        qv::bench::must(qv::execute(held, "BEGIN"));
        for (int i = 0; i < k_keywords; ++i) {
            const bool analysed = i % 5 == 0;
            qv::bench::must(qv::execute(
                held,
                "INSERT INTO kr_keywords (session_id, site_id, keyword, source, depth, paa_count, "
                "ad_count, has_shopping, serp_weakness_score, intent_score, intent_type, status) "
                "VALUES (?1,?2,?3,'autosuggest',?4,?5,?6,?7,?8,?9,?10,'discovered')",
                {session_id, site_id, "koffie keyword " + std::to_string(i),
                 int64_t(numbers.next() % 4), int64_t(numbers.next() % 6),
                 int64_t(numbers.next() % 4), int64_t(numbers.next() % 2),
                 analysed ? qv::SqlValue(double(numbers.next() % 101)) : qv::SqlValue(),
                 analysed ? qv::SqlValue(double(numbers.next() % 101)) : qv::SqlValue(),
                 analysed ? qv::SqlValue("commercial") : qv::SqlValue()}));
        }
        qv::bench::must(qv::execute(held, "COMMIT"));
        auto ids = qv::query_json_rows(held, "SELECT id FROM kr_keywords WHERE session_id=?1",
                                       {session_id});
        qv::bench::must(ids);
        qv::Json clusters = qv::Json::array();
        for (int c = 0; c < k_clusters; ++c) {
            qv::Json listed = qv::Json::array();
            for (size_t i = size_t(c); i < ids->size(); i += k_clusters)
                listed.push_back((*ids)[i]["id"]);
            clusters.push_back({{"name", "Cluster " + std::to_string(c)},
                                {"type", c == 0 ? "pillar" : "supporting"},
                                {"description", "Keywords of one theme"},
                                {"pillar_keyword", "koffie keyword " + std::to_string(c)},
                                {"keyword_ids", listed}});
        }
        answer = {{"clusters", clusters}};
    }
};

Research& research() {
    static Research fixture;
    return fixture;
}

void BM_ScoreKeywords(benchmark::State& state) {
    Research& r = research();
    for (auto _ : state) {
        auto held = r.db->lock();
        qv::score_kr_keywords(held, r.session_id);
    }
    state.SetItemsProcessed(state.iterations() * k_keywords);
}
BENCHMARK(BM_ScoreKeywords)->Unit(benchmark::kMillisecond);

void BM_ClusterKeywords(benchmark::State& state) {
    Research& r = research();
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto held = r.db->lock();
            qv::bench::must(
                qv::execute(held, "DELETE FROM kr_clusters WHERE session_id=?1", {r.session_id}));
            qv::bench::must(qv::execute(held,
                                        "UPDATE kr_keywords SET status='scored' WHERE "
                                        "session_id=?1",
                                        {r.session_id}));
        }
        state.ResumeTiming();
        auto held = r.db->lock();
        auto rows = qv::scored_keyword_rows(held, r.session_id);
        qv::bench::must(rows);
        const std::string prompt = qv::json_dump(qv::Json(qv::build_keyword_rows(*rows)));
        benchmark::DoNotOptimize(prompt.data());
        auto stored = qv::store_clusters(held, r.session_id, r.site_id, *rows, r.answer);
        qv::bench::must(stored);
        if (*stored != k_clusters) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * k_keywords);
}
BENCHMARK(BM_ClusterKeywords)->Unit(benchmark::kMillisecond);

// Both stages back to back, as the run does them.
void BM_ScoreAndCluster(benchmark::State& state) {
    Research& r = research();
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto held = r.db->lock();
            qv::bench::must(
                qv::execute(held, "DELETE FROM kr_clusters WHERE session_id=?1", {r.session_id}));
        }
        state.ResumeTiming();
        auto held = r.db->lock();
        qv::score_kr_keywords(held, r.session_id);
        auto rows = qv::scored_keyword_rows(held, r.session_id);
        qv::bench::must(rows);
        const std::string prompt = qv::json_dump(qv::Json(qv::build_keyword_rows(*rows)));
        benchmark::DoNotOptimize(prompt.data());
        qv::bench::must(qv::store_clusters(held, r.session_id, r.site_id, *rows, r.answer));
    }
    state.SetItemsProcessed(state.iterations() * k_keywords);
}
BENCHMARK(BM_ScoreAndCluster)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
