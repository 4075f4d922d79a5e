// Quorvane for an owner with many articles: data folders of 1,000, 5,000 and 20,000 articles over
// 20 sites (with their briefs, quality rows, queue items, clusters, topics, categories and 50,000
// log lines), made here. On each: every list and stat command the views call, through its
// command row with the answer as JSON text (what the bridge sends); the longest hold of the
// database lock under the owner's mix; the background loop's cycle and its pick of the next brief;
// start-up in the process; and the real program's start to its first served page, its resident
// memory idle and after the views' lists, and what its clean exit leaves of the write-ahead log.
// Then the scorer on the typical article (Dutch and English), on 200,000 words and on the hostile
// megabyte. Immediate commands run one at a time, so a slow list holds up every click.
//
// Times are medians of the rounds (`median_ms`), which other builds on the machine disturb less
// than the mean; the size of the folder is the benchmark's argument.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_fixture.h"
#include "commands/core_commands.h"
#include "platform/text_buffers.h"
#include "platform/time.h"
#include "program_process.h"
#include "quality/categories.h"
#include "quality/quality.h"
#include "scorer_inputs.h"
#include "shell/app.h"
#include "store/db.h"
#include "store/store.h"
#include "workflows/background_loop.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int k_sites = 20;
constexpr int64_t k_log_lines = 50000;

// An App that emits nothing and starts no loop or task.
using BenchApp = qv::bench::QuietApp;

// The store opened the way the program opens it (its hooks and services), without the loop.
struct Store {
    explicit Store(const fs::path& data) : app(data) {
        qv::register_program_commands(table, [](const std::string&) { return qv::Ok(); });
        qv::SetupOptions options = qv::program_setup();
        options.start_loop = false;
        services = options.services;
        qv::bench::must(qv::setup_app(app, states, options));
        db = states.find<qv::Db>();
    }
    std::string answer(const std::string& command, const qv::Json& args) {
        const qv::CommandRow* row = table.find(command);
        if (!row) {
            std::fprintf(stderr, "no command %s\n", command.c_str());
            std::abort();
        }
        qv::CommandCall call(command, args, app, states);
        auto answered = qv::run_command(*row, call);
        if (!answered.ok()) {
            std::fprintf(stderr, "%s failed: %s\n", command.c_str(), answered.error().c_str());
            std::abort();
        }
        return std::move(*answered).dump(); // moved out, as the bridge sends it
    }

    BenchApp app;
    qv::CommandTable table;
    qv::StateRegistry states;
    std::shared_ptr<qv::Db> db;
    std::shared_ptr<qv::CoreServices> services;
};

// ---- the data folder ----

struct Words : qv::bench::NumberStream {
    std::string word() {
        static const char* const k_words[] = {
            "koffie",   "bonen",     "branding", "molen",     "smaak",   "water",       "filter",
            "espresso", "melk",      "crema",    "aroma",     "zuur",    "bitter",      "vers",
            "the",      "and",       "with",     "for",       "when",    "which",       "your",
            "every",    "grinder",   "roast",    "brewing",   "kettle",  "temperature", "pressure",
            "origin",   "ethiopia",  "colombia", "washed",    "natural", "single",      "blend",
            "storage",  "container", "airtight", "sweetness", "acidity", "body",        "finish",
            "de",       "het",       "een",      "van",       "voor",    "met",         "door"};
        return k_words[next() % (sizeof k_words / sizeof *k_words)];
    }
    std::string sentence(int min_words = 8) {
        std::string out = word();
        out[0] = static_cast<char>(out[0] - 'a' + 'A');
        for (uint64_t n = static_cast<uint64_t>(min_words) + next() % 10; n > 0; --n)
            out += " " + word();
        return out + ".";
    }
};

// A body like a written article of about 2,000 words: headings and paragraphs, and for most a
// question-and-answer block with its markup. `faq` tells which.
std::string article_body(Words& words, bool faq) {
    std::string html;
    while (html.size() < 12000) {
        html += "<h2>" + words.sentence(3) + "</h2>\n";
        for (int p = 0; p < 3; ++p) {
            html += "<p>";
            for (int s = 0; s < 4; ++s) html += words.sentence() + " ";
            html += "</p>\n";
        }
    }
    if (faq) {
        html += "<section class=\"faq-section\" itemscope "
                "itemtype=\"https://schema.org/FAQPage\">\n<h2>Veelgestelde vragen</h2>\n";
        for (int q = 0; q < 3; ++q)
            html += "<div itemscope itemprop=\"mainEntity\" "
                    "itemtype=\"https://schema.org/Question\"><h3 itemprop=\"name\">" +
                    words.sentence(4) +
                    "</h3><div itemscope itemprop=\"acceptedAnswer\" "
                    "itemtype=\"https://schema.org/Answer\"><p itemprop=\"text\">" +
                    words.sentence() + "</p></div></div>\n";
        html += "</section>\n";
    }
    return html;
}

std::string faq_list(Words& words) {
    qv::Json items = qv::Json::array();
    for (int q = 0; q < 3; ++q)
        items.push_back({{"question", words.sentence(4)}, {"answer", words.sentence()}});
    return items.dump();
}

std::string check_details(Words& words) {
    qv::Json notes = qv::Json::array();
    for (int i = 0; i < 6; ++i) notes.push_back(words.sentence());
    return qv::Json{{"notes", notes}, {"score_parts", {{"a", 12}, {"b", 30}, {"c", 7.5}}}}.dump();
}

std::string stamp(int day, int minute) {
    char at[32];
    std::snprintf(at, sizeof at, "2026-%02d-%02d %02d:%02d:00", 1 + (day / 28) % 12, 1 + day % 28,
                  (minute / 60) % 24, minute % 60);
    return at;
}

std::string rfc3339(int year, int day) {
    char at[40];
    std::snprintf(at, sizeof at, "%04d-%02d-%02dT09:00:00+00:00", year, 1 + (day / 28) % 12,
                  1 + day % 28);
    return at;
}

constexpr const char* k_check_types[] = {
    "ai_detection",         "seo_score",     "eeat_compliance",    "readability",
    "content_completeness", "tone_of_voice", "information_density"};

// `count` articles over 20 sites: 80 % published, 8 % scheduled ahead, the rest drafts and site
// drafts; each with its brief and seven quality rows, every twentieth with a queue item. Every
// site has three categories and five topics of two clusters each; every article and its brief
// belong to a cluster and its topic, and the article to the topic's category. Also one pending
// brief per twenty articles (planned ahead), a few failed ones, and 50,000 log lines of runs.
void fill_folder(const fs::path& data, int count) {
    Store store(data);
    Words words{7};
    auto held = store.db->lock();
    auto in_chunks =
        [&](int total, int chunk,
            const std::function<qv::Result<void>(qv::Db::Locked&, int from, int to)>& work) {
            for (int from = 0; from < total; from += chunk) {
                qv::bench::must(qv::in_transaction(held, [&](qv::Db::Locked& tx) {
                    return work(tx, from, std::min(total, from + chunk));
                }));
            }
        };
    const std::string today =
        qv::local_date(qv::system_clock().utc_now(),
                       qv::system_clock().local_offset(qv::system_clock().utc_now()));
    in_chunks(1, 1, [&](qv::Db::Locked& tx, int, int) -> qv::Result<void> {
        // The daily jobs have run today, so the loop's cycle is its every-30-seconds work.
        QV_TRY(qv::set_setting(tx, "daily_jobs_date", today));
        QV_TRY(qv::set_setting(tx, "auto_generate", "0"));
        QV_TRY(qv::set_setting(tx, "onboarding_done", "1"));
        for (int s = 1; s <= k_sites; ++s) {
            char name[32];
            std::snprintf(name, sizeof name, "Site %02d", s);
            QV_TRY(qv::execute(tx,
                               "INSERT INTO sites (name, domain, language, settings) VALUES "
                               "(?1, ?2, ?3, ?4)",
                               {std::string(name), "site" + std::to_string(s) + ".example",
                                s % 3 == 0 ? "en" : "nl",
                                R"({"platform":"wordpress","tone":{"formality":"casual"}})"}));
            const std::string site_key = std::to_string(s);
            for (int c = 1; c <= 3; ++c)
                QV_TRY(qv::execute(tx,
                                   "INSERT INTO categories (site_id, name, slug) VALUES (?1,?2,?3)",
                                   {s, "Category " + std::to_string(c),
                                    "category-" + site_key + "-" + std::to_string(c)}));
            for (int t = 1; t <= 5; ++t)
                QV_TRY(qv::execute(
                    tx,
                    "INSERT INTO topics (site_id, name, description, keywords, cluster_min, "
                    "cluster_max, category_id, status) VALUES (?1,?2,?3,?4,8,12,?5,'planned')",
                    {s, "Topic " + std::to_string(t), words.sentence(12),
                     R"(["koffie","bonen","espresso"])", (s - 1) * 3 + 1 + t % 3}));
            // Two clusters per topic.
            for (int c = 1; c <= 10; ++c)
                QV_TRY(qv::execute(tx,
                                   "INSERT INTO clusters (site_id, topic_id, name, slug) VALUES "
                                   "(?1,?2,?3,?4)",
                                   {s, (s - 1) * 5 + (c + 1) / 2, "Cluster " + std::to_string(c),
                                    "cluster-" + site_key + "-" + std::to_string(c)}));
        }
        return qv::Ok();
    });

    in_chunks(count, 500, [&](qv::Db::Locked& tx, int from, int to) -> qv::Result<void> {
        for (int i = from; i < to; ++i) {
            const int64_t id = i + 1;
            const int64_t site = 1 + i % k_sites;
            const int64_t cluster = (site - 1) * 10 + 1 + (i / k_sites) % 10;
            const int64_t topic = (site - 1) * 5 + 1 + (i / k_sites) % 10 / 2;
            const int64_t category = (site - 1) * 3 + 1 + (topic % 3);
            const int kind = static_cast<int>(id % 50);
            // 40 of 50 published, 4 scheduled, 4 drafts, 2 site drafts.
            const char* status = kind < 40   ? "published"
                                 : kind < 44 ? "scheduled"
                                 : kind < 48 ? "draft"
                                             : "wp_draft";
            const char* brief_status = kind < 40   ? "published"
                                       : kind < 44 ? "approved"
                                                   : "pending_approval";
            std::optional<std::string> publish_at;
            std::optional<std::string> published_at;
            if (kind < 40) {
                publish_at = rfc3339(2026, i % 330);
                published_at = stamp(i % 330, i % 1440);
            } else if (kind < 44) {
                publish_at = rfc3339(2027, i % 330);
            }
            const std::string keyword = words.word() + " " + words.word() + " " + words.word();
            const std::string title = words.sentence(5);
            // Three in four written with their question list, one in five without questions,
            // and a few old ones whose markup still waits for its list.
            const int faq_kind = static_cast<int>(id % 20);
            const bool markup = faq_kind < 15 || faq_kind >= 19;
            const std::string faq = faq_kind < 15 ? faq_list(words) : "[]";
            QV_TRY(qv::execute(tx,
                               "INSERT INTO briefs (site_id, title, focus_keyword, "
                               "secondary_keywords, status, scheduled_at, article_id, "
                               "cluster_id, topic_id, brief_content, created_at, started_at) "
                               "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?11)",
                               {site, title, keyword, R"(["koffie","bonen"])", brief_status,
                                qv::SqlValue(publish_at), id, cluster, topic,
                                qv::Json{{"title", title},
                                         {"focus_keyword", keyword},
                                         {"instructions", words.sentence(12)}}
                                    .dump(),
                                stamp(i % 330, (i * 7) % 1440)}));
            QV_TRY(qv::execute(
                tx,
                "INSERT INTO articles (site_id, brief_id, title, slug, content, excerpt, "
                "meta_title, meta_description, focus_keyword, secondary_keywords, article_type, "
                "faq_items, status, publish_at, published_at, cluster_id, category_id, "
                "quality_score, created_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,"
                "?14,?15,?16,?17,?18,?19)",
                {site, id, title, "article-" + std::to_string(id), article_body(words, markup),
                 words.sentence(), title, words.sentence(12), keyword, R"(["koffie","bonen"])",
                 id % 10 == 0 ? "pillar" : "cluster", faq, status, qv::SqlValue(publish_at),
                 qv::SqlValue(published_at), cluster, category, static_cast<double>(60 + id % 40),
                 stamp(i % 330, (i * 7) % 1440)}));
            for (const char* check : k_check_types)
                QV_TRY(qv::execute(tx,
                                   "INSERT INTO quality_checks (article_id, check_type, score, "
                                   "passed, details) VALUES (?1,?2,?3,?4,?5)",
                                   {id, check, static_cast<double>(words.next() % 100),
                                    static_cast<int64_t>(words.next() % 5 != 0),
                                    check_details(words)}));
            if (id % 20 == 0)
                QV_TRY(qv::execute(
                    tx,
                    "INSERT INTO queue_items (article_id, site_id, article_ref, status, due_at) "
                    "VALUES (?1,?2,?3,?4,?5)",
                    {id, site, "ref-" + std::to_string(id), kind < 40 ? "delivered" : "queued",
                     rfc3339(kind < 40 ? 2026 : 2027, i % 330)}));
        }
        return qv::Ok();
    });

    // The queue's open work: planned briefs ahead and a few that failed.
    in_chunks(count / 20, 500, [&](qv::Db::Locked& tx, int from, int to) -> qv::Result<void> {
        for (int i = from; i < to; ++i) {
            const int64_t site = 1 + i % k_sites;
            const std::string keyword = words.word() + " " + words.word();
            QV_TRY(qv::execute(
                tx,
                "INSERT INTO briefs (site_id, title, focus_keyword, status, "
                "scheduled_at, error) VALUES (?1,?2,?3,?4,?5,?6)",
                {site, words.sentence(5), keyword, i % 25 == 0 ? "failed" : "pending",
                 rfc3339(2027, i % 330),
                 qv::SqlValue(i % 25 == 0 ? std::optional<std::string>("model timed out")
                                          : std::nullopt)}));
        }
        return qv::Ok();
    });

    in_chunks(static_cast<int>(k_log_lines), 5000,
              [&](qv::Db::Locked& tx, int from, int to) -> qv::Result<void> {
                  for (int i = from; i < to; ++i) {
                      const int64_t brief = 1 + (i / 25) % count;
                      QV_TRY(qv::execute(
                          tx,
                          "INSERT INTO logs (brief_id, message, created_at) VALUES "
                          "(?1,?2,?3)",
                          {brief,
                           i % 25 == 1 ? "pipeline: article (default, 11 steps)"
                                       : "\xE2\x9C\x93 Step (" + std::to_string(i % 60) + ".2s)",
                           stamp(i % 330, i % 1440)}));
                  }
                  return qv::Ok();
              });
    qv::bench::must(qv::execute(held, "PRAGMA wal_checkpoint(TRUNCATE)"));
}

// The folders go when the program ends. With QUORVANE_BENCH_KEEP=DIR they are made once in
// DIR/<articles> and kept, to look into them or to time the program by hand.
struct Fixture {
    explicit Fixture(int articles) {
        const char* keep = std::getenv("QUORVANE_BENCH_KEEP");
        if (keep && *keep) {
            path = fs::path(keep) / std::to_string(articles);
            if (fs::exists(path / "quorvane.db")) return;
            fs::create_directories(path);
        } else {
            folder = std::make_unique<qv::bench::BenchFolder>(
                ("scale-" + std::to_string(articles)).c_str());
            path = folder->path();
        }
        fill_folder(path, articles);
    }
    Store& store() {
        if (!open) open = std::make_unique<Store>(path);
        return *open;
    }
    // The program benches start the real binary on the folder; nothing else holds it then.
    const fs::path& closed_folder() {
        open.reset();
        return path;
    }
    std::unique_ptr<qv::bench::BenchFolder> folder;
    fs::path path;
    std::unique_ptr<Store> open;
};

Fixture& fixture(int64_t articles) {
    static std::map<int64_t, std::unique_ptr<Fixture>> fixtures;
    auto& made = fixtures[articles];
    if (!made) made = std::make_unique<Fixture>(static_cast<int>(articles));
    return *made;
}

// The median and the 90th percentile of the rounds, in milliseconds.
struct Rounds {
    std::vector<double> ms;
    void add(Clock::duration d) {
        ms.push_back(std::chrono::duration<double, std::milli>(d).count());
    }
    void report(benchmark::State& state) {
        if (ms.empty()) return;
        std::sort(ms.begin(), ms.end());
        state.counters["median_ms"] = ms[ms.size() / 2];
        state.counters["p90_ms"] = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
    }
};

// ---- the commands ----

void run_command(benchmark::State& state, const std::string& command, const qv::Json& args) {
    Store& store = fixture(state.range(0)).store();
    Rounds rounds;
    size_t bytes = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        std::string answer = store.answer(command, args);
        rounds.add(Clock::now() - start);
        bytes = answer.size();
        benchmark::DoNotOptimize(answer);
        // Once sent, the bridge keeps a large answer's buffer for the next one.
        qv::give_back_text_buffer(std::move(answer));
    }
    rounds.report(state);
    state.counters["answer_KiB"] = static_cast<double>(bytes) / 1024;
}

#define QV_SCALE_SIZES ->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)

void ListSites(benchmark::State& s) {
    run_command(s, "list_sites", qv::Json::object());
}
BENCHMARK(ListSites) QV_SCALE_SIZES;

void ListArticles(benchmark::State& s) {
    run_command(s, "list_articles", qv::Json::object());
}
BENCHMARK(ListArticles) QV_SCALE_SIZES;

void ListBriefs(benchmark::State& s) {
    run_command(s, "list_briefs", {{"status", nullptr}, {"siteId", nullptr}, {"search", nullptr}});
}
BENCHMARK(ListBriefs) QV_SCALE_SIZES;

void ListBriefsPending(benchmark::State& s) {
    run_command(s, "list_briefs",
                {{"status", "pending"}, {"siteId", nullptr}, {"search", nullptr}});
}
BENCHMARK(ListBriefsPending) QV_SCALE_SIZES;

void ListBriefsFailed(benchmark::State& s) {
    run_command(s, "list_briefs", {{"status", "failed"}, {"siteId", nullptr}, {"search", nullptr}});
}
BENCHMARK(ListBriefsFailed) QV_SCALE_SIZES;

void ListBriefsOneSite(benchmark::State& s) {
    run_command(s, "list_briefs", {{"status", nullptr}, {"siteId", 3}, {"search", nullptr}});
}
BENCHMARK(ListBriefsOneSite) QV_SCALE_SIZES;

void ListBriefsSearch(benchmark::State& s) {
    run_command(s, "list_briefs", {{"status", nullptr}, {"siteId", nullptr}, {"search", "crema"}});
}
BENCHMARK(ListBriefsSearch) QV_SCALE_SIZES;

void PipelineStats(benchmark::State& s) {
    run_command(s, "pipeline_stats", {{"siteId", nullptr}});
}
BENCHMARK(PipelineStats) QV_SCALE_SIZES;

void PipelineStatsOneSite(benchmark::State& s) {
    run_command(s, "pipeline_stats", {{"siteId", 3}});
}
BENCHMARK(PipelineStatsOneSite) QV_SCALE_SIZES;

void ListLogs(benchmark::State& s) {
    run_command(s, "list_logs", qv::Json::object());
}
BENCHMARK(ListLogs) QV_SCALE_SIZES;

void GetSettings(benchmark::State& s) {
    run_command(s, "get_settings", qv::Json::object());
}
BENCHMARK(GetSettings) QV_SCALE_SIZES;

void QueueStatus(benchmark::State& s) {
    run_command(s, "queue_status", qv::Json::object());
}
BENCHMARK(QueueStatus) QV_SCALE_SIZES;

// The templates with their use counts: the built-in ones, whatever the number of articles.
void ListTemplates(benchmark::State& s) {
    run_command(s, "list_templates", qv::Json::object());
}
BENCHMARK(ListTemplates) QV_SCALE_SIZES;

void BriefProgress(benchmark::State& s) {
    run_command(s, "brief_progress", {{"id", 2}});
}
BENCHMARK(BriefProgress) QV_SCALE_SIZES;

void ContentLanguages(benchmark::State& s) {
    run_command(s, "content_languages", qv::Json::object());
}
BENCHMARK(ContentLanguages) QV_SCALE_SIZES;

// The planning views' lists and the other views' reads, with every site's clusters, topics and
// categories in use: a name, the command and its arguments.
struct ViewRead {
    const char* name;
    const char* command;
    const char* args;
};
constexpr ViewRead k_view_reads[] = {
    {"ListClusters", "list_clusters", R"({"siteId":null})"},
    {"ListClustersOneSite", "list_clusters", R"({"siteId":3})"},
    {"GetCluster", "get_cluster", R"({"id":23})"},
    {"ListTopics", "list_topics", R"({"siteId":null})"},
    {"ListTopicsOneSite", "list_topics", R"({"siteId":3})"},
    {"GetTopic", "get_topic", R"({"id":12})"},
    {"ListCategories", "list_categories", R"({"siteId":null})"},
    {"ListAgenda", "list_agenda", R"({"siteId":null,"clusterId":null})"},
    {"ListAgendaOneCluster", "list_agenda", R"({"siteId":3,"clusterId":23})"},
    {"LearningOverview", "learning_overview", R"({"siteId":null})"},
    {"ListStyleDocuments", "list_style_documents", "{}"},
    {"RoastList", "roast_list", "{}"},
    {"ResearchSessions", "kr_list_sessions", R"({"siteId":null,"search":null})"},
    {"ProductArticles", "product_articles_list", R"({"siteId":null})"},
    {"ProductBriefs", "product_briefs_list", R"({"siteId":null})"},
    {"AnalyticsClusterRoi", "analytics_cluster_roi", R"({"siteId":3,"days":30})"},
    {"OverlapReport", "overlap_report", R"({"siteId":3})"},
    {"GetArticle", "get_article", R"({"id":1000})"},
    {"GetBrief", "get_brief", R"({"id":1000})"},
};

[[maybe_unused]] const bool k_view_reads_registered = [] {
    for (const ViewRead& read : k_view_reads)
        benchmark::RegisterBenchmark(read.name,
                                     [read](benchmark::State& s) {
                                         run_command(s, read.command, qv::Json::parse(read.args));
                                     })
            ->Arg(1000)
            ->Arg(5000)
            ->Arg(20000)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

// A topic saved with another category: its briefs' contents and its articles' category follow.
void SaveTopic(benchmark::State& s) {
    run_command(s, "save_topic",
                {{"topic", {{"id", 12}, {"site_id", 3}, {"name", "Topic 2"}, {"category_id", 8}}}});
}
BENCHMARK(SaveTopic) QV_SCALE_SIZES;

// ---- the database lock under the owner's mix ----

// The commands the open views poll.
const std::vector<std::pair<std::string, qv::Json>>& view_polls() {
    static const std::vector<std::pair<std::string, qv::Json>> polls = {
        {"list_sites", qv::Json::object()},
        {"get_settings", qv::Json::object()},
        {"pipeline_stats", {{"siteId", nullptr}}},
        {"list_articles", qv::Json::object()},
        {"list_briefs", {{"status", nullptr}, {"siteId", nullptr}, {"search", nullptr}}},
        {"queue_status", qv::Json::object()},
        {"list_agenda", {{"siteId", nullptr}, {"clusterId", nullptr}}},
        {"list_clusters", {{"siteId", nullptr}}},
        {"list_topics", {{"siteId", nullptr}}},
        {"list_categories", {{"siteId", nullptr}}},
        {"brief_progress", {{"id", 2}}},
        {"learning_overview", {{"siteId", nullptr}}},
        {"list_logs", qv::Json::object()},
    };
    return polls;
}

// Each command and task of the owner's mix, as often as a working session calls it, with the
// longest time it held the database lock at once (a site's export among them); then the same
// mix from four threads at once (the views' polls, the loop's cycles, the saves, one site's
// export after another) for three seconds, with the longest hold and the longest time a view's
// poll took, its wait for the lock included. Every command and task waits behind the longest
// hold.
void LockHoldsUnderTheMix(benchmark::State& state) {
    Store& store = fixture(state.range(0)).store();
    qv::bench::BenchFolder desktop("mix-desktop");
    store.app.set_desktop(desktop.path());
    const auto export_site = [&](int site) { store.answer("export_site_zip", {{"siteId", site}}); };
    qv::BackgroundLoop loop(store.app, store.db, store.services);
    loop.run_cycle();
    const auto& polls = view_polls();
    const std::vector<std::pair<std::string, qv::Json>> saves = {
        {"save_topic",
         {{"topic", {{"id", 12}, {"site_id", 3}, {"name", "Topic 2"}, {"category_id", 8}}}}},
        {"update_brief",
         {{"id", 5},
          {"title", "Koffie zetten"},
          {"focusKeyword", "koffie zetten"},
          {"secondaryKeywords", qv::Json::array()},
          {"instructions", ""}}},
        {"save_settings", {{"values", {{"language", "nl"}}}}},
    };
    const auto hold_ms = [&] {
        return std::chrono::duration<double, std::milli>(store.db->take_longest_hold()).count();
    };
    std::map<std::string, double> longest;
    double longest_hold = 0;
    double longest_poll = 0;
    double mixed_hold = 0;
    const int64_t checkpoints_before = store.db->checkpoints_run();
    for (auto _ : state) {
        (void)hold_ms();
        for (int round = 0; round < 3; ++round) {
            for (const auto& [command, args] : polls) {
                qv::give_back_text_buffer(store.answer(command, args));
                longest[command] = std::max(longest[command], hold_ms());
            }
            for (const auto& [command, args] : saves) {
                store.answer(command, args);
                longest[command] = std::max(longest[command], hold_ms());
            }
            loop.run_cycle();
            longest["background loop cycle"] =
                std::max(longest["background loop cycle"], hold_ms());
            export_site(1 + round);
            longest["export_site_zip"] = std::max(longest["export_site_zip"], hold_ms());
        }
        std::atomic<bool> going{true};
        std::vector<std::thread> threads;
        threads.emplace_back([&] {
            while (going) {
                loop.run_cycle();
                std::this_thread::sleep_for(20ms);
            }
        });
        threads.emplace_back([&] {
            while (going) {
                for (const auto& [command, args] : saves) store.answer(command, args);
                std::this_thread::sleep_for(50ms);
            }
        });
        threads.emplace_back([&] {
            for (int site = 1; going; site = 1 + site % k_sites) export_site(site);
        });
        auto until = Clock::now() + 3s;
        while (Clock::now() < until) {
            for (const auto& [command, args] : polls) {
                auto start = Clock::now();
                qv::give_back_text_buffer(store.answer(command, args));
                longest_poll = std::max(
                    longest_poll,
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        }
        going = false;
        for (auto& thread : threads) thread.join();
        mixed_hold = hold_ms();
    }
    for (const auto& [command, ms] : longest) {
        longest_hold = std::max(longest_hold, ms);
        std::printf("  %-22s longest hold %8.2f ms\n", command.c_str(), ms);
    }
    state.counters["longest_hold_ms"] = longest_hold;
    state.counters["mixed_longest_hold_ms"] = mixed_hold;
    state.counters["mixed_longest_poll_ms"] = longest_poll;
    state.counters["checkpoints"] =
        static_cast<double>(store.db->checkpoints_run() - checkpoints_before);
    state.counters["per_goal"] = std::max(longest_hold, mixed_hold) / 50.0;
}
BENCHMARK(LockHoldsUnderTheMix)
    ->Arg(1000)
    ->Arg(20000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The editor's saves of whole articles, each scored again, while the views poll from another
// thread, until the write-ahead log has filled and been folded into the file twice. That copy
// and its two disk flushes once ran inside the commit that filled the log, holding the lock
// for 58 ms with every command waiting; now they follow the lock. `checkpoints` counts the
// copies caught, `longest_save_ms` shows the save that made one (it answers after the copy).
void LockHoldsWhileTheLogFills(benchmark::State& state) {
    Store& store = fixture(state.range(0)).store();
    std::vector<std::string> bodies; // about 2,000 words in each language, accents included
    for (const char* code : {"nl", "en", "es", "de"}) {
        qv::testing::ArticleOptions options;
        options.words = 2000;
        bodies.push_back(
            qv::testing::varied_article_html(qv::bench::accented_vocabulary(code), 7, options));
    }
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    double longest_hold = 0, longest_poll = 0, longest_save = 0;
    int64_t checkpoints = 0, saves = 0;
    for (auto _ : state) {
        (void)store.db->take_longest_hold();
        const int64_t checkpoints_before = store.db->checkpoints_run();
        std::atomic<bool> going{true};
        std::thread views([&] {
            while (going)
                for (const auto& [command, args] : view_polls()) {
                    auto start = Clock::now();
                    qv::give_back_text_buffer(store.answer(command, args));
                    longest_poll = std::max(longest_poll, ms(Clock::now() - start));
                }
        });
        const auto give_up = Clock::now() + 120s;
        while (store.db->checkpoints_run() - checkpoints_before < 2 && Clock::now() < give_up) {
            const qv::Json article = {
                {"id", 1 + saves % 500},
                {"content", bodies[static_cast<size_t>(saves) % bodies.size()] + "<p>" +
                                std::to_string(saves) + "</p>"}};
            auto start = Clock::now();
            store.answer("update_article", {{"article", article}});
            longest_save = std::max(longest_save, ms(Clock::now() - start));
            ++saves;
        }
        going = false;
        views.join();
        longest_hold = ms(store.db->take_longest_hold());
        checkpoints = store.db->checkpoints_run() - checkpoints_before;
    }
    if (checkpoints == 0) return state.SkipWithError("the log never filled");
    state.counters["longest_hold_ms"] = longest_hold;
    state.counters["longest_poll_ms"] = longest_poll;
    state.counters["longest_save_ms"] = longest_save;
    state.counters["saves"] = static_cast<double>(saves);
    state.counters["checkpoints"] = static_cast<double>(checkpoints);
    state.counters["per_goal"] = longest_hold / 50.0;
}
BENCHMARK(LockHoldsWhileTheLogFills)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the background loop ----

// One cycle as the loop runs it every 30 s (the daily jobs have run today; nothing is due, no
// queue is configured): the time every command waits for the database meanwhile.
void LoopCycle(benchmark::State& state) {
    Store& store = fixture(state.range(0)).store();
    qv::BackgroundLoop loop(store.app, store.db, store.services);
    loop.run_cycle(); // the first cycle also tries the queue sync, which waits 300 s after
    Rounds rounds;
    for (auto _ : state) {
        auto start = Clock::now();
        loop.run_cycle();
        rounds.add(Clock::now() - start);
    }
    rounds.report(state);
}
BENCHMARK(LoopCycle) QV_SCALE_SIZES;

void PickNextBrief(benchmark::State& state) {
    Store& store = fixture(state.range(0)).store();
    Rounds rounds;
    for (auto _ : state) {
        auto start = Clock::now();
        auto picked = qv::pick_next_brief(*store.db, 7);
        rounds.add(Clock::now() - start);
        benchmark::DoNotOptimize(picked);
    }
    rounds.report(state);
}
BENCHMARK(PickNextBrief) QV_SCALE_SIZES;

// ---- start-up ----

// Opening the store as the program does (schema, added columns, repairs, the start-up hooks),
// then closing it, in this process.
void StartUpInProcess(benchmark::State& state) {
    const fs::path& data = fixture(state.range(0)).closed_folder();
    Rounds rounds;
    for (auto _ : state) {
        auto start = Clock::now();
        {
            Store store(data);
            benchmark::DoNotOptimize(store.db);
        }
        rounds.add(Clock::now() - start);
    }
    rounds.report(state);
}
BENCHMARK(StartUpInProcess) QV_SCALE_SIZES;

// The CPU time a process has used so far (its threads and the children it waited for), in
// milliseconds: unlike the wall time, other work on the machine hardly changes it.
double cpu_ms(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto end_of_name = text.rfind(')');
    if (end_of_name == std::string::npos) return -1;
    std::istringstream fields(text.substr(end_of_name + 2));
    std::vector<std::string> values;
    for (std::string field; fields >> field;) values.push_back(field);
    // After the name: state is the first field; utime, stime, cutime, cstime are 12 to 15.
    if (values.size() < 16) return -1;
    double ticks = 0;
    for (int i = 11; i <= 14; ++i) ticks += std::stod(values[static_cast<size_t>(i)]);
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double wal_kib(const fs::path& data) {
    std::error_code missing;
    auto size = fs::file_size(data / "quorvane.db-wal", missing);
    return missing ? 0 : static_cast<double>(size) / 1024;
}

// The real program from its start to the first page it serves, then SIGTERM; the write-ahead
// log that the exit leaves behind.
void StartUpToFirstPage(benchmark::State& state) {
    const fs::path& data = fixture(state.range(0)).closed_folder();
    setenv("QUORVANE_API_URL", "http://127.0.0.1:9", 1);
    Rounds rounds;
    Rounds cpu;
    double wal_after_exit = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        std::string error;
        auto program = qv::bench::start_program(data, error);
        if (!program) return state.SkipWithError(error.c_str());
        httplib::Client client("127.0.0.1", program->port);
        auto page = client.Get("/", {{"Authorization", "Bearer " + program->token}});
        auto elapsed = Clock::now() - start;
        cpu.ms.push_back(cpu_ms(program->pid));
        program->stop();
        if (!page || page->status != 200) return state.SkipWithError("no first page");
        rounds.add(elapsed);
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        wal_after_exit = wal_kib(data);
    }
    rounds.report(state);
    std::sort(cpu.ms.begin(), cpu.ms.end());
    if (!cpu.ms.empty()) state.counters["cpu_median_ms"] = cpu.ms[cpu.ms.size() / 2];
    state.counters["wal_after_exit_KiB"] = wal_after_exit;
}
BENCHMARK(StartUpToFirstPage)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

// One kept-alive connection that reads an answer the way a browser does: in large reads into a
// body sized from Content-Length, or chunk by chunk for a list the bridge sends as it is read.
// httplib's client reads 4 KB at a time with a poll before each, which for a 7.6 MB answer is its
// own cost of several milliseconds, not the bridge's.
class KeptAliveCaller {
public:
    KeptAliveCaller(int port, std::string headers) : headers_(std::move(headers)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int yes = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes); // as browsers do
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) close();
    }
    ~KeptAliveCaller() { close(); }
    KeptAliveCaller(const KeptAliveCaller&) = delete;
    KeptAliveCaller& operator=(const KeptAliveCaller&) = delete;

    // POSTs `body` to `path`; the answer's body when the status is 200.
    std::optional<std::string> post(const std::string& path, const std::string& body) {
        std::string request =
            "POST " + path + " HTTP/1.1\r\n" + headers_ +
            "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body;
        for (size_t sent = 0; fd_ >= 0 && sent < request.size();) {
            ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return std::nullopt;
            sent += static_cast<size_t>(n);
        }
        size_t head_end;
        while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos)
            if (!read_more()) return std::nullopt;
        std::string head = pending_.substr(0, head_end + 2);
        pending_.erase(0, head_end + 4);
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto length_at = head.find("\r\ncontent-length:");
        if (head.rfind("http/1.1 200 ", 0) != 0) return std::nullopt;
        if (head.find("\r\ntransfer-encoding: chunked") != std::string::npos) return chunked_body();
        if (length_at == std::string::npos) return std::nullopt;
        size_t length = std::stoul(head.substr(length_at + 17));
        if (pending_.size() > length) return std::nullopt; // nothing is asked for ahead
        std::string answer = std::move(pending_);
        pending_.clear();
        size_t have = answer.size();
        answer.resize(length);
        while (have < length) {
            ssize_t n = ::recv(fd_, answer.data() + have, length - have, 0);
            if (n <= 0) return std::nullopt;
            have += static_cast<size_t>(n);
        }
        return answer;
    }

private:
    // The chunks of a chunked answer, whose head has been read.
    std::optional<std::string> chunked_body() {
        std::string answer;
        for (;;) {
            size_t line_end;
            while ((line_end = pending_.find("\r\n")) == std::string::npos)
                if (!read_more()) return std::nullopt;
            size_t size = std::stoul(pending_.substr(0, line_end), nullptr, 16);
            while (pending_.size() < line_end + 2 + size + 2)
                if (!read_more()) return std::nullopt;
            answer.append(pending_, line_end + 2, size);
            pending_.erase(0, line_end + 2 + size + 2);
            if (size == 0) return answer;
        }
    }

    bool read_more() {
        char chunk[64 * 1024];
        ssize_t n = fd_ < 0 ? -1 : ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        pending_.append(chunk, static_cast<size_t>(n));
        return true;
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
    std::string headers_;
    std::string pending_; // read past the last answer's head
};

// The articles view's list as the page gets it: the real program, one kept-alive connection,
// the headers a browser sends, the whole answer read in large reads. The in-process command
// beside it shows what the bridge adds, and httplib's client (4 KB reads) what a slow reader
// adds; per_goal is the median over the goal of 40 ms.
void ListArticlesOverTheBridge(benchmark::State& state) {
    Fixture& f = fixture(state.range(0));
    Store& store = f.store();
    Rounds in_process;
    for (int i = 0; i < 7; ++i) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(store.answer("list_articles", qv::Json::object()));
        in_process.add(Clock::now() - start);
    }
    std::sort(in_process.ms.begin(), in_process.ms.end());
    const fs::path& data = f.closed_folder();
    setenv("QUORVANE_API_URL", "http://127.0.0.1:9", 1);
    std::string error;
    auto program = qv::bench::start_program(data, error);
    if (!program) return state.SkipWithError(error.c_str());
    const std::string origin = "http://127.0.0.1:" + std::to_string(program->port);
    KeptAliveCaller caller(program->port, "Host: 127.0.0.1:" + std::to_string(program->port) +
                                              "\r\nAuthorization: Bearer " + program->token +
                                              "\r\nAccept: */*\r\nAccept-Encoding: gzip, deflate, "
                                              "br, zstd\r\nOrigin: " +
                                              origin + "\r\n");
    Rounds rounds;
    size_t bytes = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto answered = caller.post("/api/invoke/list_articles", "{}");
        auto elapsed = Clock::now() - start;
        if (!answered) {
            program->stop();
            return state.SkipWithError("list_articles failed over the bridge");
        }
        rounds.add(elapsed);
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        bytes = answered->size();
    }
    httplib::Client client("127.0.0.1", program->port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    const httplib::Headers headers = {{"Authorization", "Bearer " + program->token},
                                      {"Accept", "*/*"},
                                      {"Accept-Encoding", "gzip, deflate, br, zstd"},
                                      {"Origin", origin}};
    Rounds small_reads;
    for (int i = 0; i < 7; ++i) {
        auto start = Clock::now();
        auto answered = client.Post("/api/invoke/list_articles", headers, "{}", "application/json");
        if (answered && answered->status == 200) small_reads.add(Clock::now() - start);
    }
    program->stop();
    rounds.report(state);
    std::sort(small_reads.ms.begin(), small_reads.ms.end());
    if (!small_reads.ms.empty())
        state.counters["httplib_client_median_ms"] = small_reads.ms[small_reads.ms.size() / 2];
    state.counters["in_process_median_ms"] = in_process.ms[in_process.ms.size() / 2];
    state.counters["per_goal"] = rounds.ms[rounds.ms.size() / 2] / 40.0;
    state.counters["answer_KiB"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(ListArticlesOverTheBridge)
    ->Arg(1000)
    ->Arg(20000)
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

// Five open views polling the real program over kept-alive connections with a browser's headers
// (the dashboard, the articles view, the queue with a brief's progress, the planning views, the
// learning view and the log), beside the owner's mix on two more connections: the saves every
// 50 ms and one site's export after another, while the program's own background loop runs. For
// each command the calls' median, 99th percentile and slowest; per_goal is the worst of the p99
// over 25 ms and the slowest call over 100 ms.

// What the mix measured: each command's call times, the exports made and the calls that failed.
struct MixFigures {
    std::map<std::string, std::vector<double>> took;
    int exports = 0;
    int failures = 0;
    std::string error;
};

MixFigures run_polling_mix(const fs::path& data, const char* binary) {
    MixFigures figures;
    qv::bench::BenchFolder home("polling-home");
    fs::create_directories(home.path() / "Desktop");
    const std::string real_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() / ".config").c_str(), 1);
    setenv("QUORVANE_API_URL", "http://127.0.0.1:9", 1);
    auto program = qv::bench::start_program(data, figures.error, binary);
    setenv("HOME", real_home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    if (!program) return figures;
    const std::string origin = "http://127.0.0.1:" + std::to_string(program->port);
    const std::string headers = "Host: 127.0.0.1:" + std::to_string(program->port) +
                                "\r\nAuthorization: Bearer " + program->token +
                                "\r\nAccept: */*\r\nAccept-Encoding: gzip, deflate, br, "
                                "zstd\r\nOrigin: " +
                                origin + "\r\n";
    using Calls = std::vector<std::pair<std::string, std::string>>;
    const std::vector<Calls> views = {
        {{"list_sites", "{}"}, {"get_settings", "{}"}, {"pipeline_stats", R"({"siteId":null})"}},
        {{"list_articles", "{}"}},
        {{"list_briefs", R"({"status":null,"siteId":null,"search":null})"},
         {"queue_status", "{}"},
         {"brief_progress", R"({"id":2})"}},
        {{"list_agenda", R"({"siteId":null,"clusterId":null})"},
         {"list_clusters", R"({"siteId":null})"},
         {"list_topics", R"({"siteId":null})"},
         {"list_categories", R"({"siteId":null})"}},
        {{"learning_overview", R"({"siteId":null})"}, {"list_logs", "{}"}},
    };
    const Calls saves = {
        {"save_topic", R"({"topic":{"id":12,"site_id":3,"name":"Topic 2","category_id":8}})"},
        {"update_brief", R"({"id":5,"title":"Koffie zetten","focusKeyword":"koffie zetten",)"
                         R"("secondaryKeywords":[],"instructions":""})"},
        {"save_settings", R"({"values":{"language":"nl"}})"},
    };
    std::mutex mutex;
    std::atomic<bool> going{true};
    std::atomic<int> failures{0};
    const auto caller = [&](const Calls& calls, Clock::duration pause, bool exporting) {
        KeptAliveCaller connection(program->port, headers);
        for (int round = 0; going; ++round) {
            Calls now = calls;
            if (exporting)
                now = {{"export_site_zip", R"({"siteId":)" + std::to_string(1 + round % 20) + "}"}};
            for (const auto& [command, body] : now) {
                const auto start = Clock::now();
                auto answered = connection.post("/api/invoke/" + command, body);
                const double ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (!answered) ++failures;
                std::lock_guard held(mutex);
                figures.took[command].push_back(ms);
                if (exporting) ++figures.exports;
            }
            std::this_thread::sleep_for(pause);
        }
    };
    std::vector<std::thread> threads;
    for (const Calls& view : views) threads.emplace_back(caller, view, 100ms, false);
    threads.emplace_back(caller, saves, 50ms, false);
    threads.emplace_back(caller, Calls{}, 0ms, true);
    std::this_thread::sleep_for(20s);
    going = false;
    for (auto& thread : threads) thread.join();
    program->stop();
    figures.failures = failures.load();
    return figures;
}

// Prints each command's median, p99 and slowest call; the worst p99 and the slowest call of the
// polled and saving commands (the export's own time aside).
std::pair<double, double> report_mix(const char* who, MixFigures& figures) {
    std::printf("  %s\n", who);
    double worst_p99 = 0, slowest = 0;
    for (auto& [command, ms] : figures.took) {
        std::sort(ms.begin(), ms.end());
        const double p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
        std::printf("  %-18s %5zu calls  median %7.2f  p99 %7.2f  slowest %7.2f ms\n",
                    command.c_str(), ms.size(), ms[ms.size() / 2], p99, ms.back());
        if (command == "export_site_zip") continue;
        worst_p99 = std::max(worst_p99, p99);
        slowest = std::max(slowest, ms.back());
    }
    return {worst_p99, slowest};
}

// With QV_EARLIER_BINARY naming another build, that build runs the same mix after this one.
void PollingViewsUnderTheMix(benchmark::State& state) {
    const fs::path& data = fixture(state.range(0)).closed_folder();
    MixFigures ours;
    for (auto _ : state) ours = run_polling_mix(data, QV_BINARY);
    if (!ours.error.empty()) return state.SkipWithError(ours.error.c_str());
    const auto [worst_p99, slowest] = report_mix("this build", ours);
    state.counters["worst_p99_ms"] = worst_p99;
    state.counters["slowest_call_ms"] = slowest;
    state.counters["exports"] = ours.exports;
    state.counters["failed_calls"] = ours.failures;
    state.counters["per_goal"] = std::max(worst_p99 / 25.0, slowest / 100.0);
    if (const char* earlier_binary = std::getenv("QV_EARLIER_BINARY")) {
        MixFigures earlier = run_polling_mix(data, earlier_binary);
        if (!earlier.error.empty()) return;
        const auto [earlier_p99, earlier_slowest] = report_mix("the earlier build", earlier);
        state.counters["earlier_worst_p99_ms"] = earlier_p99;
        state.counters["earlier_slowest_call_ms"] = earlier_slowest;
        state.counters["earlier_exports"] = earlier.exports;
    }
}
BENCHMARK(PollingViewsUnderTheMix)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The program's resident memory idle, right after the dashboard's, the articles view's and the
// queue's lists, and 250 ms and 1 s later.
void ResidentMemoryAroundTheLists(benchmark::State& state) {
    const fs::path& data = fixture(state.range(0)).closed_folder();
    setenv("QUORVANE_API_URL", "http://127.0.0.1:9", 1);
    std::string error;
    auto program = qv::bench::start_program(data, error);
    if (!program) return state.SkipWithError(error.c_str());
    const httplib::Headers headers = {{"Authorization", "Bearer " + program->token}};
    const std::pair<const char*, const char*> calls[] = {
        {"list_sites", "{}"},
        {"get_settings", "{}"},
        {"pipeline_stats", R"({"siteId":null})"},
        {"list_articles", "{}"},
        {"list_briefs", R"({"status":null,"siteId":null,"search":null})"},
    };
    double idle = 0, after = 0, after_250ms = 0, after_1s = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(500ms);
        idle = qv::bench::resident_mb(program->pid);
        auto start = Clock::now();
        httplib::Client client("127.0.0.1", program->port);
        for (const auto& [command, body] : calls) {
            auto answered = client.Post(std::string("/api/invoke/") + command, headers, body,
                                        "application/json");
            if (!answered || answered->status != 200) {
                program->stop();
                return state.SkipWithError(command);
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        after = qv::bench::resident_mb(program->pid);
        std::this_thread::sleep_for(250ms);
        after_250ms = qv::bench::resident_mb(program->pid);
        std::this_thread::sleep_for(750ms);
        after_1s = qv::bench::resident_mb(program->pid);
    }
    program->stop();
    state.counters["idle_MB"] = idle;
    state.counters["after_lists_MB"] = after;
    state.counters["after_250ms_MB"] = after_250ms;
    state.counters["after_1s_MB"] = after_1s;
}
BENCHMARK(ResidentMemoryAroundTheLists)
    ->Arg(1000)
    ->Arg(20000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- the scorer ----

void score(benchmark::State& state, const qv::QualityInput& in) {
    const auto tone = qv::bench::scorer_tone();
    Rounds rounds;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(qv::run_quality_checks(in, tone, 70));
        rounds.add(Clock::now() - start);
    }
    rounds.report(state);
    state.counters["bytes"] = static_cast<double>(in.content.size());
}

void ScoreDutch(benchmark::State& state) {
    score(state,
          qv::bench::scorer_input(qv::bench::scorer_article(static_cast<size_t>(state.range(0)))));
}
BENCHMARK(ScoreDutch)->Arg(2000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

void ScoreEnglish(benchmark::State& state) {
    const auto language = qv::bench::Language::English;
    score(state,
          qv::bench::scorer_input(
              qv::bench::scorer_article(static_cast<size_t>(state.range(0)), language), language));
}
BENCHMARK(ScoreEnglish)->Arg(2000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

void ScoreHostileMegabyte(benchmark::State& state) {
    score(state, qv::bench::scorer_input(qv::bench::hostile_megabyte()));
}
BENCHMARK(ScoreHostileMegabyte)->Unit(benchmark::kMillisecond);

// The category the hostile megabyte used to spend most of its time in.
void DensityHostileMegabyte(benchmark::State& state) {
    const std::string content = qv::bench::hostile_megabyte();
    Rounds rounds;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(qv::information_density_check(content));
        rounds.add(Clock::now() - start);
    }
    rounds.report(state);
}
BENCHMARK(DensityHostileMegabyte)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
