// The bundle of services: its own publisher runs the links pass before it sends, and the ports'
// defaults never report work they did not do.

#include "store/store_fixture.h"
#include "workflows/core_services.h"

namespace qv::testing {
namespace {

TEST_F(StoreTest, TheBundlesPublisherRunsTheLinksPassBeforeItSends) {
    CoreServices bundle;
    SiteId site = add_site("S", "{\"platform\":\"laravel\"}");
    ArticleId article = add_article(site, "scheduled");
    // The pass turns a marker in the FAQ into its anchor text.
    sql("UPDATE articles SET content='<p>x</p><h2>FAQ</h2><p>Why [INTERNAL_LINK: hand mills | "
        "hand mill]?</p>' WHERE id=?1",
        {article});
    // The site has no address, so the send itself fails after the pass.
    EXPECT_FALSE(bundle.publishing->publish_scheduled_article_task(*db, article).ok());
    EXPECT_EQ(one("SELECT content FROM articles WHERE id=?1", {article})["content"],
              "<p>x</p><h2>FAQ</h2><p>Why hand mills?</p>");
}

TEST_F(StoreTest, ThePortsDefaultsAnswerAnErrorAndChangeNothing) {
    SiteId site = add_site();
    sql("INSERT INTO topics (site_id, name) VALUES (?1, 'T')", {site});
    const int64_t topic = last_id();
    const int64_t briefs = count("SELECT COUNT(*) FROM briefs");
    EXPECT_FALSE(TopicService{}.expand_topic(*db, topic, 3).ok());
    EXPECT_FALSE(TopicService{}.replan_site_schedule(*db, site).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM briefs"), briefs);
}

} // namespace
} // namespace qv::testing
