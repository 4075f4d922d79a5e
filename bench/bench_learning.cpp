// The learned-rules page's overview (`learning_overview`, run through its command row) on a site
// of 1,000, 5,000 and 20,000 scored articles written 20 a day, beside a second site of 500, with
// 30 rules and, or else without, a prompt version; for the site and for all sites; read again
// as it is, or after a new scored article each time (as the page reads it after the loop wrote
// one). The overview reads the newest 12 weeks and keeps its figures between reads, so from a
// few thousand articles on its time should not grow with the site: `x_1k` is the median beside
// that of the 1,000-article site in the same case. Beside it, the trend's earlier form, one GROUP
// BY over every scored article.
// The rules' cases: the articles of both sites written with learned rules (three each), all of
// them or the newest half, as once an owner has rules; the new article of each read has them too.
// The baseline then cannot come from the newest articles without rules; beside the overview, the
// baseline's earlier form, one walk over every article and every usage row.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench_fixture.h"
#include "commands/command_table.h"
#include "commands/learning_commands.h"
#include "shell/app.h"
#include "store/db.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;

struct Site {
    qv::bench::BenchFolder folder{"learning"};
    qv::bench::QuietApp app{folder.path()};
    qv::CommandTable table;
    qv::StateRegistry states;
    std::shared_ptr<qv::Db> db;
};

// Which articles were written with learned rules.
enum class RuleUse { none, newest_half, all };

Site& site_of(int articles, bool prompt_change, RuleUse rule_use) {
    static std::map<std::tuple<int, bool, RuleUse>, std::unique_ptr<Site>> made;
    auto& site = made[{articles, prompt_change, rule_use}];
    if (site) return *site;
    site = std::make_unique<Site>();
    qv::register_learning_commands(site->table);
    qv::SetupOptions options = qv::program_setup();
    options.start_loop = false;
    qv::bench::must(qv::setup_app(site->app, site->states, options));
    site->db = site->states.find<qv::Db>();
    auto held = site->db->lock();
    qv::bench::NumberStream draw{11};
    qv::bench::must(qv::in_transaction(held, [&](qv::Db::Locked& tx) -> qv::Result<void> {
        QV_TRY(qv::execute(tx, "INSERT INTO sites (name) VALUES ('Koffie'), ('Café')"));
        auto add = [&](int site_id, int count) -> qv::Result<void> {
            for (int i = 0; i < count; ++i) {
                // 20 a day up to now, every tenth without a score yet.
                const int minutes_ago = (count - i) * 72 + static_cast<int>(draw.next() % 60);
                QV_TRY(qv::execute(
                    tx,
                    "INSERT INTO articles (site_id, title, slug, content, quality_score, "
                    "created_at) VALUES (?1, 'Titel', ?2, ?3, ?4, datetime('2026-12-01', ?5))",
                    {site_id, "a-" + std::to_string(site_id) + "-" + std::to_string(i),
                     std::string(3000, 'x'),
                     i % 10 == 9 ? qv::SqlValue(nullptr)
                                 : qv::SqlValue(50 + static_cast<double>(draw.next() % 5000) / 100),
                     "-" + std::to_string(minutes_ago) + " minutes"}));
            }
            return qv::Ok();
        };
        QV_TRY(add(1, articles));
        QV_TRY(add(2, 500));
        for (int i = 0; i < 30; ++i)
            QV_TRY(qv::execute(tx,
                               "INSERT INTO lessons (site_id, language, rule, source, status, "
                               "used_n, score_sum) VALUES (?1, 'nl', ?2, 'manual', 'active', ?3, "
                               "?4)",
                               {i % 3 == 0 ? qv::SqlValue(nullptr) : qv::SqlValue(1),
                                "Regel " + std::to_string(i), i, 70.5 * i}));
        if (rule_use != RuleUse::none)
            for (int site_id : {1, 2}) {
                const int count = site_id == 1 ? articles : 500;
                QV_TRY(qv::execute(
                    tx,
                    "INSERT INTO lesson_usage (article_id, lesson_id) SELECT id, 1 + id % 30 FROM "
                    "articles WHERE site_id=?1 AND id > (SELECT MIN(id) FROM articles WHERE "
                    "site_id=?1) + ?2 UNION ALL SELECT id, 1 + (id + 7) % 30 FROM articles WHERE "
                    "site_id=?1 AND id > (SELECT MIN(id) FROM articles WHERE site_id=?1) + ?2 "
                    "UNION ALL SELECT id, 1 + (id + 19) % 30 FROM articles WHERE site_id=?1 AND "
                    "id > (SELECT MIN(id) FROM articles WHERE site_id=?1) + ?2",
                    {site_id, rule_use == RuleUse::all ? -1 : count / 2 - 1}));
            }
        if (prompt_change)
            QV_TRY(qv::execute(tx, "INSERT INTO prompt_history (site_id, old_text, new_text, "
                                   "applied_at) VALUES (1, 'a', 'b', datetime('2026-12-01', '-30 "
                                   "days'))"));
        return qv::Ok();
    }));
    return *site;
}

void LearningOverview(benchmark::State& state) {
    const auto rule_use = static_cast<RuleUse>(state.range(4));
    Site& site = site_of(static_cast<int>(state.range(0)), state.range(2) == 1, rule_use);
    const bool all_sites = state.range(1) == 1;
    const bool new_articles = state.range(3) == 1;
    const qv::Json args = all_sites ? qv::Json::object() : qv::Json{{"siteId", 1}};
    const qv::CommandRow* row = site.table.find("learning_overview");
    int64_t last_fixture_id = 0;
    {
        auto held = site.db->lock();
        last_fixture_id = qv::query_int(held, "SELECT MAX(id) FROM articles").value().value_or(0);
    }
    std::vector<double> ms;
    qv::bench::NumberStream draw{29};
    for (auto _ : state) {
        if (new_articles) {
            auto held = site.db->lock();
            qv::bench::must(qv::execute(
                held,
                "INSERT INTO articles (site_id, title, slug, content, quality_score, created_at) "
                "VALUES (1, 'Nieuw', 'nieuw-' || ?1, '', ?2, datetime('2026-12-01', ?3))",
                {static_cast<int64_t>(ms.size()),
                 50 + static_cast<double>(draw.next() % 5000) / 100,
                 "+" + std::to_string(ms.size() * 60) + " seconds"}));
            if (rule_use != RuleUse::none)
                qv::bench::must(
                    qv::execute(held, "INSERT INTO lesson_usage (article_id, lesson_id) "
                                      "SELECT (SELECT MAX(id) FROM articles), lesson FROM "
                                      "(SELECT 4 AS lesson UNION ALL SELECT 11 UNION ALL SELECT "
                                      "23)"));
        }
        const auto start = std::chrono::steady_clock::now();
        qv::CommandCall call("learning_overview", args, site.app, site.states);
        auto answered = qv::run_command(*row, call);
        const auto took = std::chrono::steady_clock::now() - start;
        if (!answered.ok()) return state.SkipWithError(answered.error().c_str());
        benchmark::DoNotOptimize(answered->dump());
        ms.push_back(std::chrono::duration<double, std::milli>(took).count());
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    if (new_articles) {
        auto held = site.db->lock();
        qv::bench::must(qv::execute(held, "DELETE FROM articles WHERE id>?1", {last_fixture_id}));
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    state.counters["median_ms"] = median;
    // The benches run from the smallest site up, so the 1,000-article case comes first.
    static std::map<std::vector<int64_t>, double> at_1k;
    const std::vector<int64_t> same_case = {state.range(1), state.range(2), state.range(3),
                                            state.range(4)};
    if (state.range(0) == 1000) at_1k[same_case] = median;
    if (auto found = at_1k.find(same_case); found != at_1k.end())
        state.counters["x_1k"] = median / found->second;
    // The trend as one GROUP BY over every scored article of the scope, as it was read before.
    std::vector<double> grouped;
    for (int i = 0; i < 20; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto held = site.db->lock();
        benchmark::DoNotOptimize(qv::query_json_rows(
            held,
            "SELECT strftime('%Y-%W', created_at) AS week, ROUND(AVG(quality_score),1) AS avg, "
            "COUNT(*) AS n FROM articles WHERE quality_score IS NOT NULL AND (?1 IS NULL OR "
            "site_id=?1) GROUP BY week ORDER BY week DESC LIMIT 12",
            {all_sites ? qv::SqlValue(nullptr) : qv::SqlValue(1)}));
        grouped.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(grouped.begin(), grouped.end());
    state.counters["group_by_trend_ms"] = grouped[grouped.size() / 2];
    // The baseline as it was read before: the newest 60 scored articles of the scope that are
    // not in a walk of every usage row, else the newest 60 scored ones.
    if (rule_use != RuleUse::none) {
        std::vector<double> walked;
        const qv::SqlValue scope = all_sites ? qv::SqlValue(nullptr) : qv::SqlValue(1);
        for (int i = 0; i < 20; ++i) {
            const auto start = std::chrono::steady_clock::now();
            auto held = site.db->lock();
            auto fresh = qv::query_json_rows(
                held,
                "SELECT AVG(quality_score) AS a FROM (SELECT quality_score FROM articles WHERE "
                "quality_score IS NOT NULL AND (?1 IS NULL OR site_id=?1) AND id NOT IN (SELECT "
                "article_id FROM lesson_usage) ORDER BY id DESC LIMIT 60)",
                {scope});
            if (fresh.ok() && !fresh->empty() && fresh->front()["a"].is_null())
                benchmark::DoNotOptimize(qv::query_json_rows(
                    held,
                    "SELECT AVG(quality_score) FROM (SELECT quality_score FROM articles WHERE "
                    "quality_score IS NOT NULL AND (?1 IS NULL OR site_id=?1) ORDER BY id DESC "
                    "LIMIT 60)",
                    {scope}));
            walked.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        std::sort(walked.begin(), walked.end());
        state.counters["walked_baseline_ms"] = walked[walked.size() / 2];
    }
    state.SetLabel(std::string(all_sites ? "all sites" : "one site") +
                   (state.range(2) == 1 ? ", a prompt change" : ", no prompt change") +
                   (new_articles ? ", a new article each read" : "") +
                   (rule_use == RuleUse::all           ? ", every article with rules"
                    : rule_use == RuleUse::newest_half ? ", the newest half with rules"
                                                       : ""));
}
BENCHMARK(LearningOverview)
    ->ArgsProduct({{1000, 5000, 20000}, {0, 1}, {1, 0}, {0, 1}, {0}})
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LearningOverview)
    ->ArgsProduct({{1000, 5000, 20000}, {0, 1}, {1}, {0, 1}, {2, 1}})
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
