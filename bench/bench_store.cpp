// What the store costs where the owner waits for it: the articles view's list over 10,000
// articles, one brief's progress read-out among 200,000 log lines and among 10 million (the front
// end polls it every 1.5 s for every brief it watches; the goal is under 2 ms), and start-up (open,
// migrate, repair) on a file of 20,000 articles. The list and the progress run through their
// command rows with the answer written as JSON text, which is what the bridge sends; HTTP itself is
// bench_bridge's.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_fixture.h"
#include "commands/core_commands.h"
#include "store/articles.h"
#include "store/db.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;

// An App that emits nothing and starts no loop or task.
using BenchApp = qv::bench::QuietApp;

// The eleven steps of an article run, as a stored pipeline gives them.
class ArticlePipeline final : public qv::StoredPipelines {
public:
    qv::Result<std::vector<qv::PipelineStep>> load_pipeline(qv::Db&, const std::string&,
                                                            std::optional<qv::SiteId>) override {
        return steps();
    }
    static std::vector<qv::PipelineStep> steps() {
        std::vector<qv::PipelineStep> out;
        for (const char* name : {"Research", "Outline", "Draft", "Internal links", "External links",
                                 "Images", "FAQ", "Meta", "SEO check", "Readability", "Proofread"})
            out.push_back({name, name, name, true});
        return out;
    }
};

// A store opened the way the program opens it, without the background loop.
struct Store {
    explicit Store(const fs::path& data, std::shared_ptr<qv::CoreServices> services = nullptr)
        : app(data) {
        qv::register_core_commands(table);
        qv::SetupOptions options;
        options.services = std::move(services);
        options.start_loop = false;
        auto ready = qv::setup_app(app, states, options);
        if (!ready.ok()) {
            std::fprintf(stderr, "the store did not open: %s\n", ready.error().c_str());
            std::abort();
        }
        db = states.find<qv::Db>();
    }
    // The answer of one command as the bridge would send it.
    std::string answer(const std::string& command, qv::Json args) {
        const qv::CommandRow* row = table.find(command);
        qv::CommandCall call(command, std::move(args), app, states);
        auto answered = qv::run_command(*row, call);
        if (!answered.ok()) {
            std::fprintf(stderr, "%s failed: %s\n", command.c_str(), answered.error().c_str());
            std::abort();
        }
        return answered->dump();
    }

    BenchApp app;
    qv::CommandTable table;
    qv::StateRegistry states;
    std::shared_ptr<qv::Db> db;
};

// A small deterministic generator, so every run measures the same file.
struct Words : qv::bench::NumberStream {
    std::string word() {
        static const char* const k_words[] = {
            "shoes",   "running", "trail",  "comfort", "sole",    "cushion", "grip",   "weight",
            "fit",     "size",    "wide",   "narrow",  "heel",    "toe",     "lacing", "mesh",
            "leather", "water",   "winter", "summer",  "price",   "review",  "brand",  "pair",
            "the",     "and",     "with",   "for",     "when",    "which",   "your",   "every",
            "best",    "choose",  "test",   "miles",   "durable", "support", "arch",   "stability"};
        return k_words[next() % (sizeof k_words / sizeof *k_words)];
    }
    std::string sentence() {
        std::string out = word();
        out[0] = static_cast<char>(out[0] - 'a' + 'A');
        for (uint64_t n = 8 + next() % 10; n > 0; --n) out += " " + word();
        return out + ".";
    }
};

// An article body of 2 to 3 KB of HTML: headings and paragraphs.
std::string article_html(Words& words) {
    const size_t target = 2048 + words.next() % 1024;
    std::string html;
    while (html.size() < target) {
        html += "<h2>" + words.sentence() + "</h2>\n<p>";
        for (int i = 0; i < 4; ++i) html += words.sentence() + " ";
        html += "</p>\n";
    }
    return html;
}

// `count` articles over five sites, each with its brief, six quality rows and, for every tenth,
// a hosted-queue item: what the list's joins and subqueries meet in a used file.
void add_articles(qv::Db& db, int count) {
    Words words{42};
    auto held = db.lock();
    qv::bench::must(qv::in_transaction(held, [&](qv::Db::Locked& tx) -> qv::Result<void> {
        for (int s = 1; s <= 5; ++s)
            QV_TRY(qv::execute(
                tx, "INSERT INTO sites (name, domain) VALUES (?1, ?2)",
                {"Site " + std::to_string(s), "site" + std::to_string(s) + ".example"}));
        static const char* const k_checks[] = {"readability", "keyword_density", "headings",
                                               "meta",        "links",           "length"};
        static const char* const k_statuses[] = {"draft", "published", "scheduled", "wp_draft"};
        static const char* const k_types[] = {"general", "pillar", "cluster", "product"};
        for (int64_t id = 1; id <= count; ++id) {
            int64_t site = 1 + id % 5;
            std::string keyword = words.word() + " " + words.word();
            QV_TRY(qv::execute(tx,
                               "INSERT INTO briefs (site_id, title, focus_keyword, status, "
                               "article_id) VALUES (?1, ?2, ?3, 'published', ?4)",
                               {site, words.sentence(), keyword, id}));
            QV_TRY(qv::execute(
                tx,
                "INSERT INTO articles (site_id, brief_id, title, slug, content, excerpt, "
                "meta_title, meta_description, focus_keyword, status, publish_at, quality_score, "
                "article_type) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
                {site, id, words.sentence(), "article-" + std::to_string(id), article_html(words),
                 words.sentence(), words.sentence(), words.sentence(), keyword, k_statuses[id % 4],
                 "2026-03-05T10:00:00+00:00", static_cast<double>(55 + id % 45), k_types[id % 4]}));
            for (const char* check : k_checks)
                QV_TRY(
                    qv::execute(tx,
                                "INSERT INTO quality_checks (article_id, check_type, score, "
                                "passed, details) VALUES (?1, ?2, ?3, ?4, ?5)",
                                {id, check, static_cast<double>(words.next() % 100),
                                 static_cast<int64_t>(words.next() % 4 != 0), R"({"notes":[]})"}));
            if (id % 10 == 0)
                QV_TRY(qv::execute(
                    tx,
                    "INSERT INTO queue_items (article_id, site_id, article_ref, "
                    "status, due_at) VALUES (?1, ?2, ?3, 'queued', ?4)",
                    {id, site, "ref-" + std::to_string(id), "2026-03-06T08:00:00+00:00"}));
        }
        return qv::Ok();
    }));
}

// One run's lines for a brief: the plan, then a start and a done line per step; how many.
qv::Result<int64_t> add_run(qv::Db::Locked& tx, int64_t brief, int minute) {
    std::vector<std::string> lines;
    lines.push_back("status -> writing");
    lines.push_back("pipeline: article (default, 11 steps)");
    for (const auto& step : ArticlePipeline::steps()) {
        lines.push_back("\xE2\x96\xB6 " + step.label);
        lines.push_back("\xE2\x9C\x93 " + step.label + " (4.2s)");
    }
    lines.push_back("status -> pending_approval");
    for (const auto& line : lines) {
        char at[32];
        std::snprintf(at, sizeof at, "2026-03-%02d %02d:%02d:00", 1 + (minute / 1440) % 28,
                      (minute / 60) % 24, minute % 60);
        QV_TRY(qv::execute(tx, "INSERT INTO logs (brief_id, message, created_at) VALUES (?1,?2,?3)",
                           {brief, line, std::string(at)}));
    }
    return static_cast<int64_t>(lines.size());
}

// The site and `count` briefs of it, the first `writing` of them being written.
qv::Result<void> add_briefs(qv::Db::Locked& tx, int64_t count, int64_t writing) {
    QV_TRY(qv::execute(tx, "INSERT INTO sites (name) VALUES ('Shop')"));
    for (int64_t id = 1; id <= count; ++id)
        QV_TRY(qv::execute(tx,
                           "INSERT INTO briefs (site_id, title, focus_keyword, status) "
                           "VALUES (1, ?1, ?2, ?3)",
                           {"Brief " + std::to_string(id), "keyword " + std::to_string(id),
                            id <= writing ? "writing" : "pending_approval"}));
    return qv::Ok();
}

// The brief's newest run, live at its fourth step: eight lines.
qv::Result<void> add_live_run(qv::Db::Locked& tx, int64_t brief) {
    for (const char* line :
         {"pipeline: rewrite (site, 11 steps)", "\xE2\x96\xB6 Research",
          "\xE2\x9C\x93 Research (7.9s)", "\xE2\x96\xB6 Outline", "\xE2\x9C\x93 Outline (3.1s)",
          "\xE2\x96\xB6 Draft", "\xE2\x9C\x93 Draft (41.0s)", "\xE2\x96\xB6 Internal links"})
        QV_TRY(
            qv::execute(tx, "INSERT INTO logs (brief_id, message) VALUES (?1, ?2)", {brief, line}));
    return qv::Ok();
}

// 200,000 log lines over 8,000 briefs; the watched brief (id 1) holds `watched` of them, the
// newest run live at its fourth step.
void add_log(qv::Db& db, int64_t total, int64_t watched) {
    auto held = db.lock();
    qv::bench::must(qv::in_transaction(held, [&](qv::Db::Locked& tx) -> qv::Result<void> {
        QV_TRY(add_briefs(tx, 8000, 1));
        int64_t written = 0;
        int minute = 0;
        // The watched brief's earlier runs (rewrites), then the other briefs' runs in turn.
        while (written + 25 < watched) {
            QV_ASSIGN_OR_RETURN(int64_t n, add_run(tx, 1, minute++));
            written += n;
        }
        for (int64_t brief = 2; written < total - 8; brief = 2 + (brief - 1) % 7999) {
            QV_ASSIGN_OR_RETURN(int64_t n, add_run(tx, brief, minute++));
            written += n;
        }
        return add_live_run(tx, 1);
    }));
}

// ---- list_articles ----

Store& articles_store() {
    static qv::bench::BenchFolder folder("articles");
    static std::unique_ptr<Store> store;
    if (!store) {
        store = std::make_unique<Store>(folder.path());
        add_articles(*store->db, 10000);
    }
    return *store;
}

// The command as the articles view calls it, answer text included.
void ListArticles(benchmark::State& state) {
    Store& store = articles_store();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string answer = store.answer("list_articles", qv::Json::object());
        bytes = answer.size();
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
    state.counters["answer_KiB"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(ListArticles)->Unit(benchmark::kMillisecond);

// The query and its row objects alone, to tell the database's share from the JSON text's.
void ListArticlesRows(benchmark::State& state) {
    Store& store = articles_store();
    for (auto _ : state) {
        auto rows = qv::list_articles(*store.db);
        if (!rows.ok() || rows->size() != 10000) return state.SkipWithError("not 10,000 rows");
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
}
BENCHMARK(ListArticlesRows)->Unit(benchmark::kMillisecond);

// ---- brief_progress ----

constexpr int64_t k_log_lines = 200000;

enum class LogIndex { Kept, Dropped };

struct ProgressFixture {
    ProgressFixture(int64_t watched, LogIndex index) : folder("progress") {
        auto services = std::make_shared<qv::CoreServices>();
        services->pipelines = std::make_shared<ArticlePipeline>();
        store = std::make_unique<Store>(folder.path(), services);
        add_log(*store->db, k_log_lines, watched);
        if (index == LogIndex::Dropped) {
            auto held = store->db->lock();
            qv::bench::must(qv::execute(held, "DROP INDEX logs_brief"));
        }
    }
    qv::bench::BenchFolder folder;
    std::unique_ptr<Store> store;
};

Store& progress_store(int64_t watched, LogIndex index) {
    static std::map<std::pair<int64_t, LogIndex>, std::unique_ptr<ProgressFixture>> fixtures;
    auto& fixture = fixtures[{watched, index}];
    if (!fixture) fixture = std::make_unique<ProgressFixture>(watched, index);
    return *fixture->store;
}

void check_progress(benchmark::State& state, const std::string& answer) {
    auto parsed = qv::parse_json(answer);
    if (!parsed.ok() || (*parsed)["live"] != true || (*parsed)["steps"].size() != 11 ||
        (*parsed)["steps"][3]["state"] != "running")
        state.SkipWithError("the progress read-out is not the live fourth step");
}

// Arg: how many of the 200,000 lines belong to the watched brief (one run, or many rewrites).
void BriefProgress(benchmark::State& state) {
    Store& store = progress_store(state.range(0), LogIndex::Kept);
    std::string answer;
    for (auto _ : state) {
        answer = store.answer("brief_progress", {{"id", 1}});
        benchmark::DoNotOptimize(answer);
    }
    check_progress(state, answer);
}
BENCHMARK(BriefProgress)->Arg(8)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The same read without the logs(brief_id, id) index: the scan of the whole log it replaces.
void BriefProgressWithoutIndex(benchmark::State& state) {
    Store& store = progress_store(state.range(0), LogIndex::Dropped);
    std::string answer;
    for (auto _ : state) {
        answer = store.answer("brief_progress", {{"id", 1}});
        benchmark::DoNotOptimize(answer);
    }
    check_progress(state, answer);
}
BENCHMARK(BriefProgressWithoutIndex)->Arg(8)->Unit(benchmark::kMicrosecond);

// The brief progress store of one bench, made once with the article pipeline and filled by
// `fill` in one transaction.
Store& filled_progress_store(qv::bench::BenchFolder& folder, std::unique_ptr<Store>& store,
                             const std::function<qv::Result<void>(qv::Db::Locked&)>& fill) {
    if (store) return *store;
    auto services = std::make_shared<qv::CoreServices>();
    services->pipelines = std::make_shared<ArticlePipeline>();
    store = std::make_unique<Store>(folder.path(), services);
    auto held = store->db->lock();
    qv::bench::must(qv::in_transaction(held, fill));
    return *store;
}

// One run of 40,000 step lines after its plan line (its first three steps done again and again,
// as a long loop of reviews writes them), live at its fourth step, among 160,000 lines of other
// briefs: the view shows one line per step, so the lines between count for nothing.
Store& long_run_store() {
    static qv::bench::BenchFolder folder("progress-long-run");
    static std::unique_ptr<Store> store;
    return filled_progress_store(folder, store, [](qv::Db::Locked& tx) -> qv::Result<void> {
        QV_TRY(add_briefs(tx, 8000, 1));
        int minute = 0;
        for (int64_t written = 0, brief = 2; written < 160000; brief = 2 + (brief - 1) % 7999) {
            QV_ASSIGN_OR_RETURN(int64_t n, add_run(tx, brief, minute++));
            written += n;
        }
        QV_TRY(qv::execute(tx, "INSERT INTO logs (brief_id, message) VALUES (1, 'pipeline: article "
                               "(default, 11 steps)')"));
        QV_TRY(qv::execute(
            tx,
            "INSERT INTO logs (brief_id, message) WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL "
            "SELECT i + 1 FROM n WHERE i < 39999) SELECT 1, CASE i % 6 WHEN 0 THEN '\xE2\x96\xB6 "
            "Research' WHEN 1 THEN '\xE2\x9C\x93 Research (7.9s)' WHEN 2 THEN '\xE2\x96\xB6 "
            "Outline' WHEN 3 THEN '\xE2\x9C\x93 Outline (3.1s)' WHEN 4 THEN '\xE2\x96\xB6 "
            "Draft' ELSE '\xE2\x9C\x93 Draft (41.0s)' END FROM n"));
        QV_TRY(qv::execute(tx, "INSERT INTO logs (brief_id, message) VALUES (1, '\xE2\x96\xB6 "
                               "Internal links')"));
        return qv::Ok();
    });
}

void BriefProgressOneLongRun(benchmark::State& state) {
    Store& store = long_run_store();
    std::string answer;
    for (auto _ : state) {
        answer = store.answer("brief_progress", {{"id", 1}});
        benchmark::DoNotOptimize(answer);
    }
    check_progress(state, answer);
}
BENCHMARK(BriefProgressOneLongRun)->Unit(benchmark::kMicrosecond);

// ---- brief_progress with the log at 10 million lines ----

constexpr int64_t k_big_log_lines = 10000000;

// `count` lines of `brief`: earlier runs, notes up to the count, and the newest run live at its
// fourth step (its last eight lines).
qv::Result<void> add_watched_lines(qv::Db::Locked& tx, int64_t brief, int64_t count) {
    int64_t written = 0;
    int minute = 0;
    while (written + 24 + 8 <= count) {
        QV_ASSIGN_OR_RETURN(int64_t n, add_run(tx, brief, minute++));
        written += n;
    }
    for (; written + 8 < count; ++written)
        QV_TRY(qv::execute(tx,
                           "INSERT INTO logs (brief_id, message) VALUES (?1, 'status -> "
                           "pending_approval')",
                           {brief}));
    return add_live_run(tx, brief);
}

// Other briefs' run lines, `count` of them, in one statement over a generated series.
qv::Result<void> add_other_lines(qv::Db::Locked& tx, int64_t count) {
    QV_TRY(qv::execute(
        tx,
        "INSERT INTO logs (brief_id, message, created_at) WITH RECURSIVE n(i) AS (SELECT 1 "
        "UNION ALL SELECT i + 1 FROM n WHERE i < ?1) SELECT 3 + i % 8000, CASE WHEN i % 24 = 0 "
        "THEN 'pipeline: article (default, 11 steps)' WHEN i % 2 = 0 THEN '\xE2\x96\xB6 Draft' "
        "ELSE '\xE2\x9C\x93 Draft (4.2s)' END, '2026-03-01 08:00:00' FROM n",
        {count}));
    return qv::Ok();
}

// Brief 1 holds 100 lines and brief 2 40,000 (many rewrites), both live, among 10 million lines
// of 8,000 other briefs; made in one transaction, which takes a while once.
Store& big_log_store() {
    static qv::bench::BenchFolder folder("progress-10m");
    static std::unique_ptr<Store> store;
    return filled_progress_store(folder, store, [](qv::Db::Locked& tx) -> qv::Result<void> {
        QV_TRY(add_briefs(tx, 8002, 2));
        QV_TRY(add_other_lines(tx, k_big_log_lines / 2));
        QV_TRY(add_watched_lines(tx, 2, 40000));
        QV_TRY(add_watched_lines(tx, 1, 100));
        return add_other_lines(tx, k_big_log_lines / 2);
    });
}

// Arg: how many lines the watched brief holds (100: brief 1, 40,000: brief 2).
void BriefProgressAmongTenMillionLines(benchmark::State& state) {
    Store& store = big_log_store();
    const int64_t brief = state.range(0) == 100 ? 1 : 2;
    {
        auto held = store.db->lock();
        auto lines = qv::query_int(held, "SELECT COUNT(*) FROM logs WHERE brief_id=?1", {brief});
        auto all = qv::query_int(held, "SELECT COUNT(*) FROM logs");
        if (!lines.ok() || lines->value_or(0) != state.range(0) || !all.ok() ||
            all->value_or(0) < k_big_log_lines)
            state.SkipWithError("the log is not as described");
    }
    std::string answer;
    for (auto _ : state) {
        answer = store.answer("brief_progress", {{"id", brief}});
        benchmark::DoNotOptimize(answer);
    }
    check_progress(state, answer);
}
BENCHMARK(BriefProgressAmongTenMillionLines)->Arg(100)->Arg(40000)->Unit(benchmark::kMicrosecond);

// ---- start-up ----

qv::bench::BenchFolder& startup_folder() {
    static qv::bench::BenchFolder folder("startup");
    static bool built = false;
    if (!built) {
        Store store(folder.path());
        add_articles(*store.db, 20000);
        auto held = store.db->lock();
        qv::bench::must(qv::execute(held, "PRAGMA wal_checkpoint(TRUNCATE)"));
        built = true;
    }
    return folder;
}

qv::Result<void> start_store(const fs::path& data) {
    BenchApp app(data);
    qv::StateRegistry states;
    qv::SetupOptions options;
    options.start_loop = false;
    return qv::setup_app(app, states, options);
}

// setup_app without the loop on a file of 20,000 articles: opening, the schema and added-column
// checks, the article-type repairs and the two resets of interrupted work, then closing again.
void StartUp(benchmark::State& state) {
    const fs::path& data = startup_folder().path();
    for (auto _ : state) {
        auto ready = start_store(data);
        if (!ready.ok()) return state.SkipWithError(ready.error().c_str());
    }
    std::error_code ignored;
    state.counters["file_MiB"] =
        static_cast<double>(fs::file_size(data / "quorvane.db", ignored)) / (1 << 20);
}
BENCHMARK(StartUp)->Unit(benchmark::kMillisecond);

// The first start on a file written before the four article kinds: every article still has the
// old default type, and the repair rewrites all 20,000 of them.
void StartUpRepairingOldArticleTypes(benchmark::State& state) {
    const fs::path& data = startup_folder().path();
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto conn = qv::open_connection(data / "quorvane.db", qv::system_clock());
            qv::bench::must(conn);
            char* error = nullptr;
            if (sqlite3_exec(conn->handle(),
                             "UPDATE articles SET article_type='informational';"
                             "PRAGMA wal_checkpoint(TRUNCATE)",
                             nullptr, nullptr, &error) != SQLITE_OK) {
                std::string why = error ? error : "could not age the file";
                sqlite3_free(error);
                return state.SkipWithError(why.c_str());
            }
        }
        state.ResumeTiming();
        auto ready = start_store(data);
        if (!ready.ok()) return state.SkipWithError(ready.error().c_str());
    }
}
BENCHMARK(StartUpRepairingOldArticleTypes)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
