// The plans of the program's statements: every statement that its commands, its background loop
// and its triggers run, as SQLite plans it, on a data folder with every kind of row (clusters,
// topics, categories, templates, quality rows, queue items, translations, lessons, log lines).
// None may walk a table that grows with the articles and briefs where an index or a kept count
// is meant: a full pass over such a table, a temporary index built over one, or a subquery that
// walks one for every row it is asked for. The statements are recorded as the commands run, so a
// new statement is checked as soon as a command runs it, and every command of the program must
// be run here or say why not.
//
// The program never runs ANALYZE, so SQLite plans without row counts: the plans on this small
// folder are those on an owner's twenty thousand articles.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "fakes/db_rows.h"
#include "fakes/program_fixture.h"
#include "fakes/statement_plans.h"
#include "fakes/temp_folder.h"
#include "shell/app.h"
#include "store/picker.h"
#include "store/store_fixture.h"
#include "workflows/background_loop.h"

namespace qv::testing {
namespace {

// The tables with rows per article, per brief or per log line.
const std::set<std::string> k_large_tables = {
    "articles",
    "briefs",
    "quality_checks",
    "logs",
    "queue_items",
    "translations",
    "keyword_registry",
    "lesson_usage",
    "experience_usage",
    "document_chunks",
    "analytics_metrics",
    "kr_keywords",
    "prices_history",
    "prices_checked",
    "rule_free_scores",
    "brief_days",
    "failed_check_counts",
};

// Statements that read every row of a large table on purpose, each in its index's order, with
// why. Matched by the start of their text. (A walk in the order asked for that ends at a LIMIT,
// without sorting, is no fault either.)
const std::vector<std::pair<std::string, std::string>> k_whole_walks = {
    {"SELECT q.article_id, q.site_id, q.status AS queue_status", "the queue view lists every item"},
    {"SELECT COUNT(*) FROM queue_items", "sizes the queue view's list of every item"},
    {"SELECT id, created_at, quality_score FROM articles INDEXED BY articles_trend",
     "the score trend reads newest first and stops when a 13th week begins"},
    {"SELECT created_at < ?2, quality_score, created_at, site_id, id FROM articles INDEXED BY "
     "articles_trend",
     "the learning page's sums are read whole once and then kept up to date from new rows"},
};

// Commands that are not run here, by why.
const std::set<std::string> k_not_run = {
    // They reach an outside service or a model.
    "add_experience_block",
    "add_site_source",
    "add_style_document",
    "add_style_pdf",
    "affiliate_categories",
    "affiliate_create_briefs",
    "affiliate_find_links",
    "affiliate_product",
    "affiliate_search",
    "affiliate_validate",
    "analytics_connect",
    "analytics_sync",
    "analytics_test",
    "approve_brief",
    "autofill_topic",
    "check_domain",
    "check_quality",
    "connect_help",
    "detect_platform",
    "experience_from_website",
    "experience_gaps",
    "generate_brief",
    "generate_featured_alt",
    "kr_create_session",
    "learning_add",
    "learning_learn_now",
    "learning_suggest_prompt",
    "library_search",
    "list_models",
    "optimize_keywords",
    "product_page_create",
    "product_prices_run_now",
    "publish_article",
    "publish_as_new_post",
    "publish_restoring_post",
    "queue_cancel",
    "queue_sync_now",
    "queue_unregister",
    "regenerate_images",
    "reject_brief",
    "roast_start",
    "search_stock_images",
    "set_featured_image",
    "site_idea_commit",
    "site_ideas_generate",
    "site_scan_website",
    "site_setup_generate",
    "site_setup_prefill",
    "suggest_blocks",
    "test_api_key",
    "test_connection_values",
    "test_site",
    "topic_expand",
    "topic_generate_cluster",
    "topic_generate_suggestions",
    "translate_article",
    "update_experience_block",
    "updater_check",
    "updater_install",
    "app_version",
    // They write files, open a browser or restart the program.
    "app_restart",
    "export_site_zip",
    "integration_download",
    "open_post_address",
    "open_url",
    "roast_pdf",
    "read_document_text",
    // They need rows of their own kind made by the commands above (library documents,
    // research clusters, suggestions, affiliate accounts) and read only those.
    "affiliate_save_credentials",
    "affiliate_set_masterfeed",
    "analytics_disconnect",
    "delete_style_document",
    "fix_outdated_years",
    "get_block_text",
    "import_categories",
    "kr_delete_session",
    "kr_promote_cluster",
    "learning_apply_suggestion",
    "learning_dismiss_suggestion",
    "learning_promote",
    "learning_rollback",
    "overlap_cleanup",
    "reset_pipeline",
    "roast_delete",
    "save_pipeline",
    "save_template",
    "delete_template",
    "set_block_scope",
    "site_ideas_discard",
    "site_ideas_save",
    "topic_save_suggestions",
};

class StatementPlans : public ::testing::Test {
protected:
    void SetUp() override {
        db = set_up_program(app, states, table, clock, &services);
        ASSERT_TRUE(db);
    }
    void TearDown() override { app.drop_tasks(); }

    void sql(std::string_view text, const std::vector<SqlValue>& params = {}) {
        (void)run_sql(*db, text, params);
    }

    // Three sites, each with two categories, three topics of two clusters, and 60 briefs per
    // topic over every status, most written into scored articles with their quality rows; queue
    // items, translations, lessons used by articles, log lines, keyword registry rows, analytics
    // rows, a research session and an audit.
    void fill() {
        sql("INSERT INTO settings (key, value) VALUES ('onboarding_done', '1')");
        const char* statuses[] = {"pending",   "writing",  "pending_approval", "approved",
                                  "published", "rejected", "failed",           "quality_check"};
        int64_t brief_id = 0;
        for (int64_t site = 1; site <= 3; ++site) {
            sql("INSERT INTO sites (name, domain, settings) VALUES (?1, ?2, "
                "'{\"platform\":\"wordpress\"}')",
                {"Site " + std::to_string(site), "site" + std::to_string(site) + ".example"});
            for (int c = 0; c < 2; ++c)
                sql("INSERT INTO categories (site_id, name, slug) VALUES (?1, ?2, ?3)",
                    {site, "Category " + std::to_string(c), "category-" + std::to_string(c)});
            for (int t = 0; t < 3; ++t) {
                sql("INSERT INTO topics (site_id, name, category_id, template_id, status) "
                    "VALUES (?1, ?2, ?3, 1, 'planned')",
                    {site, "Topic " + std::to_string(t), (site - 1) * 2 + 1 + t % 2});
                const int64_t topic = (site - 1) * 3 + 1 + t;
                for (int c = 0; c < 2; ++c)
                    sql("INSERT INTO clusters (site_id, topic_id, name, slug) VALUES (?1, ?2, "
                        "?3, ?4)",
                        {site, topic, "Cluster " + std::to_string(c),
                         "cluster-" + std::to_string(topic) + "-" + std::to_string(c)});
                for (int b = 0; b < 60; ++b) {
                    ++brief_id;
                    const int64_t cluster = (topic - 1) * 2 + 1 + b % 2;
                    // The last site has nothing published, so that it may be deleted.
                    const char* status = site == 3 && b % 8 == 4 ? "approved" : statuses[b % 8];
                    const bool written = b % 8 >= 2 && b % 8 <= 4;
                    sql("INSERT INTO briefs (site_id, title, focus_keyword, status, "
                        "scheduled_at, topic_id, cluster_id, template_id, article_id, "
                        "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                        "datetime('now', ?10))",
                        {site, "Brief " + std::to_string(brief_id),
                         "keyword " + std::to_string(brief_id), status,
                         b % 3 ? SqlValue("2026-03-" + std::to_string(10 + b % 15) +
                                          "T09:00:00+00:00")
                               : SqlValue(),
                         topic, cluster, b % 4 == 0 ? SqlValue(int64_t{1}) : SqlValue(),
                         written ? SqlValue(brief_id) : SqlValue(),
                         "-" + std::to_string(b % 40) + " day"});
                    sql("INSERT INTO keyword_registry (site_id, keyword, type, brief_id, "
                        "topic_id) VALUES (?1, ?2, 'focus', ?3, ?4)",
                        {site, "keyword " + std::to_string(brief_id), brief_id, topic});
                    if (!written) continue;
                    sql("INSERT INTO articles (id, site_id, brief_id, title, slug, content, "
                        "status, focus_keyword, cluster_id, category_id, quality_score, "
                        "publish_at) VALUES (?1, ?2, ?1, ?3, ?4, '<p>Text</p>', ?5, ?6, ?7, ?8, "
                        "?9, '2026-03-20T09:00:00+00:00')",
                        {brief_id, site, "Article " + std::to_string(brief_id),
                         "article-" + std::to_string(brief_id),
                         std::string_view(status) == "published" ? "published" : "draft",
                         "keyword " + std::to_string(brief_id), cluster, (site - 1) * 2 + 1,
                         60.0 + b % 30});
                    for (int q = 0; q < 4; ++q)
                        sql("INSERT INTO quality_checks (article_id, check_type, score, passed) "
                            "VALUES (?1, ?2, 50, ?3)",
                            {brief_id, "check" + std::to_string(q), (q + b) % 3 != 0});
                    if (b % 5 == 0)
                        sql("INSERT INTO queue_items (article_id, site_id, article_ref, status, "
                            "due_at) VALUES (?1, ?2, 'ref', 'queued', "
                            "'2026-03-20T09:00:00+00:00')",
                            {brief_id, site});
                    if (b % 7 == 0)
                        sql("INSERT INTO translations (article_id, language, status) VALUES "
                            "(?1, 'en', 'done')",
                            {brief_id});
                    sql("INSERT INTO analytics_metrics (site_id, article_id, date, page_path, "
                        "pageviews) VALUES (?1, ?2, date('now', '-3 day'), ?3, 40)",
                        {site, brief_id, "/article-" + std::to_string(brief_id)});
                }
            }
            sql("INSERT INTO site_sources (site_id, url) VALUES (?1, ?2)",
                {site, "https://site" + std::to_string(site) + ".example/about"});
            sql("INSERT INTO lessons (site_id, rule, status) VALUES (?1, 'Short sentences.', "
                "'active')",
                {site});
            sql("INSERT INTO kr_sessions (site_id, seeds, status) VALUES (?1, '[\"koffie\"]', "
                "'done')",
                {site});
            sql("INSERT INTO kr_keywords (session_id, site_id, keyword, opportunity_score) "
                "VALUES (?1, ?1, 'koffie bonen', 70)",
                {site});
            sql("INSERT INTO roast_scans (site_id, url, status, result) VALUES (?1, ?2, "
                "'done', '{}')",
                {site, "https://site" + std::to_string(site) + ".example/"});
        }
        sql("INSERT INTO lesson_usage (article_id, lesson_id) SELECT id, 1 FROM articles WHERE "
            "id % 3 = 0");
        sql("INSERT INTO logs (brief_id, message) SELECT id, 'Step done' FROM briefs");
    }

    Result<Answer> run(const std::string& command, const Json& args) {
        const CommandRow* row = table.find(command);
        if (!row) return Error("no row for " + command);
        CommandCall call(command, args, app, states);
        return run_command(*row, call);
    }

    TempFolder dir;
    ManualClock clock{test_start()};
    TestApp app{dir.path()};
    CommandTable table;
    StateRegistry states;
    std::shared_ptr<Db> db;
    std::shared_ptr<CoreServices> services;
};

// The table each name of the statement stands for: its aliases ("FROM briefs b") and its
// tables.
std::map<std::string, std::string> table_names(const std::string& sql) {
    static const std::regex k_named(R"((?:FROM|JOIN|UPDATE|INTO)\s+(\w+)(?:\s+(?:AS\s+)?(\w+))?)",
                                    std::regex::icase);
    static const std::set<std::string> k_words = {
        "WHERE",  "ON",      "JOIN", "LEFT",      "INNER",   "CROSS",    "ORDER",
        "GROUP",  "LIMIT",   "SET",  "VALUES",    "SELECT",  "USING",    "NATURAL",
        "UNION",  "AND",     "OR",   "AS",        "DEFAULT", "WHEN",     "HAVING",
        "WINDOW", "INDEXED", "NOT",  "RETURNING", "EXCEPT",  "INTERSECT"};
    std::map<std::string, std::string> names;
    for (auto it = std::sregex_iterator(sql.begin(), sql.end(), k_named);
         it != std::sregex_iterator(); ++it) {
        const std::string table = (*it)[1];
        names[table] = table;
        std::string alias = (*it)[2];
        std::string upper = alias;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (!alias.empty() && !k_words.count(upper)) names[alias] = table;
    }
    return names;
}

// What is wrong with the plan of `sql`, one line per fault; empty when nothing is.
std::vector<std::string> plan_faults(sqlite3* handle, const std::string& sql) {
    static const std::regex k_scan(R"(^SCAN (\w+)( USING (COVERING )?INDEX \w+)?$)");
    static const std::regex k_automatic(R"(^SEARCH (\w+) USING AUTOMATIC)");
    const auto names = table_names(sql);
    const auto large = [&](const std::string& name) {
        auto found = names.find(name);
        return k_large_tables.count(found == names.end() ? name : found->second) > 0;
    };
    const std::vector<PlanStep> plan = query_plan(handle, sql);
    bool whole_walk_allowed = false;
    for (const auto& [start, why] : k_whole_walks)
        if (sql.rfind(start, 0) == 0) whole_walk_allowed = true;
    // A walk in the order its SELECT asks for (no sorting beside it) ends at the limit.
    const auto ends_at_limit = [&](const PlanStep& walk) {
        return sql.find("LIMIT") != std::string::npos &&
               std::none_of(plan.begin(), plan.end(), [&](const PlanStep& step) {
                   return step.parent == walk.parent &&
                          step.detail.find("TEMP B-TREE") != std::string::npos;
               });
    };
    std::map<int, const PlanStep*> by_id;
    for (const PlanStep& step : plan) by_id[step.id] = &step;
    const auto per_outer_row = [&](const PlanStep& step) {
        for (int up = step.parent; up != 0;) {
            auto found = by_id.find(up);
            if (found == by_id.end()) return false;
            if (found->second->detail.rfind("CORRELATED", 0) == 0) return true;
            up = found->second->parent;
        }
        return false;
    };
    std::vector<std::string> faults;
    for (const PlanStep& step : plan) {
        std::smatch m;
        if (std::regex_search(step.detail, m, k_automatic) && large(m[1]))
            faults.push_back(step.detail + " (a temporary index over the whole table)");
        if (!std::regex_match(step.detail, m, k_scan) || !large(m[1])) continue;
        if (per_outer_row(step))
            faults.push_back(step.detail + " (the whole table or index for every row)");
        else if (whole_walk_allowed || ends_at_limit(step))
            continue;
        else if (!m[2].matched)
            faults.push_back(step.detail + " (every row, bodies and all)");
        else
            faults.push_back(step.detail + " (the whole index where a part is asked for)");
    }
    return faults;
}

// The statements of every trigger, with the old and new row's columns as parameters.
std::vector<std::string> trigger_statements(Db& db) {
    std::vector<std::string> statements;
    auto triggers = query_rows(db, "SELECT name, sql FROM sqlite_master WHERE type='trigger'");
    static const std::regex k_row_column(R"(\b(old|new)\.\w+)", std::regex::icase);
    for (const Json& trigger : triggers) {
        std::string text = trigger["sql"].get<std::string>();
        const size_t begin = text.find(" BEGIN");
        const size_t end = text.rfind("END");
        if (begin == std::string::npos || end == std::string::npos) continue;
        std::string body =
            std::regex_replace(text.substr(begin + 6, end - begin - 6), k_row_column, "?");
        size_t from = 0;
        for (size_t semicolon; (semicolon = body.find(';', from)) != std::string::npos;
             from = semicolon + 1) {
            std::string statement = body.substr(from, semicolon - from);
            statement.erase(0, statement.find_first_not_of(" \n\t"));
            if (!statement.empty())
                statements.push_back("-- " + trigger["name"].get<std::string>() + "\n" + statement);
        }
    }
    return statements;
}

TEST_F(StatementPlans, NoStatementWalksALargeTableWhereAnIndexIsMeant) {
    fill();
    const Json site = 1, topic = 2, cluster = 3, brief = 3, article = 3;
    // What the views read, the loop's work, and the owner's saves, in the order a day might
    // bring them; the deletions last.
    const std::vector<std::pair<std::string, Json>> calls = {
        {"list_sites", Json::object()},
        {"get_settings", Json::object()},
        {"content_languages", Json::object()},
        {"pipeline_stats", {{"siteId", nullptr}}},
        {"pipeline_stats", {{"siteId", site}}},
        {"list_articles", Json::object()},
        {"get_article", {{"id", article}}},
        {"get_quality", {{"id", article}}},
        {"list_translations", {{"articleId", article}}},
        {"list_briefs", {{"status", nullptr}, {"siteId", nullptr}, {"search", nullptr}}},
        {"list_briefs", {{"status", "pending"}, {"siteId", site}, {"search", "Brief"}}},
        {"get_brief", {{"id", brief}}},
        {"brief_progress", {{"id", brief}}},
        {"template_for_brief", {{"briefId", brief}}},
        {"queue_status", Json::object()},
        {"list_logs", Json::object()},
        {"list_agenda", {{"siteId", nullptr}, {"clusterId", nullptr}}},
        {"list_agenda", {{"siteId", site}, {"clusterId", cluster}}},
        {"list_clusters", {{"siteId", nullptr}}},
        {"list_clusters", {{"siteId", site}}},
        {"get_cluster", {{"id", cluster}}},
        {"list_topics", {{"siteId", nullptr}}},
        {"list_topics", {{"siteId", site}}},
        {"get_topic", {{"id", topic}}},
        {"list_categories", {{"siteId", nullptr}}},
        {"list_templates", {{"siteId", nullptr}}},
        {"list_style_documents", Json::object()},
        {"list_site_sources", {{"siteId", site}}},
        {"site_secret", {{"siteId", site}}},
        {"learning_overview", {{"siteId", nullptr}}},
        {"learning_overview", {{"siteId", site}}},
        {"overlap_report", {{"siteId", site}}},
        {"roast_list", Json::object()},
        {"roast_get", {{"id", 1}}},
        {"kr_list_sessions", {{"siteId", nullptr}, {"search", nullptr}}},
        {"kr_get_session", {{"id", 1}}},
        {"kr_capabilities", {{"siteId", nullptr}}},
        {"analytics_status", {{"siteId", site}}},
        {"analytics_overview", {{"siteId", site}, {"days", 30}}},
        {"analytics_cluster_roi", {{"siteId", site}, {"days", 30}}},
        {"analytics_cluster_detail", {{"clusterId", cluster}, {"days", 30}}},
        {"analytics_article", {{"articleId", article}, {"days", 30}}},
        {"analytics_set_roi_config",
         {{"siteId", site},
          {"conversionValue", 12.5},
          {"costPerArticle", 40},
          {"costPerPillar", 90},
          {"currency", "EUR"}}},
        {"product_articles_list", {{"siteId", nullptr}}},
        {"product_briefs_list", {{"siteId", nullptr}}},
        {"product_price_history", {{"articleId", article}}},
        {"affiliate_providers", Json::object()},
        {"affiliate_site_state", {{"siteId", site}}},
        {"get_pipeline", {{"kind", "article"}, {"siteId", nullptr}}},
        {"pipeline_catalog", Json::object()},
        {"pipeline_default_prompt", {{"step", "writing"}, {"lang", "nl"}}},
        {"learning_set_auto", {{"enabled", true}}},
        {"learning_set_enabled", {{"id", 1}, {"enabled", false}}},
        {"save_settings", {{"values", {{"language", "nl"}}}}},
        {"save_topic",
         {{"topic", {{"id", topic}, {"site_id", site}, {"name", "Koffie"}, {"category_id", 2}}}}},
        {"save_topic", {{"topic", {{"site_id", site}, {"name", "Thee"}}}}},
        {"save_category", {{"category", {{"site_id", site}, {"name", "Thee"}, {"slug", "thee"}}}}},
        {"update_brief",
         {{"id", 1},
          {"title", "Koffie zetten"},
          {"focusKeyword", "koffie zetten"},
          {"secondaryKeywords", Json::array()},
          {"instructions", ""}}},
        {"update_article",
         {{"article", {{"id", article}, {"title", "Koffie"}, {"content", "<p>Koffie</p>"}}}}},
        {"assign_template", {{"scope", "topic"}, {"ids", {topic}}, {"templateId", nullptr}}},
        {"assign_template", {{"scope", "cluster"}, {"ids", {cluster}}, {"templateId", 1}}},
        {"assign_template", {{"scope", "brief"}, {"ids", {1, 2}}, {"templateId", nullptr}}},
        {"set_template_data", {{"briefId", 1}, {"data", Json::object()}}},
        {"set_brief_external_links", {{"briefIds", {1}}, {"count", 2}}},
        {"resend_briefs", {{"ids", {brief}}}},
        {"add_briefs",
         {{"siteId", site},
          {"lines", "koffie malen\tKoffie malen"},
          {"articleType", "cluster"},
          {"contentIntent", "informational"},
          {"schedule", true}}},
        {"replan_schedule", {{"siteId", site}}},
        {"save_site", {{"site", {{"id", 2}, {"name", "Site 2"}, {"domain", "site2.example"}}}}},
        {"learning_delete", {{"id", 2}}},
        {"delete_category", {{"id", 1}}},
        {"delete_site_source", {{"id", 1}}},
        {"delete_brief", {{"id", 7}}},
        {"delete_article", {{"id", 4}}},
        {"delete_topic", {{"id", topic}}},
        {"delete_site", {{"id", 3}}},
    };
    std::set<std::string> ran;
    for (const auto& [command, args] : calls) ran.insert(command);
    for (const CommandName& name : command_names()) {
        const std::string command(name.name);
        EXPECT_TRUE(ran.count(command) || k_not_run.count(command))
            << command << " is neither run here nor said to be left out";
    }

    StatementLog log(*db);
    std::vector<std::pair<std::string, std::string>> statements; // (where, text)
    const auto collect = [&](const std::string& where) {
        for (std::string& text : log.take()) statements.emplace_back(where, std::move(text));
    };
    for (const auto& [command, args] : calls) {
        auto answered = run(command, args);
        EXPECT_TRUE(answered.ok()) << command << " " << args << ": " << answered.error();
        collect(command);
    }
    // The loop's cycles, the first with the day's jobs, and its pick of the next brief.
    BackgroundLoop loop(app, db, services);
    loop.run_cycle();
    loop.run_cycle();
    collect("background loop");
    (void)pick_next_brief(*db, 7);
    collect("pick_next_brief");
    for (std::string& text : trigger_statements(*db))
        statements.emplace_back("trigger", std::move(text));

    std::set<std::string> seen;
    auto held = db->lock();
    for (const auto& [where, text] : statements) {
        if (!seen.insert(text).second) continue;
        for (const std::string& fault : plan_faults(held.handle(), text))
            ADD_FAILURE() << where << ": " << fault << "\n  " << text;
    }
    EXPECT_GT(seen.size(), 150u); // the commands ran their statements, not an early error
}

// A foreign key's child rows are looked up whenever a parent row goes (its cascade or its
// check): without an index that starts with the key's column, each deletion of a site, an
// article or a lesson reads the whole child table.
TEST_F(StatementPlans, EveryForeignKeyOfALargeTableHasItsIndex) {
    for (const std::string& table : k_large_tables) {
        auto keys = query_rows(*db,
                               "SELECT \"from\" AS col, \"table\" AS parent FROM "
                               "pragma_foreign_key_list(?1)",
                               {table});
        for (const Json& key : keys) {
            const std::string column = key["col"].get<std::string>();
            auto leading =
                query_rows(*db,
                           "SELECT il.name FROM pragma_index_list(?1) il WHERE (SELECT name FROM "
                           "pragma_index_info(il.name) WHERE seqno=0)=?2",
                           {table, column});
            // A rowid table's own key.
            auto primary =
                query_rows(*db,
                           "SELECT 1 FROM pragma_table_info(?1) WHERE name=?2 AND pk=1 AND "
                           "(SELECT COUNT(*) FROM pragma_table_info(?1) WHERE pk>0)=1",
                           {table, column});
            EXPECT_TRUE(!leading.empty() || !primary.empty())
                << table << "." << column << " (to " << key["parent"] << ") has no index";
        }
    }
}

} // namespace
} // namespace qv::testing
