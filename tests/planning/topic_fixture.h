#pragma once
// What the topic planning tests share: a store on the manual clock (2026-03-05) with the
// program's whole command table, and small makers of sites, topics, briefs and articles.

#include <string>

#include "fakes/command_calls.h"
#include "shell/app.h"
#include "store/store_fixture.h"

namespace qv::testing {

class TopicTest : public StoreTest {
protected:
    TopicTest() {
        register_program_commands(table, [](const std::string&) { return Ok(); });
        states.manage<Db>(db);
        states.manage<CoreServices>(services);
    }

    RowReply call(const std::string& name, const Json& args) {
        return call_row(table, name, args, app, states);
    }
    void set(const std::string& key, const std::string& value) {
        auto held = db->lock();
        ASSERT_TRUE(set_setting(held, key, value).ok());
    }
    SiteId site_with(const Json& settings, const std::string& language = "en") {
        return SiteId(insert_row(*db,
                                 "INSERT INTO sites (name, domain, language, settings) VALUES "
                                 "('Site', 'site.test', ?1, ?2)",
                                 {language, settings.dump()}));
    }
    int64_t topic_on(SiteId site, const std::string& name = "Camping",
                     const std::string& status = "pending") {
        return insert_row(*db,
                          "INSERT INTO topics (site_id, name, description, status) VALUES "
                          "(?1, ?2, 'All about camping', ?3)",
                          {site, name, status});
    }
    BriefId brief_on(SiteId site, const std::string& title, const std::string& keyword,
                     const std::string& status = "pending") {
        return BriefId(insert_row(*db,
                                  "INSERT INTO briefs (site_id, title, focus_keyword, status) "
                                  "VALUES (?1, ?2, ?3, ?4)",
                                  {site, title, keyword, status}));
    }
    // An article written from a brief, which is how an overlap candidate comes to be.
    ArticleId article_on(SiteId site, const std::string& title, const std::string& keyword,
                         const std::string& status = "published") {
        const BriefId brief = brief_on(site, title, keyword, "published");
        const auto id = ArticleId(insert_row(*db,
                                             "INSERT INTO articles (site_id, brief_id, title, "
                                             "focus_keyword, status) VALUES (?1, ?2, ?3, ?4, ?5)",
                                             {site, brief, title, keyword, status}));
        sql("UPDATE briefs SET article_id=?1 WHERE id=?2", {id, brief});
        return id;
    }
    Json site_settings(SiteId site) {
        return Json::parse(
            one("SELECT settings FROM sites WHERE id=?1", {site})["settings"].get<std::string>());
    }
    std::vector<std::string> log_lines() {
        std::vector<std::string> out;
        for (const Json& row : rows("SELECT message FROM logs ORDER BY id"))
            out.push_back(row["message"].get<std::string>());
        return out;
    }

    CommandTable table;
    StateRegistry states;
};

} // namespace qv::testing
