/*
 * Drives the `get_pipeline`, `save_pipeline` and `reset_pipeline` commands through the fixture's
 * `call()`, and calls `load_pipeline` directly where a row was put in the table by hand. A
 * pipeline is a list of steps for one kind, looked up first in the site's row, then in the global
 * row, then in the built-in defaults. The save tests compare the stored text byte by byte, because
 * saving repairs a list and reports the repairs as notes in the reply. The load tests show that
 * the same repairs run on stored rows and that a row that does not read hands over to the next
 * source.
 */
#include "pipeline/pipelines.h"

#include <gtest/gtest.h>

#include "pipeline_fixture.h"

namespace qv::testing {
namespace {

// Keeps the order of the steps, so comparing the result with a list of labels catches a missing,
// extra or moved step at once.
std::vector<std::string> labels_of(const Json& steps) {
    std::vector<std::string> labels;
    for (const Json& step : steps) labels.push_back(step["label"].get<std::string>());
    return labels;
}

using Pipelines = PipelineBridgeTest;

// The pipelines table has no rows here, so each kind reaches the last source. Kinds are compared
// exactly: `Product` with a capital is not `product` and ends up with the eleven article steps
// instead of the seven product ones.
TEST_F(Pipelines, EmptyDatabaseAnswersTheBuiltInDefaultsOfEachKind) {
    struct Case {
        std::string kind;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases = {
        {"article",
         {"Research facts and sources", "Competitor analysis", "Write the article", "SEO review",
          "E-E-A-T review", "Rewrite based on the reviews", "Resolve source references",
          "Final polish (Claude)", "Clean the HTML", "Check external links", "Create images"}},
        {"product",
         {"Research the products", "Competitor analysis", "Write the article",
          "Make sure every product block is present", "Clean the HTML", "Check external links",
          "Create images"}},
        {"rewrite",
         {"Rewrite with the feedback", "Clean the HTML", "Check external links", "Create images"}},
        // Any other kind runs the article pipeline.
        {"Product",
         {"Research facts and sources", "Competitor analysis", "Write the article", "SEO review",
          "E-E-A-T review", "Rewrite based on the reviews", "Resolve source references",
          "Final polish (Claude)", "Clean the HTML", "Check external links", "Create images"}},
    };
    for (const auto& c : cases) {
        // Puts the kind in each failure message of this pass; without it a failing line in the
        // loop would not tell which case it belongs to.
        SCOPED_TRACE(c.kind);
        Reply reply = call("get_pipeline", Json{{"kind", c.kind}, {"siteId", nullptr}});
        // ASSERT leaves the test on a refused call, since the member lookups below need the answer
        // object and not an error text.
        ASSERT_EQ(reply.status, 200) << reply.body;
        Json answer = reply.json();
        EXPECT_EQ(answer["source"], "default");
        EXPECT_EQ(labels_of(answer["steps"]), c.labels);
        for (const Json& step : answer["steps"]) {
            // A default step uses its type as its id. That works because no default list holds a
            // type twice, and ids within a pipeline have to be unique.
            EXPECT_EQ(step["id"], step["type"]);
            EXPECT_EQ(step["enabled"], true);
            EXPECT_EQ(step["config"], Json::object());
        }
    }
    // The answer's own members are sorted; each step is written in its field order.
    Reply rewrite = call("get_pipeline", R"({"kind":"rewrite"})");
    // Checked on the raw body, because parsing it first would lose the order in which the members
    // were written.
    EXPECT_TRUE(rewrite.body.starts_with(
        R"({"source":"default","steps":[{"id":"rewrite","type":"rewrite","label":"Rewrite with)"))
        << rewrite.body;
}

// Walks one kind through the three sources and back: default, global, site, then global and
// default again as the rows are reset one by one.
TEST_F(Pipelines, SavesAtGlobalAndSiteScopeAndResetsFallBackStepByStep) {
    const int64_t site = add_site();
    const std::string site_arg = std::to_string(site);
    // Asks the command again on each use, so the same lambda shows which source answers after each
    // save or reset.
    auto source_for_site = [&] {
        return call("get_pipeline", R"({"kind":"article","siteId":)" + site_arg + "}")
            .json()["source"]
            .get<std::string>();
    };
    EXPECT_EQ(source_for_site(), "default");

    // The label differs from the built-in `Write the article`, which makes it visible whose steps
    // are answered later on.
    Reply global = call("save_pipeline",
                        R"({"kind":"article","siteId":null,"steps":[{"id":"w","type":"write",)"
                        R"("label":"Global writer"}]})");
    ASSERT_EQ(global.status, 200) << global.body;
    // One enabled write step needs no repair, so the list of notes in the reply is empty.
    EXPECT_EQ(global.body, "[]");
    EXPECT_EQ(source_for_site(), "global");
    // Looks at the steps as well as the source: the site has no row yet and must get the content
    // of the global row, not just its name.
    Json seen = call("get_pipeline", R"({"kind":"article","siteId":)" + site_arg + "}").json();
    EXPECT_EQ(labels_of(seen["steps"]), std::vector<std::string>{"Global writer"});

    Reply own =
        call("save_pipeline", R"({"kind":"article","siteId":)" + site_arg +
                                  R"(,"steps":[{"id":"w","type":"write","label":"Site writer"}]})");
    ASSERT_EQ(own.status, 200) << own.body;
    EXPECT_EQ(source_for_site(), "site");
    // Another kind and the global scope are untouched by the site's row.
    EXPECT_EQ(
        call("get_pipeline", R"({"kind":"product","siteId":)" + site_arg + "}").json()["source"],
        "default");
    // Without a `siteId` the global scope is read, so the site's own row must not show up here.
    EXPECT_EQ(call("get_pipeline", R"({"kind":"article"})").json()["source"], "global");

    // Takes away the site's row alone, which uncovers the global row beneath it. Had the reset
    // stored the defaults for the site, the next source would still be `site`.
    EXPECT_EQ(call("reset_pipeline", R"({"kind":"article","siteId":)" + site_arg + "}").body,
              "null");
    EXPECT_EQ(source_for_site(), "global");
    EXPECT_EQ(call("reset_pipeline", R"({"kind":"article","siteId":null})").body, "null");
    EXPECT_EQ(source_for_site(), "default");
    // Resetting a row that does not exist succeeds.
    EXPECT_EQ(call("reset_pipeline", R"({"kind":"article"})").status, 200);
    // A reset deletes the row instead of writing default steps into it, so after both resets the
    // table is empty.
    EXPECT_EQ(rows("SELECT id FROM pipelines").size(), 0u);
    // Saves and resets change stored data without telling the pages; the editor reloads.
    EXPECT_EQ(app.data_changed(), 0);
}

// Each case saves a list and checks three things: the notes in the reply, the exact stored text,
// and that loading the stored text gives the same text back. The repairs cover unknown types,
// missing or switched-off required steps, ids that are blank or repeated, and configs that are not
// objects.
TEST_F(Pipelines, SaveNormalisesAndStoresTheStepsInDeclarationOrder) {
    struct Case {
        std::string name;
        std::string kind;
        std::string steps; // the argument as the editor sends it
        // Compared as text, so it pins the layout: `id`, `type`, `label`, `enabled`, `config` in
        // that order, while names inside a config are sorted, as `z`, `a` becoming `a`, `z`.
        // Members left out are filled in with an empty label, `true` and an empty object.
        std::string stored;
        // The reply of the save, in this order: removed steps come before the step that was put
        // back. Renamed ids and replaced configs are repaired without a note, so those cases
        // expect fewer notes than changes.
        std::vector<std::string> notes;
    };
    // Ids are settled from front to back. For `x`, `x`, `x_2` the second becomes `x_2`, so the
    // third finds its own id taken and becomes `x_2_2`. Blank ids start from the type, giving
    // `research` and then `research_2`, while ` y ` is not blank and keeps its spaces. Of two
    // switched-off write steps the first is switched on and the second stays off, since one
    // enabled step is enough.
    const std::vector<Case> cases = {
        {"empty list gets its write step back",
         "article",
         "[]",
         R"([{"id":"write","type":"write","label":"Write the article","enabled":true,"config":{}}])",
         {"'Write the article' is required and was put back"}},
        {"write step goes directly before the first post-write step",
         "article",
         R"([{"id":"research","type":"research"},{"id":"images","type":"images","config":{"z":1,"a":[2,{"y":1,"b":0}]}}])",
         R"([{"id":"research","type":"research","label":"","enabled":true,"config":{}},)"
         R"({"id":"write","type":"write","label":"Write the article","enabled":true,"config":{}},)"
         R"({"id":"images","type":"images","label":"","enabled":true,"config":{"a":[2,{"b":0,"y":1}],"z":1}}])",
         {"'Write the article' is required and was put back"}},
        {"rewrite kind appends its step when nothing needs an article",
         "rewrite",
         R"([{"id":"c","type":"custom_llm"},{"id":"h","type":"http_request"}])",
         R"([{"id":"c","type":"custom_llm","label":"","enabled":true,"config":{}},)"
         R"({"id":"h","type":"http_request","label":"","enabled":true,"config":{}},)"
         R"({"id":"rewrite","type":"rewrite","label":"Rewrite with the feedback","enabled":true,"config":{}}])",
         {"'Rewrite with the feedback' is required and was put back"}},
        {"rewrite kind keeps a write step and still puts its rewrite step back",
         "rewrite",
         R"([{"id":"write","type":"write"}])",
         R"([{"id":"write","type":"write","label":"","enabled":true,"config":{}},)"
         R"({"id":"rewrite","type":"rewrite","label":"Rewrite with the feedback","enabled":true,"config":{}}])",
         {"'Rewrite with the feedback' is required and was put back"}},
        {"a disabled write step is switched on",
         "article",
         R"([{"id":"w","type":"write","label":"Main text","enabled":false},{"id":"w2","type":"write","enabled":false}])",
         R"([{"id":"w","type":"write","label":"Main text","enabled":true,"config":{}},)"
         R"({"id":"w2","type":"write","label":"","enabled":false,"config":{}}])",
         {"'Main text' cannot be switched off: it writes the article"}},
        {"without a label the note names the type",
         "product",
         R"([{"id":"w","type":"write","label":"","enabled":false}])",
         R"([{"id":"w","type":"write","label":"","enabled":true,"config":{}}])",
         {"'write' cannot be switched off: it writes the article"}},
        {"duplicate and blank ids are made unique",
         "article",
         R"([{"id":"x","type":"write"},{"id":"x","type":"research"},{"id":"x_2","type":"images"},)"
         R"({"id":"","type":"research"},{"id":"  ","type":"research"},{"id":" y ","type":"images"}])",
         R"([{"id":"x","type":"write","label":"","enabled":true,"config":{}},)"
         R"({"id":"x_2","type":"research","label":"","enabled":true,"config":{}},)"
         R"({"id":"x_2_2","type":"images","label":"","enabled":true,"config":{}},)"
         R"({"id":"research","type":"research","label":"","enabled":true,"config":{}},)"
         R"({"id":"research_2","type":"research","label":"","enabled":true,"config":{}},)"
         R"({"id":" y ","type":"images","label":"","enabled":true,"config":{}}])",
         {}},
        {"unknown types are removed and odd configs become objects",
         "article",
         R"([{"id":"a","type":"foo"},{"id":"w","type":"write","config":"text"},)"
         R"({"id":"b","type":"Images"},{"id":"c","type":"clean_html","config":[1]}])",
         R"([{"id":"w","type":"write","label":"","enabled":true,"config":{}},)"
         R"({"id":"c","type":"clean_html","label":"","enabled":true,"config":{}}])",
         {"Removed unknown step 'foo'", "Removed unknown step 'Images'"}},
        {"the put-back step avoids an id already taken",
         "article",
         R"([{"id":"write","type":"images"},{"id":"bad","type":"nope"}])",
         R"([{"id":"write_2","type":"write","label":"Write the article","enabled":true,"config":{}},)"
         R"({"id":"write","type":"images","label":"","enabled":true,"config":{}}])",
         {"Removed unknown step 'nope'", "'Write the article' is required and was put back"}},
        {"texts are escaped and non-ASCII kept as it is",
         "article",
         R"([{"id":"w","type":"write","label":"Schrijf \"één\" \\ tekst\n","config":{"extra_instructions":"Géén <b>"}}])",
         "[{\"id\":\"w\",\"type\":\"write\",\"label\":\"Schrijf \\\"\u00e9\u00e9n\\\" \\\\ "
         "tekst\\n\",\"enabled\":true,\"config\":{\"extra_instructions\":\"G\u00e9\u00e9n "
         "<b>\"}}]",
         {}},
    };
    // All cases share this site, so several of them save the same kind for the same site one after
    // another.
    const int64_t site = add_site();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The body is joined as text instead of being built as Json, so the steps reach the
        // command exactly as the case spells them.
        Reply reply =
            call("save_pipeline", R"({"kind":")" + c.kind + R"(","siteId":)" +
                                      std::to_string(site) + R"(,"steps":)" + c.steps + "}");
        ASSERT_EQ(reply.status, 200) << reply.body;
        // Compares the whole list, so an unexpected extra note fails the case as much as a missing
        // one.
        EXPECT_EQ(reply.json(), Json(c.notes));
        auto stored =
            rows("SELECT steps FROM pipelines WHERE kind=?1 AND site_id=?2", {c.kind, site});
        // Still one row although earlier cases saved this kind for this site: a save replaces the
        // row of its kind and site and does not add a second. The ASSERT also protects the index
        // on the next line.
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0]["steps"], c.stored);
        // Loading the stored row again changes nothing and reports no notes.
        auto loaded = load_pipeline(*db, c.kind, SiteId(site));
        EXPECT_EQ(loaded.source, PipelineSource::Site);
        // Repairing has to be stable. If a second pass changed anything, for example renamed
        // `x_2_2` once more, step ids would differ between what was saved and what is loaded.
        EXPECT_EQ(stored_steps_text(loaded.steps), c.stored);
    }
}

// Unlike the repairs above, a list that does not fit the shape of a step is refused as a whole,
// with a message that names the first problem found.
TEST_F(Pipelines, SaveRefusesStepsThatDoNotReadBeforeStoringAnything) {
    struct Case {
        std::string steps;
        // The part of the message after the fixed prefix, which is added in the comparison below.
        std::string error;
    };
    // Which field is named depends on where the second occurrence stands. In `type`, `label`,
    // `type`, `label` the second `type` comes before the second `label`, so `type` is reported.
    // Elements are judged one after another as well: a missing `type` in the first element wins
    // over a repeated `id` in the second.
    const std::vector<Case> cases = {
        {R"([{"id":"a"}])", "missing field `type`"},
        {R"([{"type":"write"}])", "missing field `id`"},
        {R"([{"id":"a","type":"write"},{"id":"b","type":"images","enabled":null}])",
         "invalid type: null, expected a boolean"},
        {R"({"id":"a","type":"write"})", "invalid type: map, expected a sequence"},
        {"null", "invalid type: null, expected a sequence"},
        // A member given twice, whatever its values, names the first field repeated in the text.
        {R"([{"id":"a","id":"b","type":"write"}])", "duplicate field `id`"},
        {R"([{"id":"a","type":"write","enabled":true,"enabled":true}])",
         "duplicate field `enabled`"},
        {R"([{"id":"a","type":"write","config":{},"config":null}])", "duplicate field `config`"},
        {R"([{"type":"write","label":"","type":"write","label":"x","id":"a"}])",
         "duplicate field `type`"},
        {R"([{"id":"a","id":"b","type":"write"}])", "duplicate field `id`"},
        {R"([{"id":"a","type":"write"},{"id":"b","type":"images","label":"x","label":"y"}])",
         "duplicate field `label`"},
        // An element given as an array counts in the position of the next one.
        {R"([["w","write","W",true,{"k":1,"k":2}],{"id":"i","type":"images","id":"j"}])",
         "duplicate field `id`"},
        // The first element that does not read decides.
        {R"([{"id":"a"},{"id":"b","id":"c","type":"write"}])", "missing field `type`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        // No `siteId` is sent, so a save that wrongly went through would leave a global row
        // behind.
        Reply reply = call("save_pipeline", R"({"kind":"article","steps":)" + c.steps + "}");
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.json(), "invalid args `steps` for command `save_pipeline`: " + c.error);
    }
    // Leaving `steps` out altogether gives another message than sending `null`, which is reported
    // as a wrong type in the table above.
    EXPECT_EQ(call("save_pipeline", R"({"kind":"article"})").json(),
              "command save_pipeline missing required key steps");
    // One check after the loop is enough: nothing in this test deletes rows, so a row stored by
    // any of the cases would still be there.
    EXPECT_EQ(rows("SELECT id FROM pipelines").size(), 0u);
}

// The counterpart of the refusals above: a repeated name counts as an error just for a step's own
// known fields. At other places in the arguments the last value wins, as in ordinary JSON reading.
TEST_F(Pipelines, SaveTakesRepeatsOutsideAStepsOwnMembersAsTheLastValue) {
    struct Case {
        std::string name;
        std::string body; // the whole argument text as the editor would send it
        std::string stored;
    };
    // A check that searched the whole text for repeated names would refuse these bodies. The
    // config case repeats `id` and `type` on purpose, and two others place a faulty list where it
    // is not the one that is read: in an earlier `steps` and in `other.steps`.
    const std::vector<Case> cases = {
        {"an unknown member given twice",
         R"({"kind":"article","steps":[{"id":"w","type":"write","x":1,"x":2}]})",
         R"([{"id":"w","type":"write","label":"","enabled":true,"config":{}}])"},
        {"repeats inside a config, step field names included",
         R"({"kind":"article","steps":[{"id":"w","type":"write",)"
         R"("config":{"id":1,"id":2,"k":{"type":"a","type":"b"}}}]})",
         R"([{"id":"w","type":"write","label":"","enabled":true,"config":{"id":2,"k":{"type":"b"}}}])"},
        {"a step given as an array holding an object with repeats",
         R"({"kind":"article","steps":[["w","write","W",true,{"k":1,"k":2}],{"id":"i","type":"images"}]})",
         R"([{"id":"w","type":"write","label":"W","enabled":true,"config":{"k":2}},)"
         R"({"id":"i","type":"images","label":"","enabled":true,"config":{}}])"},
        {"an argument given twice",
         R"({"kind":"product","kind":"article","steps":[{"id":"w","type":"write"}]})",
         R"([{"id":"w","type":"write","label":"","enabled":true,"config":{}}])"},
        {"steps given twice, the last without repeats",
         R"({"kind":"article","steps":[{"id":"a","id":"b","type":"write"}],)"
         R"("steps":[{"id":"w","type":"write"}]})",
         R"([{"id":"w","type":"write","label":"","enabled":true,"config":{}}])"},
        {"a steps list deeper in the arguments",
         R"({"kind":"article","other":{"steps":[{"id":"a","id":"b","type":"write"}]},)"
         R"("steps":[{"id":"w","type":"write"}]})",
         R"([{"id":"w","type":"write","label":"","enabled":true,"config":{}}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The query below has no condition, so each case must start from an empty table to see
        // nothing but its own row.
        sql("DELETE FROM pipelines");
        Reply reply = call("save_pipeline", c.body);
        ASSERT_EQ(reply.status, 200) << reply.body;
        // Reads the kind too, because with `product` followed by `article` the row must be stored
        // under the last one.
        auto stored = rows("SELECT kind, steps FROM pipelines");
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0]["kind"], "article");
        EXPECT_EQ(stored[0]["steps"], c.stored);
    }

    // The last of two steps lists is the one read, repeats and all.
    sql("DELETE FROM pipelines");
    Reply refused =
        call("save_pipeline", R"({"kind":"article","steps":[{"id":"w","type":"write"}],)"
                              R"("steps":[{"id":"a","id":"b","type":"write"}]})");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json(),
              "invalid args `steps` for command `save_pipeline`: duplicate field `id`");
    // The table was emptied just before this call, so zero rows means that the readable first list
    // was not stored in place of the refused one.
    EXPECT_EQ(rows("SELECT id FROM pipelines").size(), 0u);
}

// Rows are written with plain SQL, as `save_pipeline` would refuse or repair such texts before
// they reached the table.
TEST_F(Pipelines, UnreadableStoredRowsAreSkippedForTheNextSource) {
    const int64_t site = add_site();
    sql("INSERT INTO pipelines (kind, site_id, steps) VALUES ('article', NULL, ?1)",
        {R"([{"id":"g","type":"write","label":"Global"}])"});
    // Each text fails for a different reason: no JSON at all, a missing field, a repeated field,
    // text after the array, an object instead of an array, and a field of the wrong type.
    const std::vector<std::string> unreadable = {
        "not json",
        R"([{"id":"s","label":"no type"}])",
        R"([{"id":"s","type":"write","type":"images"}])",
        R"([{"id":"s","type":"write"}] trailing)",
        R"({"id":"s","type":"write"})",
        R"([{"id":"s","type":"write","enabled":"yes"}])",
    };
    for (const std::string& text : unreadable) {
        SCOPED_TRACE(text);
        // Removes the site's row of the previous pass and leaves the global row, which is the one
        // the load has to fall back on.
        sql("DELETE FROM pipelines WHERE site_id=?1", {site});
        sql("INSERT INTO pipelines (kind, site_id, steps) VALUES ('article', ?1, ?2)",
            {site, text});
        auto loaded = load_pipeline(*db, "article", SiteId(site));
        EXPECT_EQ(loaded.source, PipelineSource::Global);
        // Stops before `steps[0]` is read if the list is empty.
        ASSERT_EQ(loaded.steps.size(), 1u);
        EXPECT_EQ(loaded.steps[0].label, "Global");
    }
    // White space around the array, repeated names inside a config and unknown members are
    // no reason to skip a row.
    sql("DELETE FROM pipelines WHERE site_id=?1", {site});
    // The row is the reverse of the list above: it looks untidy but reads, so the site must remain
    // the source.
    sql("INSERT INTO pipelines (kind, site_id, steps) VALUES ('article', ?1, ?2)",
        {site, " \n[{\"id\":\"s\",\"type\":\"write\",\"x\":1,\"x\":2,"
               "\"config\":{\"k\":1,\"k\":2}}] \t"});
    EXPECT_EQ(load_pipeline(*db, "article", SiteId(site)).source, PipelineSource::Site);
}

// Follows one row through three repairs: the switched-off write step is turned on, the second `w`
// becomes `w_2`, and the step of the unknown type `gone` is dropped. A row that reads but needs
// repair still counts as the source, here the global one.
TEST_F(Pipelines, LoadingRepairsAStoredRowWithoutNotes) {
    sql("INSERT INTO pipelines (kind, site_id, steps) VALUES ('article', NULL, ?1)",
        {R"([{"id":"w","type":"write","enabled":false},{"id":"w","type":"images"},)"
         R"({"id":"z","type":"gone"}])"});
    // `std::nullopt` stands for no site, so the lookup starts at the global row.
    auto loaded = load_pipeline(*db, "article", std::nullopt);
    EXPECT_EQ(loaded.source, PipelineSource::Global);
    EXPECT_EQ(stored_steps_text(loaded.steps),
              R"([{"id":"w","type":"write","label":"","enabled":true,"config":{}},)"
              R"({"id":"w_2","type":"images","label":"","enabled":true,"config":{}}])");
    // A site without a row of its own gets the global row.
    EXPECT_EQ(load_pipeline(*db, "article", SiteId(add_site())).source, PipelineSource::Global);
}

// The service hands out the steps without their source, wrapped in a result that must be checked
// with `ok()` before it is used.
TEST_F(Pipelines, TheStoreSeesTheStepsThroughItsPipelineService) {
    sql("INSERT INTO pipelines (kind, site_id, steps) VALUES ('rewrite', NULL, ?1)",
        {R"([{"id":"r","type":"rewrite","label":"Again"},{"id":"c","type":"clean_html","enabled":false}])"});
    StoredPipelines service;
    auto steps = service.load_pipeline(*db, "rewrite", std::nullopt);
    ASSERT_TRUE(steps.ok());
    ASSERT_EQ(steps->size(), 2u);
    // A step is shown by its label; the second step was stored without one and falls back to its
    // type.
    EXPECT_EQ((*steps)[0].display_name(), "Again");
    EXPECT_EQ((*steps)[1].display_name(), "clean_html");
    // A switched-off step that the kind does not require stays in the list with its flag off, so
    // whoever runs the steps has to look at `enabled`.
    EXPECT_FALSE((*steps)[1].enabled);
}

} // namespace
} // namespace qv::testing
