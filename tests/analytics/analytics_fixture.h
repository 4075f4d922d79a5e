#pragma once
// A store on the manual clock (2026-03-05T10:15:30Z) with the program's command table and a fake
// Google, and makers of sites, clusters, articles and metric rows.

#include <string>

#include "analytics/google_fakes.h"
#include "fakes/command_calls.h"
#include "shell/app.h"
#include "store/sites.h"
#include "store/store_fixture.h"

namespace qv::testing {

class AnalyticsTest : public StoreTest {
protected:
    AnalyticsTest() {
        register_program_commands(table, [](const std::string&) { return Ok(); });
        states.manage<Db>(db);
    }

    RowReply call(const std::string& name, const Json& args) {
        return call_row(table, name, args, app, states);
    }
    Json value(const std::string& name, const Json& args) {
        RowReply r = call(name, args);
        EXPECT_TRUE(r.ok) << name << ": " << r.text;
        return r.ok ? Json::parse(r.text) : Json();
    }
    std::string error(const std::string& name, const Json& args) {
        RowReply r = call(name, args);
        EXPECT_FALSE(r.ok) << name << ": " << r.text;
        return r.text;
    }

    SiteId site(const std::string& domain = "d.test", const std::string& settings = "{}") {
        return SiteId(insert_row(*db,
                                 "INSERT INTO sites (name, domain, settings) VALUES (?1,?2,?3)",
                                 {"Site", domain, settings}));
    }
    std::string stored_settings(SiteId site_id) {
        return one("SELECT settings FROM sites WHERE id=?1", {site_id})["settings"]
            .get<std::string>();
    }
    Json settings(SiteId site_id) {
        auto held = db->lock();
        auto s = read_site_settings(held, site_id);
        EXPECT_TRUE(s.ok());
        return s.ok() ? *s : Json();
    }
    int64_t cluster(SiteId site_id, const std::string& name) {
        return insert_row(*db, "INSERT INTO clusters (site_id, name, slug) VALUES (?1,?2,?2)",
                          {site_id, name});
    }
    int64_t article(SiteId site_id, const std::string& slug, std::optional<int64_t> cluster_id = {},
                    const std::string& type = "informational", const std::string& url = "") {
        return insert_row(*db,
                          "INSERT INTO articles (site_id, title, slug, status, cluster_id, "
                          "article_type, wordpress_url) VALUES (?1,?2,?3,'published',?4,?5,?6)",
                          {site_id, "Title " + slug, slug, cluster_id, type, url});
    }
    void metric(SiteId site_id, std::optional<int64_t> article_id, const std::string& path,
                const std::string& date, int64_t pageviews, int64_t conversions = 0,
                std::optional<double> position = {}) {
        insert_row(*db,
                   "INSERT INTO analytics_metrics (site_id, article_id, page_path, date, "
                   "pageviews, conversions, avg_position) VALUES (?1,?2,?3,?4,?5,?6,?7)",
                   {site_id, article_id, path, date, pageviews, conversions,
                    position ? SqlValue(*position) : SqlValue(nullptr)});
    }
    // A site connected to the fake Google with property 123.
    SiteId connected_site(const std::string& domain = "d.test",
                          const Json& search_console_url = nullptr) {
        google.ga4_answers("123", json_answer(Json::object()));
        const SiteId s = site(domain);
        value("analytics_connect", {{"siteId", s.value},
                                    {"credentials", service_key(google.token_uri())},
                                    {"propertyId", "123"},
                                    {"searchConsoleUrl", search_console_url}});
        return s;
    }

    FakeGoogle google;
    CommandTable table;
    StateRegistry states;
};

} // namespace qv::testing
