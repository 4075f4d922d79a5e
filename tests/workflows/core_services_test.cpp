// The bundle of services: its own publisher runs the links pass before it sends.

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

} // namespace
} // namespace qv::testing
