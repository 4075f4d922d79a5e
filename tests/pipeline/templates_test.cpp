/*
 * Exercises the article templates from the built-in set made at start-up to the text block that
 * goes into the writing prompt. Templates are attached to briefs directly, through the topic or by
 * matching the intent, and the tests check that order along with what assigning, deleting and
 * saving do to those references. Most tests go through the commands and then read the tables with
 * SQL, so both the reply and the stored row are covered. `app.data_changed()` is a running count
 * of change signals, which is why its expected value depends on all calls made earlier in the same
 * test.
 */
#include "pipeline/templates.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "pipeline_fixture.h"

namespace qv::testing {
namespace {

class Templates : public PipelineBridgeTest {
protected:
    // Returns the names in the order of the answer, so comparisons also check the sorting.
    std::vector<std::string> names(const std::string& args = "{}") {
        std::vector<std::string> out;
        for (const Json& row : call("list_templates", args).json())
            out.push_back(row["name"].get<std::string>());
        return out;
    }
    // Looks the row up by name alone and gives -1 when there is none. A test that adds or renames
    // a template to a built-in name could get the wrong row.
    int64_t builtin_id(const std::string& name) {
        auto found = rows("SELECT id FROM article_templates WHERE name=?1", {name});
        return found.empty() ? -1 : found[0]["id"].get<int64_t>();
    }
    // The status is checked with EXPECT, so after a failure the body is still parsed and the test
    // goes on.
    Json for_brief(int64_t brief) {
        Reply reply = call("template_for_brief", Json{{"briefId", brief}});
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.json();
    }
    // "{name} / {source}" of template_for_brief, or "none".
    std::string choice(int64_t brief) {
        Json answer = for_brief(brief);
        if (answer.is_null()) return "none";
        return answer["template"]["name"].get<std::string>() + " / " +
               answer["source"].get<std::string>();
    }
    // In order of name, as `list_templates` answers them. The ids follow a different order, which
    // starts with the how-to guide.
    const std::vector<std::string> builtin_names = {"Comparison (A vs B)", "How-to guide",
                                                    "Listicle", "Recipe", "Review"};
};

TEST_F(Templates, TheFiveBuiltInTemplatesExistAfterAFreshStart) {
    EXPECT_EQ(names(), builtin_names);
    struct Expected {
        std::string name;
        int64_t word_count;
        std::string intents;
        std::string fields;
        // Bytes and not characters: the long dash in the how-to text takes three bytes in UTF-8.
        // Any edit to an instruction text that alters its length needs a new number here.
        size_t instruction_bytes;
        std::string description;
    };
    // In the order of the ids. That order has an effect: both Listicle and the comparison template
    // list the intent `comparison`, and the lower id is picked.
    const std::vector<Expected> expected = {
        {"How-to guide", 1500, R"(["practical","informational"])",
         R"([{"key":"time_needed","label":"Time needed"},{"key":"difficulty","label":"Difficulty"}])",
         560, "Step-by-step instructions that solve one concrete task."},
        {"Review", 1800, R"(["commercial","commercial_hard"])",
         R"j([{"key":"product_name","label":"Product / service"},{"key":"rating","label":"Rating (1-10)"},{"key":"price","label":"Price"}])j",
         663, "An honest review with verdict, pros and cons."},
        {"Recipe", 1200, "[]",
         R"([{"key":"servings","label":"Servings"},{"key":"prep_time","label":"Preparation time"},{"key":"cook_time","label":"Cooking time"}])",
         537, "A cookable recipe with ingredients and numbered steps."},
        {"Listicle", 1600, R"(["comparison"])",
         R"([{"key":"item_count","label":"Number of items"}])", 383,
         "A ranked or numbered list of items."},
        {"Comparison (A vs B)", 1800, R"(["comparison"])",
         R"([{"key":"option_a","label":"Option A"},{"key":"option_b","label":"Option B"}])", 405,
         "Side-by-side comparison with a clear winner per use case."},
    };
    auto stored = rows("SELECT * FROM article_templates ORDER BY id");
    // The loop below indexes `stored` by the positions of `expected`, so the sizes must agree
    // before it starts.
    ASSERT_EQ(stored.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        const Json& row = stored[i];
        EXPECT_EQ(row["name"], expected[i].name);
        EXPECT_EQ(row["description"], expected[i].description);
        EXPECT_EQ(row["word_count"], expected[i].word_count);
        EXPECT_EQ(row["match_intents"], expected[i].intents);
        EXPECT_EQ(row["fields"], expected[i].fields);
        EXPECT_EQ(row["is_builtin"], 1);
        // No site means that the template is offered to all sites.
        EXPECT_TRUE(row["site_id"].is_null());
        const std::string instructions = row["instructions"].get<std::string>();
        EXPECT_EQ(instructions.size(), expected[i].instruction_bytes);
        EXPECT_TRUE(instructions.starts_with("Structure:\n1. "));
        EXPECT_NE(instructions.back(), '\n');
    }
    // Shows that a character outside ASCII gets through the seeding unharmed.
    EXPECT_NE(stored[0]["instructions"].get<std::string>().find("'Step 1 \u2014 ...'"),
              std::string::npos);
}

// The seed looks at whether the table is empty and not at which built-ins are missing. Deleting
// all five brings them back at the next start, while a single remaining row of any kind keeps them
// away.
TEST_F(Templates, DeletedBuiltInsComeBackAtTheNextStartButOwnTemplatesStopTheSeed) {
    // A restart with templates in place adds nothing.
    start();
    EXPECT_EQ(names(), builtin_names);

    // Kept so that the seeded row can be told from the deleted one of the same name.
    const int64_t old_review = builtin_id("Review");
    for (const Json& row : rows("SELECT id FROM article_templates"))
        ASSERT_EQ(call("delete_template", Json{{"id", row["id"]}}).status, 200);
    EXPECT_TRUE(names().empty());
    start();
    EXPECT_EQ(names(), builtin_names);
    // A higher id although the table was empty: the ids of deleted templates are not handed out
    // again, so an old reference cannot end up at a new template.
    EXPECT_GT(builtin_id("Review"), old_review);

    // One own template, of any kind, means the table is not empty.
    for (const Json& row : rows("SELECT id FROM article_templates"))
        call("delete_template", Json{{"id", row["id"]}});
    ASSERT_EQ(call("save_template", R"({"template":{"name":"Mine"}})").status, 200);
    start();
    // None of the built-ins returned, although all five are gone.
    EXPECT_EQ(names(), std::vector<std::string>{"Mine"});
}

// The first match decides: the brief's own template, then the default of its topic, then a
// template whose intents hold the brief's intent. The answer names the step that matched in
// `source`.
TEST_F(Templates, TemplateForBriefFollowsBriefThenTopicThenIntent) {
    const int64_t site = add_site("Own");
    const int64_t other_site = add_site("Other");
    const int64_t how_to = builtin_id("How-to guide");
    const int64_t recipe = builtin_id("Recipe");
    // Belongs to another site and lists no intents, so a brief of this site can get it just by
    // pointing at it directly.
    const int64_t foreign = add_template("Foreign", other_site, "[]");

    struct Case {
        std::string name;
        BriefRow brief;
        std::string expected;
    };
    // Recipe has an empty list of intents, so when it is chosen the topic must have been the
    // reason.
    const int64_t topic_with_default = add_topic(site, recipe);
    const int64_t topic_without = add_topic(site);
    // Fields that a case leaves out keep the defaults of `BriefRow`. The named ones must follow
    // the order in which the struct declares them, as C++ requires. A topic that does not exist,
    // here 9999, is passed over like a topic without a default.
    const std::vector<Case> cases = {
        {"informational", {.content_intent = "informational"}, "How-to guide / intent"},
        {"practical", {.content_intent = "practical"}, "How-to guide / intent"},
        {"commercial", {.content_intent = "commercial"}, "Review / intent"},
        {"commercial_hard", {.content_intent = "commercial_hard"}, "Review / intent"},
        // Listicle has the lower id, so the comparison template is never picked by intent.
        {"comparison", {.content_intent = "comparison"}, "Listicle / intent"},
        {"intent without a template", {.content_intent = "navigational"}, "none"},
        {"intents are compared exactly", {.content_intent = "Informational"}, "none"},
        {"own template, even of another site and without intents",
         {.template_id = foreign, .content_intent = "commercial"},
         "Foreign / brief"},
        {"own template wins over the topic",
         {.topic_id = topic_with_default, .template_id = how_to},
         "How-to guide / brief"},
        {"topic default, without intents",
         {.topic_id = topic_with_default, .content_intent = "commercial"},
         "Recipe / topic"},
        {"topic without a default",
         {.topic_id = topic_without, .content_intent = "commercial"},
         "Review / intent"},
        {"missing topic", {.topic_id = 9999, .content_intent = "commercial"}, "Review / intent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choice(add_brief(site, c.brief)), c.expected);
    }

    // A template of the brief's own site that holds the intent wins, whatever the ids; other
    // sites still get the template of all sites.
    add_template("Own how-to", site, R"(["informational"])");
    add_template("Foreign how-to", other_site, R"(["informational"])");
    // The site's template was added last and has the higher id, so going by id alone would have
    // given the built-in one.
    EXPECT_EQ(choice(add_brief(site, {.content_intent = "informational"})), "Own how-to / intent");
    // A site without templates of its own must see neither of the two just added.
    const int64_t third = add_site("Third");
    EXPECT_EQ(choice(add_brief(third, {.content_intent = "informational"})),
              "How-to guide / intent");

    // The answer carries the plain template row.
    Json answer = for_brief(add_brief(site, {.template_id = recipe}));
    EXPECT_EQ(answer["template"]["id"], recipe);
    // `uses` and `site_name` are worked out for the listing and are no part of the row, so this
    // answer must not carry them.
    EXPECT_FALSE(answer["template"].contains("uses"));
    EXPECT_FALSE(answer["template"].contains("site_name"));

    Reply missing = call("template_for_brief", R"({"briefId":424242})");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.json(), "Brief not found");
    // Looking up a template changes nothing, so no signal is sent, not even after the failed
    // lookup.
    EXPECT_EQ(app.data_changed(), 0);
}

TEST_F(Templates, ChooseTemplateTreatsAMissingIntentAsInformational) {
    // `choose_template` works on a database that the caller has already locked, so one lock covers
    // both lookups and the update between them.
    auto held = db->lock();
    auto chosen = choose_template(held, Brief::from_row(Json{{"template_id", nullptr},
                                                             {"topic_id", nullptr},
                                                             {"site_id", nullptr},
                                                             {"content_intent", nullptr}}));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ((*chosen)["name"], "How-to guide");
    // Unreadable intent lists match nothing.
    ASSERT_TRUE(execute(held, "UPDATE article_templates SET match_intents='informational'").ok());
    // The intent is the same that gave a template above, and the stored text even equals it, but a
    // bare word is not a JSON list and cannot match.
    EXPECT_FALSE(choose_template(held, Brief::from_row(Json{{"content_intent", "informational"}}))
                     .has_value());
}

// Covers the three scopes. `cluster` changes open briefs, `brief` changes the ones listed whatever
// their status, and `topic` sets the default of the topic and clears its open briefs so that the
// default can take effect.
TEST_F(Templates, AssignTemplateCountsTheBriefsItChanged) {
    const int64_t site = add_site();
    const int64_t t = builtin_id("Recipe");
    // The test adds no row for this cluster; the number on the briefs is enough for the scope to
    // find them.
    const int64_t cluster = 7;
    const int64_t topic = add_topic(site);
    const int64_t pending = add_brief(site, {.cluster_id = cluster});
    const int64_t failed = add_brief(site, {.status = "failed", .cluster_id = cluster});
    const int64_t approved = add_brief(site, {.status = "approved", .cluster_id = cluster});
    const int64_t published = add_brief(site, {.status = "published", .cluster_id = cluster});
    const int64_t writing = add_brief(site, {.status = "writing", .cluster_id = cluster});

    // Reads the row again on each call, so it shows the value after the latest assignment.
    auto template_of = [&](int64_t brief) {
        return rows("SELECT template_id FROM briefs WHERE id=?1", {brief})[0]["template_id"];
    };
    auto assign = [&](const std::string& scope, const Json& ids, const Json& template_id) {
        return call("assign_template",
                    Json{{"scope", scope}, {"ids", ids}, {"templateId", template_id}});
    };

    // The pending and the failed brief are open and make up the 2. Approved, published and writing
    // briefs keep what they had.
    EXPECT_EQ(assign("cluster", {cluster}, t).body, "2");
    EXPECT_EQ(template_of(pending), t);
    EXPECT_EQ(template_of(failed), t);
    EXPECT_TRUE(template_of(approved).is_null());
    EXPECT_TRUE(template_of(published).is_null());
    EXPECT_TRUE(template_of(writing).is_null());

    // The brief scope sets any status.
    EXPECT_EQ(assign("brief", {published, writing, 999}, t).body, "2");
    EXPECT_EQ(template_of(published), t);

    // The topic scope changes the topic and clears the open briefs of the topic.
    const int64_t in_topic_open = add_brief(site, {.topic_id = topic, .template_id = t});
    const int64_t in_topic_done =
        add_brief(site, {.status = "approved", .topic_id = topic, .template_id = t});
    // The 1 is the open brief. Neither the topic itself nor the approved brief, which keeps its
    // template, is counted.
    EXPECT_EQ(assign("topic", {topic}, t).body, "1");
    EXPECT_EQ(rows("SELECT template_id FROM topics WHERE id=?1", {topic})[0]["template_id"], t);
    EXPECT_TRUE(template_of(in_topic_open).is_null());
    EXPECT_EQ(template_of(in_topic_done), t);
    // The count is of the open briefs the statement matched, also when one was clear already.
    EXPECT_EQ(assign("topic", {topic}, t).body, "1");
    // A topic without briefs gives 0 although its default was set, so a 0 here does not mean that
    // nothing was changed.
    EXPECT_EQ(assign("topic", {add_topic(site)}, t).body, "0");

    // No template clears the reference.
    EXPECT_EQ(assign("brief", {published}, nullptr).body, "1");
    EXPECT_TRUE(template_of(published).is_null());
    EXPECT_EQ(assign("topic", {topic}, nullptr).body, "1");
    EXPECT_TRUE(
        rows("SELECT template_id FROM topics WHERE id=?1", {topic})[0]["template_id"].is_null());
    const int changes_so_far = app.data_changed();
    // One signal for each of the seven `assign` calls so far, the one that answered 0 included.
    // Rows added through the fixture send none.
    EXPECT_EQ(changes_so_far, 7);

    Reply unknown = assign("site", {site}, t);
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(unknown.json(), "Unknown scope: site");
    // A refused scope sends no signal, so the count stays where it was.
    EXPECT_EQ(app.data_changed(), changes_so_far);
    // Without ids the scope is never looked at.
    EXPECT_EQ(assign("site", Json::array(), t).body, "0");
}

// Uses a published brief on purpose: assigning by cluster leaves such a brief alone, but a delete
// must clear it too, or it would point at a template that is gone.
TEST_F(Templates, DeleteTemplateClearsEveryReferenceFirst) {
    const int64_t site = add_site();
    const int64_t t = builtin_id("Review");
    const int64_t topic = add_topic(site, t);
    const int64_t brief = add_brief(site, {.status = "published", .template_id = t});
    EXPECT_EQ(call("delete_template", Json{{"id", t}}).body, "null");
    EXPECT_TRUE(
        rows("SELECT template_id FROM briefs WHERE id=?1", {brief})[0]["template_id"].is_null());
    EXPECT_TRUE(
        rows("SELECT template_id FROM topics WHERE id=?1", {topic})[0]["template_id"].is_null());
    EXPECT_TRUE(rows("SELECT id FROM article_templates WHERE id=?1", {t}).empty());
    // Three tables are touched, yet the pages are told once.
    EXPECT_EQ(app.data_changed(), 1);
}

// Follows the editor's values into the table: a name is required and trimmed, other texts are kept
// as sent, and values of the wrong type are replaced instead of refused.
TEST_F(Templates, SaveTemplateStoresWhatTheEditorSent) {
    const int64_t site = add_site("Bakery");
    // A name of nothing but white space counts as missing.
    Reply blank = call("save_template", R"({"template":{"name":"  \n"}})");
    EXPECT_EQ(blank.status, 400);
    EXPECT_EQ(blank.json(), "Give the template a name");
    // A template that is a bare string has no name to read and gets the same message, not a type
    // error.
    EXPECT_EQ(call("save_template", R"({"template":"Mine"})").json(), "Give the template a name");
    EXPECT_EQ(app.data_changed(), 0);

    struct Case {
        std::string name;
        std::string object;
        Json expected; // the stored columns that the case is about
    };
    // A list is written out anew, so spaces go and names are sorted: `label`, `key` is stored as
    // `key`, `label`. A text is taken to be ready for storing and is kept even when it is not
    // JSON. The word count 12.5 and the site id `"3"` are not integers and become null, and the
    // description 5 becomes an empty text.
    const std::vector<Case> cases = {
        {"lists are stored as compact JSON",
         R"({"name":" Guide ","site_id":)" + std::to_string(site) +
             R"(,"description":" d ","instructions":" i ","word_count":900,)"
             R"("match_intents":["a", "b"],"fields":[{"label":"L","key":"k"}],"extra":1})",
         {{"name", "Guide"},
          {"site_id", site},
          {"description", " d "},
          {"instructions", " i "},
          {"word_count", 900},
          {"match_intents", R"(["a","b"])"},
          {"fields", R"([{"key":"k","label":"L"}])"},
          {"is_builtin", 0}}},
        {"texts are stored verbatim",
         R"({"name":"T","match_intents":"[ \"x\" ]","fields":"not json"})",
         {{"match_intents", R"([ "x" ])"}, {"fields", "not json"}, {"site_id", nullptr}}},
        {"omitted lists store null and odd numbers store nothing",
         R"({"name":"N","word_count":12.5,"site_id":"3","description":5})",
         {{"match_intents", "null"},
          {"fields", "null"},
          {"word_count", nullptr},
          {"site_id", nullptr},
          {"description", ""}}},
        {"zero and negative word counts are kept",
         R"({"name":"Z","word_count":-4})",
         {{"word_count", -4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply saved = call("save_template", R"({"template":)" + c.object + "}");
        ASSERT_EQ(saved.status, 200) << saved.body;
        // The reply to a new template is its id, which leads straight to the stored row.
        auto row =
            rows("SELECT * FROM article_templates WHERE id=?1", {saved.json().get<int64_t>()});
        ASSERT_EQ(row.size(), 1u);
        // Compares just the columns that the case names, so a case stays short and the others go
        // unchecked.
        for (const auto& [column, value] : c.expected.items())
            EXPECT_EQ(row[0][column], value) << column;
    }

    // An integer id updates that row and answers it.
    const int64_t review = builtin_id("Review");
    Reply update =
        call("save_template",
             Json{{"template", {{"id", review}, {"name", "Honest review"}, {"word_count", 0}}}});
    EXPECT_EQ(update.json(), review);
    auto row = rows("SELECT * FROM article_templates WHERE id=?1", {review})[0];
    EXPECT_EQ(row["name"], "Honest review");
    // An update overwrites the whole row. The intents were not sent, so the old list is replaced
    // by `null` and the template no longer matches by intent.
    EXPECT_EQ(row["match_intents"], "null");
    // Editing a built-in template does not turn it into an own one.
    EXPECT_EQ(row["is_builtin"], 1);
    EXPECT_EQ(row["word_count"], 0);

    const size_t before = rows("SELECT id FROM article_templates").size();
    // Zero is an integer, so this takes the path of an update. It matches no row, adds none, and
    // still answers the id it was given.
    EXPECT_EQ(call("save_template", R"({"template":{"id":0,"name":"Ghost"}})").json(), 0);
    EXPECT_EQ(rows("SELECT id FROM article_templates").size(), before);

    // Listing: the site's own and those of all sites, by name, with their uses.
    add_topic(site, review);
    add_brief(site, {.status = "published", .template_id = review});
    add_template("Elsewhere", add_site("Other"), "[]");
    Json listed = call("list_templates", Json{{"siteId", site}}).json();
    std::vector<std::string> listed_names;
    for (const Json& t : listed) {
        listed_names.push_back(t["name"]);
        if (t["id"] == review) {
            EXPECT_EQ(t["uses"], 2);
        }
        if (t["name"] == "Guide") {
            EXPECT_EQ(t["site_name"], "Bakery");
        }
        if (t["name"] == "Listicle") {
            EXPECT_TRUE(t["site_name"].is_null());
        }
    }
    // The template of the other site must be left out when a site is given.
    EXPECT_EQ(std::count(listed_names.begin(), listed_names.end(), "Elsewhere"), 0);
    EXPECT_TRUE(std::is_sorted(listed_names.begin(), listed_names.end()));
    // Without a site the listing holds the templates of all sites, so the difference is exactly
    // the one named `Elsewhere`.
    EXPECT_EQ(names().size(), listed_names.size() + 1);
}

TEST_F(Templates, TemplateDataIsStoredAsJsonInsideTheBrief) {
    const int64_t site = add_site();
    const int64_t brief = add_brief(site, {});
    // Starts with an older `template_data` and an unrelated member, to show that the first is
    // replaced as a whole and the second survives.
    sql("UPDATE briefs SET brief_content='{\"keep\":1,\"template_data\":{\"old\":\"x\"}}' WHERE "
        "id=?1",
        {brief});
    EXPECT_EQ(
        call("set_template_data", Json{{"briefId", brief}, {"data", {{"servings", "4"}}}}).body,
        "null");
    EXPECT_EQ(rows("SELECT brief_content FROM briefs WHERE id=?1", {brief})[0]["brief_content"],
              R"({"keep":1,"template_data":{"servings":"4"}})");
    // A brief that does not exist is no error and still sends a signal, which is the second one
    // counted below.
    EXPECT_EQ(call("set_template_data", Json{{"briefId", 999}, {"data", nullptr}}).status, 200);
    EXPECT_EQ(app.data_changed(), 2);

    // Content that does not parse cannot be added to. The call is refused, and the unchanged count
    // below shows that no signal went out.
    sql("UPDATE briefs SET brief_content='not json' WHERE id=?1", {brief});
    Reply broken = call("set_template_data", Json{{"briefId", brief}, {"data", Json::object()}});
    EXPECT_EQ(broken.status, 400);
    EXPECT_EQ(broken.json(), "malformed JSON");
    EXPECT_EQ(app.data_changed(), 2);
}

// The count is kept in the brief's content as `max_external_references`. A number sets it, up to
// 10, and null takes the member away.
TEST_F(Templates, ExternalLinkCountsAreCappedOrRemoved) {
    const int64_t site = add_site();
    const int64_t a = add_brief(site, {});
    const int64_t b = add_brief(site, {});
    // Empty content is read as an empty object here, whereas the text `not json` makes
    // `set_template_data` fail in the test above.
    sql("UPDATE briefs SET brief_content='' WHERE id=?1", {b});
    auto content = [&](int64_t id) {
        return rows("SELECT brief_content FROM briefs WHERE id=?1", {id})[0]["brief_content"];
    };
    // The 25 is cut down to 10, and the answer is 2 because brief 999 does not exist.
    EXPECT_EQ(call("set_brief_external_links", Json{{"briefIds", {a, b, 999}}, {"count", 25}}).body,
              "2");
    EXPECT_EQ(content(a), R"({"max_external_references":10})");
    EXPECT_EQ(content(b), R"({"max_external_references":10})");
    // Zero is stored as a real limit of no links. It must not be treated like null, which removes
    // the limit and leaves `{}`.
    EXPECT_EQ(call("set_brief_external_links", Json{{"briefIds", {a}}, {"count", 0}}).body, "1");
    EXPECT_EQ(content(a), R"({"max_external_references":0})");
    EXPECT_EQ(call("set_brief_external_links", Json{{"briefIds", {a}}, {"count", nullptr}}).body,
              "1");
    EXPECT_EQ(content(a), "{}");
    EXPECT_EQ(call("set_brief_external_links", Json{{"briefIds", Json::array()}}).body, "0");
    // Four calls succeeded and each sent a signal, also the one with an empty list of briefs.
    EXPECT_EQ(app.data_changed(), 4);

    // The number is 2 to the power 32, one more than 32 bits can hold. It is refused and not cut
    // down to 10 like the 25 above; cutting off the upper bits would have turned it into 0.
    Reply too_big = call("set_brief_external_links", R"({"briefIds":[1],"count":4294967296})");
    EXPECT_EQ(too_big.status, 400);
    EXPECT_EQ(call("set_brief_external_links", R"({"briefIds":[1],"count":-1})").status, 400);
    EXPECT_EQ(app.data_changed(), 4);
}

TEST(TemplateDataBlock, BuildsTheWritingPromptBlock) {
    // The name goes in untrimmed, as the space after `Recipe` shows, while the instructions that
    // follow it are trimmed.
    const std::string head =
        "ARTICLE TEMPLATE \"Recipe \" \u2014 this is the required format of this article. Follow "
        "its structure strictly. Where it conflicts with the generic structure advice above "
        "(section order, number of headings) the template wins; the language (Dutch), tone of "
        "voice, quality and no-fabrication rules still apply in full.\n";
    // Mixes usable and unusable entries. A field without a label is shown by its key, and an entry
    // without a key or one that is not an object is skipped.
    const std::string fields =
        R"([{"key":"servings","label":"Servings"},{"key":"time"},{"label":"no key"},)"
        R"({"key":"blank","label":"Blank"},{"key":"number","label":"Number"},"x"])";
    // Values are used when they are texts with more than white space in them. The blank one and
    // the number 5 give no line, and `unused` has no field that asks for it.
    const Json data = {
        {"servings", " 4 "}, {"time", "1 h"}, {"blank", "  "}, {"number", 5}, {"unused", "y"}};
    struct Case {
        std::string name;
        Json row;
        Json data;
        std::string expected;
    };
    // A word count of 1200 adds the length paragraph, while 0, -5 or none leaves it out. The data
    // heading appears just when at least one line follows it, so an empty data object ends the
    // block after the instructions. Servings keeps its spaces and gives `- Servings:  4 ` with two
    // spaces after the colon. An empty row still gives the opening paragraph, with an empty name.
    const std::vector<Case> cases = {
        {"length and data",
         {{"name", "Recipe "},
          {"instructions", "  Steps.\n"},
          {"word_count", 1200},
          {"fields", fields}},
         data,
         head + "Steps.\n\nTARGET LENGTH: about 1200 words. This replaces any default minimum "
                "word count.\n\nTEMPLATE DATA (use these facts exactly as given):\n- Servings:  "
                "4 \n- time: 1 h"},
        {"no length, data only",
         {{"name", "Recipe "}, {"instructions", "Steps."}, {"word_count", 0}, {"fields", fields}},
         data,
         head + "Steps.\nTEMPLATE DATA (use these facts exactly as given):\n- Servings:  4 \n- "
                "time: 1 h"},
        {"no lines, no data header",
         {{"name", "Recipe "}, {"instructions", "Steps."}, {"word_count", -5}, {"fields", fields}},
         Json::object(),
         head + "Steps."},
        {"fields that are not a list",
         {{"name", "Recipe "}, {"instructions", "Steps."}, {"fields", "null"}},
         data,
         head + "Steps."},
        {"missing members", Json::object(), nullptr,
         "ARTICLE TEMPLATE \"\" \u2014 this is the required format of this article. Follow its "
         "structure strictly. Where it conflicts with the generic structure advice above "
         "(section order, number of headings) the template wins; the language (Dutch), tone of "
         "voice, quality and no-fabrication rules still apply in full.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The language is handed in by the caller and appears in the opening paragraph, so it does
        // not come from the template row.
        EXPECT_EQ(template_data_block(c.row, c.data, "Dutch"), c.expected);
    }
}

} // namespace
} // namespace qv::testing
