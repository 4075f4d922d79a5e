/*
 * Checks how the user and system prompts of an article are put together from the brief, the site
 * settings, the step's config and what earlier steps left in the run state. A test changes rows
 * with SQL, loads them through `run_context()`, may adjust the loaded context in memory, and then
 * calls `build_prompt_context`. The expected text is rebuilt from the same catalogue template plus
 * the sections in their fixed order. SQL on the brief has to come before the load, while the
 * article template is looked up during the build. The run state goes both ways: research and
 * analysis are read from it, and the chosen template's name is written to it.
 */
#include "generation/prompt_context.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ai/prompts.h"
#include "generation/prompt_blocks.h"
#include "pipeline/step_options.h"
#include "pipeline/templates.h"
#include "run_fixture.h"

namespace qv {
namespace {

// The rule for the fixture's keyword, "best coffee grinder", which has three words. A case that
// changes the number of words has to replace this value too.
constexpr const char* k_rule_3_words = "Use the (grammatically adapted) focus keyword maximum 4-5 "
                                       "times in body text. More = keyword stuffing = rejection";

// Closes the research section; it is expected only when there are research notes.
constexpr const char* k_research_tail =
    "\nIMPORTANT: Use the facts, tools, and technical terms from the research above. Do NOT use "
    "tools or facts not listed in the research. Every technical term mentioned must be briefly "
    "explained.";

// The caller passes the noun, because a count of 1 takes "link" and higher counts take "links".
std::string external_links(const std::string& count, const std::string& noun) {
    return "\n\nEXTERNAL LINKS FOR THIS ARTICLE: include exactly " + count + " external source " +
           noun +
           " to real, authoritative sources. This overrides any other number of external links "
           "mentioned above.";
}

// Long prompts: on a difference, show where it starts instead of both texts whole.
::testing::AssertionResult same_text(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    // When one text is the beginning of the other, this stops at the end of the shorter one, so
    // `at` never exceeds either length and both `substr` calls below stay in range.
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    // Shows up to 80 bytes of shared text before the difference: at byte 500 the excerpt covers
    // 420 to 659. The test for small values is needed because `size_t` would wrap below zero.
    const size_t from = at < 80 ? 0 : at - 80;
    return ::testing::AssertionFailure()
           << "texts differ at byte " << at << " (lengths " << actual.size() << " and "
           << expected.size() << ")\n  actual:   ..." << actual.substr(from, 240)
           << "\n  expected: ..." << expected.substr(from, 240);
}

// Pairs the loading of a real brief from the database with builders for the text expected from it.
// The expected side calls the real catalogue, intent and competitor helpers, so these tests guard
// which pieces are used and where they stand, not the wording inside those pieces.
class WritingPrompt : public testing::RunFixture {
protected:
    // The fixture's brief as a run would see it, in a fixed year.
    RunContext run_context(std::optional<RewriteRequest> rewrite = std::nullopt) {
        // A failed load is reported with EXPECT, since ASSERT cannot be used in a function that
        // returns a value. The caller then gets an empty context, so the missing input is never
        // dereferenced.
        auto input = load_brief_run_input(*db, brief, std::move(rewrite));
        EXPECT_TRUE(input.ok()) << (input.ok() ? "" : input.error());
        RunContext context = input.ok() ? make_run_context(*input) : RunContext{};
        context.year = 2031;
        return context;
    }

    // Puts the fixture's brief and site back as they were created.
    void reset() {
        // Cases in a loop share one database. A column that a case changes must be put back here,
        // or its value leaks into the next case.
        sql("UPDATE briefs SET title='Coffee grinders', focus_keyword='best coffee grinder', "
            "secondary_keywords='[\"burr\"]', brief_content='{}', article_type='informational', "
            "content_intent='informational', topic_id=NULL, template_id=NULL");
        sql("UPDATE sites SET language='en', settings='{}'");
    }

    // The catalogue template filled with the fixture brief's values, `changes` replacing some.
    static std::string filled(std::string_view template_text,
                              const std::map<std::string, std::string>& changes = {}) {
        // A vector and not a map, because the order counts: the title is filled first, so
        // placeholders inside it are met by later pairs. Values that are empty are listed on
        // purpose; without a pair the placeholder itself would remain in the text.
        std::vector<std::pair<std::string, std::string>> vars = {
            {"title", "Coffee grinders"},
            {"focus_keyword", "best coffee grinder"},
            {"keyword_frequency_rule", k_rule_3_words},
            {"secondary_keywords", "burr"},
            {"article_type", "informational"},
            {"language", "English"},
            {"target_audience", ""},
            {"angle_type", ""},
            {"angle_statement", ""},
            {"brief_content", "{}"},
            {"content_intent_instructions", intent_instructions("informational")},
            {"tone_instructions", ""},
            {"style_reference", ""},
            {"product_data", ""},
            {"current_year", "2031"},
            {"previous_year", "2030"},
        };
        // Only keys already in the list can be replaced; a key in `changes` that is not there has
        // no effect.
        for (auto& [key, value] : vars)
            if (auto it = changes.find(key); it != changes.end()) value = it->second;
        return fill_user_prompt_template(template_text, vars);
    }

    // A site-wide template picked for informational and commercial briefs.
    void add_guide_template() {
        // `reset()` does not touch this row, so a test adds it once, ahead of its loop.
        sql("INSERT INTO article_templates (name, instructions, match_intents) VALUES ('Guide', "
            "'Explain it.', '[\"informational\",\"commercial\"]')");
    }
    // The row has no fields and no word count, so the block ends with the instructions, without a
    // data list or a target length.
    static std::string guide_block(const std::string& language) {
        return "ARTICLE TEMPLATE \"Guide\" \u2014 this is the required format of this article. "
               "Follow its structure strictly. Where it conflicts with the generic structure "
               "advice above (section order, number of headings) the template wins; the language "
               "(" +
               language +
               "), tone of voice, quality and no-fabrication rules still apply in full.\nExplain "
               "it.";
    }

    // The default stands for a site that does not allow competitor sources.
    static std::string rules(const Json& site_settings = Json::object()) {
        return competitor_rule_block(site_settings);
    }
};

TEST_F(WritingPrompt, CatalogueTemplatesAreFilledWithTheBriefsValues) {
    struct Case {
        const char* name;
        std::vector<std::string> setup; // SQL run before the context is read
        std::string language;           // the catalogue pair expected
        // Placeholder values that differ from the plain brief; the rest must come out as in
        // `filled()`.
        std::map<std::string, std::string> changes;
    };
    // Brief content is parsed and written out again, so "zeta" moves from first to last. A member
    // of the wrong type gives an empty placeholder but stays in the written-out content, as with 5
    // and null in the third case. Content that is a list or does not parse becomes "{}" and does
    // not stop the run. For Swedish only the label changes: the templates come from the English
    // pair.
    const std::vector<Case> cases = {
        {"plain brief", {}, "en", {}},
        {"brief content is serialised in key order and read for three members",
         {R"(UPDATE briefs SET brief_content='{"zeta":1,"target_audience":"baristas",)"
          R"("angle_type":"how-to","angle_statement":"Grind fresh"}')"},
         "en",
         {{"target_audience", "baristas"},
          {"angle_type", "how-to"},
          {"angle_statement", "Grind fresh"},
          {"brief_content", R"({"angle_statement":"Grind fresh","angle_type":"how-to",)"
                            R"("target_audience":"baristas","zeta":1})"}}},
        {"members that are no texts give empty values",
         {R"(UPDATE briefs SET brief_content='{"target_audience":5,"angle_type":null}')"},
         "en",
         {{"brief_content", R"({"angle_type":null,"target_audience":5})"}}},
        {"brief content that is a list counts as empty",
         {"UPDATE briefs SET brief_content='[1,2]'"},
         "en",
         {}},
        {"brief content that does not parse counts as empty",
         {"UPDATE briefs SET brief_content='{oops'"},
         "en",
         {}},
        {"secondary keywords are joined and a one-word keyword allows more repeats",
         {"UPDATE briefs SET focus_keyword='grinder', "
          "secondary_keywords='[\"burr\",\"conical\",\"hand grinder\"]'"},
         "en",
         {{"focus_keyword", "grinder"},
          {"keyword_frequency_rule", "Use the (grammatically adapted) focus keyword maximum 6-8 "
                                     "times in body text. More = keyword stuffing = rejection"},
          {"secondary_keywords", "burr, conical, hand grinder"}}},
        {"a long keyword allows fewest repeats",
         {"UPDATE briefs SET focus_keyword='best burr coffee grinder', secondary_keywords='[]'"},
         "en",
         {{"focus_keyword", "best burr coffee grinder"},
          {"keyword_frequency_rule", "Use the (grammatically adapted) focus keyword maximum 2-3 "
                                     "times in body text. More = keyword stuffing = rejection"},
          {"secondary_keywords", ""}}},
        {"commercial intent and article type",
         {"UPDATE briefs SET content_intent='commercial', article_type='review'"},
         "en",
         {{"article_type", "review"},
          {"content_intent_instructions", intent_instructions("commercial")}}},
        {"tone of voice from the site settings",
         {R"(UPDATE sites SET settings='{"tone_of_voice":{"formality":"formal",)"
          R"("audience_type":"","brand_voice":"warm"}}')"},
         "en",
         {{"tone_instructions", "TONE OF VOICE:\nFormality: formal\nBrand voice: warm"}}},
        {"German site", {"UPDATE sites SET language='de'"}, "de", {{"language", "German"}}},
        {"language the catalogue lacks keeps its name with the English pair",
         {"UPDATE sites SET language='sv'"},
         "en",
         {{"language", "Swedish"}}},
    };
    // It matches both intents used below, so every case expects the same block after the filled
    // template.
    add_guide_template();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        for (const std::string& statement : c.setup) sql(statement);
        // A new state for each case, so a template name recorded by one cannot satisfy the next.
        RunState state;
        const PromptContext prompts = build_prompt_context(run_context(), state, Json::object());
        const PromptPair catalogue = prompt_templates(c.language, PageKind::Article, 0);
        const std::string head = filled(catalogue.user_prompt_template, c.changes);
        // The template block names the language by its label, not its code, so the German and
        // Swedish cases change this text as well as the placeholder.
        const std::string language =
            c.changes.count("language") ? c.changes.at("language") : "English";
        // `rules()` is called without settings even for the case with a tone of voice: that
        // setting must not alter the competitor rules.
        EXPECT_TRUE(
            same_text(prompts.user, head + "\n\n" + guide_block(language) + "\n\n" + rules()));
        // For an article the catalogue's system prompt comes through untouched; brief values and
        // tone go into the user prompt only.
        EXPECT_TRUE(same_text(prompts.system, catalogue.system_prompt));
        EXPECT_TRUE(state.owner_material.empty());
        EXPECT_TRUE(state.used_rule_ids.empty());
    }
}

TEST_F(WritingPrompt, PlaceholdersBroughtInByEarlierValuesAreFilledToo) {
    // The title is filled before the language and the year, so both placeholders it brings along
    // are still replaced. If the title came after them, the braces would end up in the prompt.
    sql("UPDATE briefs SET title='Grinders in {language} for {current_year}'");
    RunState state;
    const PromptContext prompts = build_prompt_context(run_context(), state, Json::object());
    EXPECT_NE(prompts.user.find("Grinders in English for 2031"), std::string::npos);
    EXPECT_EQ(prompts.user.find("{language}"), std::string::npos);
}

// The order guarded here is: filled template, external links, article template, competitor rules,
// research, competitor analysis. A section without data leaves no heading or blank lines behind.
TEST_F(WritingPrompt, SectionsFollowTheFilledTemplateInTheirOrder) {
    const Json analysis = {{"avg_word_count", 1850},
                           {"common_topics", {"burr types", "price"}},
                           {"content_gaps", Json::array()},
                           {"recommended_headings", {"How to \"choose\""}}};
    // Lists are printed as JSON, which is why the quotes in the heading are escaped and the empty
    // list shows as []. The analysis has no member for the minimum length, so null is printed
    // there.
    const std::string analysis_text =
        "\n\nCOMPETITIVE ANALYSIS:\nThe top 3 Google results for \"best coffee grinder\" average "
        "1850 words.\nCommon topics they cover: [\"burr types\",\"price\"]\nContent gaps (topics "
        "they miss): []\nSuggested headings: [\"How to \\\"choose\\\"\"]\nYour article must be at "
        "least null words, cover the gaps and be clearly better than the competition.";
    add_guide_template();
    const std::string howto = "\n\n" + guide_block("English");
    const Json allow_competitors = {{"allow_competitor_sources", true}};

    struct Case {
        const char* name;
        // Runs after the brief is loaded and only touches the copies in memory, so these cases
        // need no `reset()` between them.
        std::function<void(RunContext&, RunState&)> change;
        // Gets both heads, because the catalogue is asked for a different template once external
        // references are set; a case uses the one that fits its count.
        std::function<std::string(const std::string& head0, const std::string& head2)> expected;
        // Whether the build must record "Guide" in the state's variables. When false, the
        // variables must stay empty.
        bool template_variable = true;
    };
    // Research and analysis treat a lack of data differently. Empty research notes drop the whole
    // section, while an analysis that is no object still gets its section, with null for every
    // member. With the database pointer cleared, the brief is already loaded, so only the template
    // block is lost and the prompt is still built.
    const std::vector<Case> cases = {
        {"nothing extra", [](RunContext&, RunState&) {},
         [&](const std::string& h, const std::string&) { return h + howto + "\n\n" + rules(); }},
        {"research notes",
         [](RunContext&, RunState& s) {
             s.research = ResearchFindings{"FACTS: 58 mm burrs", {}, {}};
         },
         [&](const std::string& h, const std::string&) {
             return h + howto + "\n\n" + rules() + "\n\n\n\nFACTS: 58 mm burrs" + k_research_tail;
         }},
        {"empty research notes", [](RunContext&, RunState& s) { s.research = ResearchFindings{}; },
         [&](const std::string& h, const std::string&) { return h + howto + "\n\n" + rules(); }},
        {"competitor analysis with a missing member",
         [&](RunContext&, RunState& s) { s.competitor_analysis = analysis; },
         [&](const std::string& h, const std::string&) {
             return h + howto + "\n\n" + rules() + analysis_text;
         }},
        {"competitor analysis that is no object",
         [&](RunContext&, RunState& s) { s.competitor_analysis = Json::array({1}); },
         [&](const std::string& h, const std::string&) {
             return h + howto + "\n\n" + rules() +
                    "\n\nCOMPETITIVE ANALYSIS:\nThe top 3 Google results for \"best coffee "
                    "grinder\" average null words.\nCommon topics they cover: null\nContent gaps "
                    "(topics they miss): null\nSuggested headings: null\nYour article must be at "
                    "least null words, cover the gaps and be clearly better than the competition.";
         }},
        {"research before competitor analysis",
         [&](RunContext&, RunState& s) {
             s.research = ResearchFindings{"FACTS", {}, {}};
             s.competitor_analysis = analysis;
         },
         [&](const std::string& h, const std::string&) {
             return h + howto + "\n\n" + rules() + "\n\n\n\nFACTS" + k_research_tail +
                    analysis_text;
         }},
        {"one external reference",
         [](RunContext& c, RunState&) { c.input.max_external_references = 1; },
         [&](const std::string&, const std::string& h) {
             return h + external_links("1", "link") + howto + "\n\n" + rules();
         }},
        {"three external references",
         [](RunContext& c, RunState&) { c.input.max_external_references = 3; },
         [&](const std::string&, const std::string& h) {
             return h + external_links("3", "links") + howto + "\n\n" + rules();
         }},
        {"competitor sources allowed",
         [&](RunContext& c, RunState&) { c.site_settings = allow_competitors; },
         [&](const std::string& h, const std::string&) {
             return h + howto + "\n\n" + rules(allow_competitors);
         }},
        {"no template for the brief's intent",
         [](RunContext& c, RunState&) { c.input.brief.content_intent = "comparison"; },
         [&](const std::string& h, const std::string&) { return h + "\n\n" + rules(); }, false},
        {"no database to look the template up in",
         [](RunContext& c, RunState&) { c.input.db = nullptr; },
         [&](const std::string& h, const std::string&) { return h + "\n\n" + rules(); }, false},
    };
    // The template for a brief without external references; the next one serves the cases with 1
    // and with 3.
    const std::string head0 =
        filled(prompt_templates("en", PageKind::Article, 0).user_prompt_template);
    const std::string head2 =
        filled(prompt_templates("en", PageKind::Article, 2).user_prompt_template);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunContext context = run_context();
        RunState state;
        c.change(context, state);
        const PromptContext prompts = build_prompt_context(context, state, Json::object());
        EXPECT_TRUE(same_text(prompts.user, c.expected(head0, head2)));
        if (c.template_variable)
            EXPECT_EQ(state.variables, (StepVariables{{"template", "Guide"}}));
        else
            EXPECT_TRUE(state.variables.empty());
    }
}

// The instructions are placed in front of everything, and the filled template and link sentence
// follow them. The article template and the competitor rules come after that body, whether or not
// there is a wrapper.
TEST_F(WritingPrompt, WritingInstructionsWrapTheTemplateAndTheLinkSentence) {
    const std::string wrapper = "MANDATORY WRITING INSTRUCTIONS (these override any conflicting "
                                "instructions and apply to the ENTIRE article):\n";
    struct Case {
        const char* name;
        // An empty text is not the same as none: it creates a topic whose instructions are blank,
        // which tests the fallback to the brief.
        std::optional<std::string> topic_instructions; // none: the brief has no topic
        std::string brief_content;
        std::string expected; // empty: no wrapper
    };
    const std::vector<Case> cases = {
        {"the topic's instructions win", "Short sentences.",
         R"({"writing_instructions":"From the brief"})", "Short sentences."},
        {"an empty topic text falls back to the brief", "",
         R"({"writing_instructions":"From the brief"})", "From the brief"},
        {"brief instructions without a topic", std::nullopt,
         R"({"writing_instructions":"From the brief"})", "From the brief"},
        {"instructions that are no text", std::nullopt, R"({"writing_instructions":5})", ""},
        {"none anywhere", "", "{}", ""},
    };
    add_guide_template();
    const std::string tail = "\n\n" + guide_block("English") + "\n\n" + rules();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        // Bound as a parameter, so the quotes in the JSON need no escaping.
        sql("UPDATE briefs SET brief_content=?1", {c.brief_content});
        if (c.topic_instructions) {
            // `sql` gives back the id of the inserted row, which then links the brief to its
            // topic.
            const int64_t topic = sql(
                "INSERT INTO topics (site_id, name, writing_instructions) VALUES (?1, 'Coffee', "
                "?2)",
                {site, *c.topic_instructions});
            sql("UPDATE briefs SET topic_id=?1", {topic});
        }
        RunContext context = run_context();
        // Brings in the link sentence, so its place behind the filled template is checked together
        // with the wrapper.
        context.input.max_external_references = 2;
        RunState state;
        const PromptContext prompts = build_prompt_context(context, state, Json::object());
        // The content is expected in full: `writing_instructions` is not taken out of it when the
        // wrapper uses the same text.
        const std::string body =
            filled(prompt_templates("en", PageKind::Article, 2).user_prompt_template,
                   {{"brief_content", json_dump(Json::parse(c.brief_content))}}) +
            external_links("2", "links");
        const std::string expected_start =
            c.expected.empty() ? body : wrapper + c.expected + "\n\n" + body;
        EXPECT_TRUE(same_text(prompts.user, expected_start + tail));
    }
}

// The base is the override or else the catalogue's prompt; the site's instructions follow, then
// the step's. Both additions also apply on top of an override.
TEST_F(WritingPrompt, SystemPromptTakesTheOverrideAndTheExtraInstructions) {
    struct Case {
        const char* name;
        Json config;
        Json site_settings;
        std::string expected; // "@" stands for the catalogue's system prompt
    };
    // An override of only white space counts as absent, but one with any text is used untouched,
    // with its outer spaces, line break and unfilled placeholder. Values of the wrong type are
    // ignored, and null in place of the whole config or settings works like an empty object.
    const std::vector<Case> cases = {
        {"catalogue prompt", Json::object(), Json::object(), "@"},
        {"config that is no object", Json(), Json(), "@"},
        {"blank override", {{"system_override", " \n\t"}}, Json::object(), "@"},
        {"override that is no text", {{"system_override", 5}}, Json::object(), "@"},
        {"override kept as written",
         {{"system_override", " Own {keyword_frequency_rule}\n"}},
         Json::object(),
         " Own {keyword_frequency_rule}\n"},
        {"step instructions",
         {{"extra_instructions", "Step extra"}},
         Json::object(),
         "@\n\nADDITIONAL INSTRUCTIONS FOR THIS STEP:\nStep extra"},
        {"empty step instructions", {{"extra_instructions", ""}}, Json::object(), "@"},
        {"site instructions",
         Json::object(),
         {{"writing_prompts", {{"extra_instructions", "Site extra"}}}},
         "@\n\nADDITIONAL SITE-SPECIFIC INSTRUCTIONS:\nSite extra"},
        {"site instructions that are no text",
         Json::object(),
         {{"writing_prompts", {{"extra_instructions", true}}}},
         "@"},
        {"override, site and step instructions",
         {{"system_override", "Own"}, {"extra_instructions", "Step extra"}},
         {{"writing_prompts", {{"extra_instructions", "Site extra"}}}},
         "Own\n\nADDITIONAL SITE-SPECIFIC INSTRUCTIONS:\nSite extra\n\nADDITIONAL INSTRUCTIONS "
         "FOR THIS STEP:\nStep extra"},
    };
    const std::string catalogue = prompt_templates("en", PageKind::Article, 0).system_prompt;
    // With an empty catalogue prompt the "@" cases would compare nothing with nothing and pass.
    ASSERT_FALSE(catalogue.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunContext context = run_context();
        context.site_settings = c.site_settings;
        RunState state;
        const PromptContext prompts = build_prompt_context(context, state, c.config);
        // "@\n\nADDITIONAL..." becomes the catalogue's prompt followed by everything after the
        // sign. A text that starts otherwise, such as " Own", is compared as it stands.
        const std::string expected =
            c.expected.substr(0, 1) == "@" ? catalogue + c.expected.substr(1) : c.expected;
        EXPECT_TRUE(same_text(prompts.system, expected));
        // The extra instructions belong to the system prompt alone; finding them here would mean
        // the model gets them twice.
        EXPECT_EQ(prompts.user.find("Step extra"), std::string::npos);
        EXPECT_EQ(prompts.user.find("Site extra"), std::string::npos);
    }
}

TEST_F(WritingPrompt, ProductBriefUsesTheProductPairWithoutTemplateOrIntent) {
    add_guide_template(); // would match the brief's intent, but product pages take none
    sql("UPDATE briefs SET article_type='product'");
    sql(R"(UPDATE sites SET settings='{"tone_of_voice":{"writing_style":"plain"}}')");
    RunContext context = run_context();
    // The flag follows from the article type set above. Without it the article pair would be used
    // and the comparisons below would be meaningless, so the test stops here.
    ASSERT_TRUE(context.product_brief);
    RunState state;
    const PromptContext prompts = build_prompt_context(context, state, Json::object());

    const PromptPair catalogue = prompt_templates("en", PageKind::Product, 0);
    // Makes sure there is a placeholder to fill; otherwise the next check would hold even if the
    // system prompt were never filled.
    ASSERT_NE(catalogue.system_prompt.find("{keyword_frequency_rule}"), std::string::npos);
    EXPECT_EQ(prompts.system,
              fill_user_prompt_template(catalogue.system_prompt,
                                        {{"keyword_frequency_rule", k_rule_3_words}}));
    // The intent is still "informational" in the brief, yet its instructions must be empty for a
    // product. The tone of voice does apply.
    const std::string head =
        filled(catalogue.user_prompt_template,
               {{"article_type", "product"},
                {"content_intent_instructions", ""},
                {"tone_instructions", "TONE OF VOICE:\nWriting style: plain"}});
    // The competitor rules follow the head directly, which shows that the matching site-wide
    // template was passed over.
    EXPECT_TRUE(same_text(prompts.user, head + "\n\n" + rules(context.site_settings)));
    EXPECT_TRUE(state.variables.empty());

    // An override is taken as written, placeholder and all.
    const PromptContext overridden =
        build_prompt_context(context, state, {{"system_override", "{keyword_frequency_rule}"}});
    EXPECT_EQ(overridden.system, "{keyword_frequency_rule}");
}

// Covers a template linked by id, with data of its own, and a change of template between two
// builds that share one run state.
TEST_F(WritingPrompt, TheBriefsOwnTemplateCarriesItsDataAndIsChosenAnewEachTime) {
    // The spaces and line break around the instructions must be trimmed in the prompt. The fields
    // cover three cases: one with a label, one with only a key, and one whose value in the brief
    // is blank.
    const int64_t own = sql(
        "INSERT INTO article_templates (site_id, name, instructions, fields) VALUES (?1, 'Grinder "
        "test', '  Test three grinders.\n', "
        "'[{\"key\":\"count\",\"label\":\"Grinders tested\"},{\"key\":\"winner\"},"
        "{\"key\":\"blank\"}]')",
        {site});
    sql(R"(UPDATE briefs SET template_id=?1, brief_content='{"template_data":)"
        R"({"count":"3","winner":"Comandante","blank":" "}}')",
        {own});
    // "count" is shown under its label, "winner" under its key for lack of one, and "blank" is
    // dropped because its value is only a space.
    const std::string own_block =
        "ARTICLE TEMPLATE \"Grinder test\" \u2014 this is the required format of this article. "
        "Follow its structure strictly. Where it conflicts with the generic structure advice "
        "above (section order, number of headings) the template wins; the language (English), "
        "tone of voice, quality and no-fabrication rules still apply in full.\nTest three "
        "grinders.\nTEMPLATE DATA (use these facts exactly as given):\n- Grinders tested: 3\n- "
        "winner: Comandante";

    // Shared by all three builds on purpose: a template remembered from the first would show up in
    // the last.
    RunState state;
    const PromptContext written = build_prompt_context(run_context(), state, Json::object());
    const std::string tail = "\n\n" + own_block + "\n\n" + rules();
    // Without this stop, a prompt shorter than the tail would make the subtraction wrap around and
    // `substr` throw.
    ASSERT_GE(written.user.size(), tail.size());
    EXPECT_TRUE(same_text(written.user.substr(written.user.size() - tail.size()), tail));
    EXPECT_EQ(state.variables.at("template"), "Grinder test");

    // A rewrite in the same run builds the same prompts, with the template as it is now.
    const PromptContext rewritten_same = build_prompt_context(
        run_context(RewriteRequest{"Fix it", "<p>old</p>"}), state, Json::object());
    // The first prompt was built without a rewrite request, so equality also shows that the
    // feedback and the old article do not enter these prompts.
    EXPECT_TRUE(same_text(rewritten_same.user, written.user));
    EXPECT_EQ(rewritten_same.system, written.system);

    // Has a word count but no fields, so the prompt must gain a target length and lose the data
    // list, although the brief still holds the data.
    const int64_t other = sql("INSERT INTO article_templates (name, instructions, word_count) "
                              "VALUES ('Short', 'Keep it short.', 600)");
    sql("UPDATE briefs SET template_id=?1", {other});
    const PromptContext rewritten = build_prompt_context(
        run_context(RewriteRequest{"Fix it", "<p>old</p>"}), state, Json::object());
    // The length sentence ends with its own line break, and the usual blank line between sections
    // follows, hence three in a row before the rules.
    const std::string short_tail =
        "the language (English), tone of voice, quality and no-fabrication rules still apply in "
        "full.\nKeep it short.\n\nTARGET LENGTH: about 600 words. This replaces any default "
        "minimum word count.\n\n\n" +
        rules();
    ASSERT_GE(rewritten.user.size(), short_tail.size());
    EXPECT_TRUE(
        same_text(rewritten.user.substr(rewritten.user.size() - short_tail.size()), short_tail));
    // The tail alone would not reveal an old block left further up, so the whole prompt is
    // searched for the former name.
    EXPECT_EQ(rewritten.user.find("Grinder test"), std::string::npos);
    // The name is overwritten, not kept from the first build, so the state names the template that
    // the latest prompt used.
    EXPECT_EQ(state.variables.at("template"), "Short");
}

} // namespace
} // namespace qv
