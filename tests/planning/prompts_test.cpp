// The topic planning prompts: placeholder filling, the intent texts, and the prompt pairs of
// the autofill, expansion, site ideas, topic suggestions and cluster plans.

#include "planning/cluster_prompts.h"
#include "planning/topic_prompts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace qv {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A clock in a year no template or fixture names, so a year in a prompt can only come from it.
ManualClock clock_in_2031() {
    using namespace std::chrono;
    return ManualClock(sys_days{year{2031} / June / 10} + hours{23});
}

TopicContext coffee_topic() {
    TopicContext context;
    context.name = "Koffie";
    context.description = "Alles over koffie thuis";
    context.min_articles = 5;
    context.max_articles = 8;
    context.language = "nl";
    context.country = "nl";
    return context;
}

std::vector<std::string> all_prompt_texts(const TopicContext& context, const Clock& clock) {
    std::vector<std::string> texts;
    auto add = [&](const PromptPair& pair) {
        texts.push_back(pair.system_prompt);
        texts.push_back(pair.user_prompt_template);
    };
    add(autofill_topic_prompt(context.name, context.language, "Site", "site.example"));
    add(expansion_prompt(context, 4, {"Oude titel"}, {"oud keyword"}, clock));
    SiteIdeasContext site;
    site.domain = "site.example";
    site.category_entries = {{"Koffie", "koffie", "Over koffie", {"Bonen"}, 1, 3}};
    site.keywords_in_use = "\n\nIN USE";
    site.article_budget = 20;
    add(site_ideas_prompt(context.language, "be", site, clock));
    add(topic_suggestions_prompt(context, clock));
    texts.push_back(cluster_system_prompt(context, clock));
    texts.push_back(cluster_plan_prompt(context));
    add(cluster_batch_prompts(context, 1, 19, {}, clock));
    add(cluster_batch_prompts(context, 2, 20, {"a", "b"}, clock));
    std::vector<Suggestion> suggestions(2);
    add(approved_plan_prompts(context, suggestions, PlanChunk::First, clock));
    add(approved_plan_prompts(context, suggestions, PlanChunk::Later, clock));
    return texts;
}

// ---------------------------------------------------------------------------------------------
// Shared pieces

TEST(FillPromptPlaceholders, ReplacesKnownNamesAndLeavesEverythingElseAsWritten) {
    struct Row {
        const char* name;
        std::string text;
        PlaceholderValues values;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"between other text",
         "Write {{COUNT}} articles.",
         {{"COUNT", "12"}},
         "Write 12 articles."},
        {"every placeholder", "{{A}}/{{B}}/{{C}}", {{"A", "1"}, {"B", "2"}, {"C", "3"}}, "1/2/3"},
        {"repeated", "{{YEAR}} and {{YEAR}}", {{"YEAR", "2031"}}, "2031 and 2031"},
        {"unknown name", "Keep {{UNKNOWN}} here", {{"KNOWN", "x"}}, "Keep {{UNKNOWN}} here"},
        {"letter case counts", "{{lang}}", {{"LANG", "Dutch"}}, "{{lang}}"},
        {"opening mark without closing mark",
         "Half {{COUNT here",
         {{"COUNT", "1"}},
         "Half {{COUNT here"},
        {"closing mark alone", "a }} b", {{"A", "1"}}, "a }} b"},
        {"unknown before known", "{{A {{B}}", {{"B", "2"}}, "{{A 2"},
        {"value holding a placeholder is not filled again",
         "[{{A}}]",
         {{"A", "{{B}}"}, {"B", "no"}},
         "[{{B}}]"},
        {"value holding its own placeholder", "{{A}}", {{"A", "{{A}}"}}, "{{A}}"},
        {"first pair wins", "{{A}}", {{"A", "first"}, {"A", "second"}}, "first"},
        {"empty value", "x{{A}}y", {{"A", ""}}, "xy"},
        {"no placeholders", "plain text", {{"A", "1"}}, "plain text"},
        {"empty template", "", {{"A", "1"}}, ""},
        {"multibyte text around marks", "İstanbul {{A}} ıİ", {{"A", "ÇAY"}}, "İstanbul ÇAY ıİ"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(fill_prompt_placeholders(row.text, row.values), row.expected);
    }
}

TEST(IntentTexts, OnlyTheExactWordMoneyGivesTheMoneyTexts) {
    const std::string traffic_line =
        "CONTENT INTENT DISTRIBUTION: 70% informational, 20% commercial, 10% comparison. "
        "Commercial and comparison articles are written informatively but aimed at purchase "
        "decisions.";
    const std::string money_line =
        "CONTENT INTENT DISTRIBUTION (MONEY TOPIC): 40% informational, 35% commercial, 15% "
        "commercial_hard (bottom-funnel: for products \"buy/price/cheap\", for services "
        "\"cost/rate/quote/hire\", for information \"find a specialist/treatment cost\"), 10% "
        "comparison. Commercial_hard articles are for readers ready to take action — adapt the "
        "keywords to the niche.";
    EXPECT_EQ(intent_line("money"), money_line);
    for (const char* other : {"traffic", "Money", "MONEY", "", " money", "money "}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(intent_line(other), traffic_line);
        EXPECT_EQ(intent_block_text(other), intent_block_text("traffic"));
        EXPECT_FALSE(is_money_topic(other));
    }
    EXPECT_TRUE(is_money_topic("money"));
}

TEST(IntentTexts, TheBlocksCarryTheirHeadingsSharesAndBounds) {
    const std::string traffic = intent_block_text("traffic");
    EXPECT_THAT(traffic, StartsWith("CONTENT INTENT DISTRIBUTION — TRAFFIC TOPIC (this topic is "
                                    "aimed at authority and organic traffic):\n"));
    for (const char* text :
         {"DISTRIBUTION EXAMPLE (with 10 cluster articles): 7 informational, 2 commercial, 1 "
          "comparison.",
          "For smaller clusters (5-6 articles): minimum 1 commercial and 1 comparison.",
          "For larger clusters (15+): keep the ratio as close to 70/20/10 as possible.",
          "\"informational\" — 70%", "\"commercial\" — 20%", "\"comparison\" — 10%",
          "\nKEYWORD LANGUAGE:"})
        EXPECT_THAT(traffic, HasSubstr(text));
    EXPECT_THAT(traffic, Not(HasSubstr("commercial_hard")));

    const std::string money = intent_block_text("money");
    EXPECT_THAT(money, StartsWith("CONTENT INTENT DISTRIBUTION — MONEY TOPIC (this topic is aimed "
                                  "at conversion and revenue):\n"));
    for (const char* text :
         {"DISTRIBUTION EXAMPLE (with 10 cluster articles): 4 informational, 3-4 commercial, 1-2 "
          "commercial_hard, 1 comparison.",
          "For smaller clusters (5-6 articles): minimum 2 commercial, 1 commercial_hard, 1 "
          "comparison.",
          "For larger clusters (15+): keep the ratio as close to 40/35/15/10 as possible.",
          "Decide which type best fits this specific topic.",
          "\nCOMMERCIAL_HARD — HOW TO WRITE THEM (ADAPT TO THE NICHE):\n",
          "\"informational\" — 40%", "\"commercial\" — 35%", "\"commercial_hard\" — 15%",
          "\"comparison\" — 10%", "\nKEYWORD LANGUAGE:"})
        EXPECT_THAT(money, HasSubstr(text));
}

TEST(PlanningLanguageName, UnknownCodesAndOtherLetterCasesAreDutch) {
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"nl", "Dutch"}, {"en", "English"}, {"ga", "Irish"}, {"is", "Icelandic"}, {"NL", "Dutch"},
        {"En", "Dutch"}, {"xx", "Dutch"},   {"", "Dutch"},   {"eng", "Dutch"}};
    for (const auto& [code, name] : rows) {
        SCOPED_TRACE(code);
        EXPECT_EQ(planning_language_name(code), name);
    }
}

TEST(PlanningYear, IsTheUtcYearOfTheClockAndNeverBefore1970) {
    using namespace std::chrono;
    EXPECT_EQ(planning_year(clock_in_2031()), 2031);
    // 23:30 UTC on 31 December is already the next year east of UTC, but not here.
    EXPECT_EQ(planning_year(
                  ManualClock(sys_days{year{2030} / December / 31} + minutes{23 * 60 + 30}, 3600)),
              2030);
    EXPECT_EQ(planning_year(ManualClock(TimePoint(-hours{24 * 400}))), 1970);
}

TEST(PlanningPrompts, EveryTemplatePlaceholderIsFilled) {
    const ManualClock clock = clock_in_2031();
    TopicContext context = coffee_topic();
    context.keywords = {"koffie zetten"};
    context.cluster_ideas = {"Koffie malen"};
    context.search_intents = {"practical"};
    context.writing_instructions = "Schrijf kort.";
    context.exclusion_block = "\n\nEXCLUDED";
    for (const char* language : {"nl", "en"}) {
        context.language = language;
        for (const char* intent : {"traffic", "money"}) {
            context.strategic_intent = intent;
            for (const std::string& text : all_prompt_texts(context, clock)) {
                EXPECT_THAT(text, Not(HasSubstr("{{"))) << text.substr(0, 120);
                EXPECT_FALSE(text.empty());
            }
        }
    }
}

TEST(PlanningPrompts, EachPromptNamesTheSiteLanguageAndTheClockYear) {
    const ManualClock clock = clock_in_2031();
    TopicContext context = coffee_topic();
    context.language = "fr";
    EXPECT_THAT(expansion_prompt(context, 3, {}, {}, clock).system_prompt,
                HasSubstr("The website language is French.\n\nCRITICAL LANGUAGE RULE"));
    EXPECT_THAT(cluster_system_prompt(context, clock),
                StartsWith("You are an SEO content strategist specializing in creating topic "
                           "cluster plans for French-language websites."));
    EXPECT_THAT(topic_suggestions_prompt(context, clock).system_prompt,
                StartsWith("You are an SEO content strategist specializing in coming up with "
                           "article ideas for French-language websites."));
    EXPECT_THAT(site_ideas_prompt("fr", "", {}, clock).system_prompt,
                HasSubstr("The current year is 2031. The website language is French."));
    for (const std::string& text :
         {expansion_prompt(context, 3, {}, {}, clock).system_prompt,
          cluster_system_prompt(context, clock),
          cluster_batch_prompts(context, 2, 5, {}, clock).system_prompt,
          approved_plan_prompts(context, {}, PlanChunk::First, clock).system_prompt,
          approved_plan_prompts(context, {}, PlanChunk::Later, clock).system_prompt})
        EXPECT_THAT(text, HasSubstr("\"Best X vs Y in 2031\""));
}

// ---------------------------------------------------------------------------------------------
// Autofill

TEST(AutofillTopicPrompt, AsksForTheFourMembersInTheSiteLanguage) {
    const PromptPair prompts = autofill_topic_prompt("Koffie", "de", "Kaffeehaus", "kaffee.de");
    EXPECT_EQ(prompts.system_prompt,
              "You are an SEO content strategist. Generate a topic plan based on a topic name for "
              "a German-language website. CRITICAL LANGUAGE RULE: ALL output (description, "
              "keywords, cluster_ideas) MUST be written in German. Do NOT use any other language "
              "for content fields. Respond ONLY in JSON.");
    const std::string& user = prompts.user_prompt_template;
    EXPECT_THAT(user, StartsWith("Topic name: \"Koffie\"\nWebsite: Kaffeehaus (kaffee.de)\nOutput "
                                 "language: German\n\nGenerate a JSON object with:\n1. "));
    for (const char* text :
         {"A thorough description (2-3 sentences, in German) of this topic and what the cluster "
          "should cover\n2. ",
          "Array of 10-15 relevant keywords in German (focus keywords that are real search "
          "queries)\n3. ",
          "Array of 8-12 cluster article ideas in German (short titles/subjects, each worth its "
          "own article). Mix of informational, commercial and comparison articles.\n4. ",
          "\"cluster_size\"", "\"min\"", "\"max\"",
          "estimated number of articles needed to cover this topic fully\n\n"})
        EXPECT_THAT(user, HasSubstr(text));
    EXPECT_THAT(user, EndsWith("\n\nALL text MUST be in German. Keywords must be grammatically "
                               "correct in German and have search-volume potential."));
    EXPECT_THAT(autofill_topic_prompt("x", "NL", "", "").system_prompt,
                HasSubstr("for a Dutch-language website."));
}

// ---------------------------------------------------------------------------------------------
// Expansion

TEST(ExpansionPrompt, ListsWhatExistsThenTheExclusionBlockBeforeTheTask) {
    const ManualClock clock = clock_in_2031();
    TopicContext context = coffee_topic();
    context.exclusion_block = "\n\nBELANGRIJK - in use";
    const PromptPair prompts = expansion_prompt(context, 7, {"Koffie zetten", "Bonen malen"},
                                                {"koffie zetten", "bonen malen"}, clock);
    const std::string& system = prompts.system_prompt;
    EXPECT_THAT(system, StartsWith("You are an SEO content strategist. Your task is to expand an "
                                   "EXISTING topic cluster with 7 NEW articles that have NO "
                                   "overlap with what already exists. The website language is "
                                   "Dutch."));
    EXPECT_THAT(system, HasSubstr("The current year is 2031. NEVER use Title Case."));
    EXPECT_THAT(system,
                HasSubstr("=== EXISTING ARTICLES (these subjects are ALREADY covered — do NOT "
                          "cover them again) ===\n- Koffie zetten\n- Bonen malen\n\n=== EXISTING "
                          "FOCUS KEYWORDS (these keywords are ALREADY in use — do NOT reuse) "
                          "===\nkoffie zetten, bonen malen\n\n\nBELANGRIJK - in use\n\n=== TASK "
                          "===\nGenerate exactly 7 NEW cluster articles that:\n1. "));
    EXPECT_THAT(system, HasSubstr("\"[PROBLEM] + [CONCRETE NUMBER as consequence] + "
                                  "[PROMISE/SOLUTION]\""));
    EXPECT_THAT(system, HasSubstr("FOCUS KEYWORD GRAMMAR (CRITICAL): the focus keyword MUST be "
                                  "grammatically correct Dutch"));
    const size_t answer = system.find("\nRespond in JSON: {\"cluster_articles\": [");
    ASSERT_NE(answer, std::string::npos);
    EXPECT_EQ(system.find('\n', answer + 1), std::string::npos) << "the answer shape is one line";
    EXPECT_THAT(system.substr(answer), HasSubstr("\"informational|commercial|commercial_hard|"
                                                 "comparison\""));
}

TEST(ExpansionPrompt, ATopicWithoutBriefsKeepsTheSectionHeadings) {
    const PromptPair prompts = expansion_prompt(coffee_topic(), 3, {}, {}, clock_in_2031());
    EXPECT_THAT(prompts.system_prompt,
                HasSubstr("do NOT cover them again) ===\n\n\n=== EXISTING FOCUS KEYWORDS (these "
                          "keywords are ALREADY in use — do NOT reuse) ===\n\n\n\n=== TASK ===\n"));
}

TEST(ExpansionPrompt, TheIntentLineFollowsTheStrategicIntent) {
    TopicContext context = coffee_topic();
    const std::vector<std::pair<const char*, std::string_view>> rows = {
        {"money", intent_line("money")},
        {"Money", intent_line("traffic")},
        {"", intent_line("traffic")},
        {"traffic", intent_line("traffic")}};
    for (const auto& [intent, line] : rows) {
        SCOPED_TRACE(intent);
        context.strategic_intent = intent;
        const std::string system =
            expansion_prompt(context, 3, {}, {}, clock_in_2031()).system_prompt;
        EXPECT_THAT(system, HasSubstr("\n\n" + std::string(line) + "\n\n"));
    }
}

TEST(ExpansionPrompt, UserPromptNamesTopicCountLanguageDescriptionAndInstructions) {
    TopicContext context = coffee_topic();
    EXPECT_EQ(expansion_prompt(context, 12, {}, {}).user_prompt_template,
              "Expand the topic cluster \"Koffie\" with 12 new articles.\nOutput language: "
              "Dutch\n\nTopic description: Alles over koffie thuis");
    context.description = " \t\u00a0\n";
    context.writing_instructions = "Schrijf voor beginners.";
    EXPECT_EQ(expansion_prompt(context, 3, {}, {}).user_prompt_template,
              "Expand the topic cluster \"Koffie\" with 3 new articles.\nOutput language: "
              "Dutch\n\nTopic description: No description.\n\nWRITING INSTRUCTIONS: Schrijf voor "
              "beginners.");
}

// ---------------------------------------------------------------------------------------------
// Site ideas

SiteIdeasContext two_categories() {
    SiteIdeasContext site;
    site.domain = "koffie.example";
    site.category_entries = {
        {"Koffie", "koffie", "Alles rond koffie", {"Bonen kiezen", "Espresso zetten"}, 2, 9},
        {"Thee", "thee", "", {"Groene thee"}, 1, 4},
    };
    site.keywords_in_use = "\n\nBELANGRIJK - in use";
    site.brief_total = 13;
    site.article_target = 50;
    site.article_budget = 37;
    return site;
}

TEST(SiteIdeasPrompt, UserPromptShowsTheSiteCategoriesForbiddenTopicsAndBudget) {
    const PromptPair prompts = site_ideas_prompt("nl", "", two_categories(), clock_in_2031());
    EXPECT_EQ(prompts.user_prompt_template,
              "Website: koffie.example\n"
              "Language: nl\n"
              "Total posts target: 50\n"
              "Articles already generated: 13\n"
              "Remaining article budget: 37\n"
              "\n"
              "Categories with current state:\n"
              "- \"Koffie\" (slug: koffie): 2 topics, 9 articles. Existing topics: Bonen kiezen, "
              "Espresso zetten\n"
              "  Description: Alles rond koffie\n"
              "- \"Thee\" (slug: thee): 1 topics, 4 articles. Existing topics: Groene thee\n"
              "\n"
              "FORBIDDEN - THESE TOPICS ALREADY EXIST (do NOT suggest anything that covers the "
              "same subject, even with different wording):\n"
              "1. Bonen kiezen\n"
              "2. Espresso zetten\n"
              "3. Groene thee\n"
              "\n"
              "Any suggestion that overlaps with the above list will be rejected. Example: when "
              "\"Koffiebonen bewaren\" exists, do NOT suggest \"Koffiebonen vers houden\" or \"Hoe "
              "bewaar je koffiebonen het best\".\n"
              "\n"
              "\n"
              "\n"
              "BELANGRIJK - in use\n"
              "\n"
              "Generate approximately 5 topic suggestions distributed across ALL categories. "
              "Every category must get at least 1 topic. Categories with fewer existing topics "
              "should get more new topics.\n"
              "\n"
              "Total estimated articles across all topics should be approximately 37. Remember: "
              "each topic's cluster size depends on the breadth of the subject — broad topics "
              "need more articles, narrow topics fewer.");
}

TEST(SiteIdeasPrompt, CategoriesWithoutTopicsGetNoForbiddenBlock) {
    SiteIdeasContext site;
    site.category_entries = {{"Koffie", "koffie", "", {}, 0, 0}, {"Thee", "thee", "", {}, 0, 0}};
    site.article_budget = 10;
    const std::string user =
        site_ideas_prompt("nl", "", site, clock_in_2031()).user_prompt_template;
    EXPECT_THAT(user, HasSubstr("Categories with current state:\n"
                                "- \"Koffie\" (slug: koffie): 0 topics, 0 articles. Existing "
                                "topics: none yet\n"
                                "- \"Thee\" (slug: thee): 0 topics, 0 articles. Existing topics: "
                                "none yet\n\n\n\n\nGenerate approximately 2 topic suggestions"));
    EXPECT_THAT(user, Not(HasSubstr("FORBIDDEN")));
    EXPECT_THAT(user, Not(HasSubstr("Description:")));
}

TEST(SiteIdeasPrompt, AsksForTheBudgetDividedByEightRoundedUp) {
    const std::vector<std::pair<int64_t, std::string>> rows = {
        {0, "0"},   {1, "1"},    {8, "1"},
        {9, "2"},   {16, "2"},   {17, "3"},
        {-9, "-1"}, {-16, "-2"}, {std::numeric_limits<int64_t>::max(), "1152921504606846976"}};
    SiteIdeasContext site;
    for (const auto& [budget, topics] : rows) {
        SCOPED_TRACE(budget);
        site.article_budget = budget;
        EXPECT_THAT(site_ideas_prompt("nl", "", site).user_prompt_template,
                    HasSubstr("Generate approximately " + topics + " topic suggestions"));
    }
}

TEST(SiteIdeasPrompt, ACountryLineFollowsTheLanguageLineOnlyWhenTheCountryHasText) {
    const SiteIdeasContext site = two_categories();
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"be", "Language: nl\nCountry: be\nTotal posts target:"},
        {" be ", "Language: nl\nCountry:  be \nTotal posts target:"},
        {"", "Language: nl\nTotal posts target:"},
        {" \t", "Language: nl\nTotal posts target:"}};
    for (const auto& [country, expected] : rows) {
        SCOPED_TRACE(country);
        EXPECT_THAT(site_ideas_prompt("nl", country, site).user_prompt_template,
                    HasSubstr(expected));
    }
}

TEST(SiteIdeasPrompt, ADomainThatLooksLikeTheLanguageLineDoesNotDrawTheCountryLine) {
    SiteIdeasContext site = two_categories();
    site.domain = "odd\nLanguage: nl\n";
    EXPECT_THAT(site_ideas_prompt("nl", "be", site).user_prompt_template,
                StartsWith("Website: odd\nLanguage: nl\n\nLanguage: nl\nCountry: be\nTotal posts "
                           "target: 50\n"));
}

TEST(SiteIdeasPrompt, SystemPromptCarriesTheRulesAndTheAnswerShape) {
    const std::string system = site_ideas_prompt("de", "", {}, clock_in_2031()).system_prompt;
    EXPECT_THAT(system,
                StartsWith("You are an SEO content strategist specializing in topic cluster "
                           "planning for websites that need to drive both organic traffic "
                           "AND revenue.\n"));
    for (const char* text :
         {"\"Beste X vs Y in 2031\"",
          "STRATEGIC INTENT (CRITICAL — this determines the revenue model):\n",
          "CLUSTER SIZE (CRITICAL — each topic dictates its own size):\n",
          "A broad, complex topic needs 12-18 articles to cover all angles",
          "A medium topic needs 8-12 articles", "A narrow, specific topic needs 4-7 articles",
          "\nRULES:\n", "\"name\": \"Topic name in German\"",
          "\"category_slug\": \"matching-category-slug\"",
          "\"strategic_intent\": \"money|traffic\"", "\"estimated_articles\": 8"})
        EXPECT_THAT(system, HasSubstr(text));
}

// ---------------------------------------------------------------------------------------------
// Topic suggestions

TEST(TopicSuggestionsPrompt, OnlyTheExactCodeNlGetsTheDutchPrompt) {
    const ManualClock clock = clock_in_2031();
    TopicContext context = coffee_topic();
    context.country = "Vlaanderen";
    const PromptPair dutch = topic_suggestions_prompt(context, clock);
    EXPECT_THAT(dutch.system_prompt,
                StartsWith("Je bent een SEO content strateeg die gespecialiseerd is in het "
                           "bedenken van artikel ideeën voor Nederlandse websites.\n"));
    EXPECT_THAT(dutch.system_prompt, HasSubstr("Het huidige jaar is 2031."));
    EXPECT_THAT(
        dutch.user_prompt_template,
        StartsWith("Bedenk artikel suggesties voor het onderwerp: \"Koffie\"\n\nBeschrijving: "
                   "Alles over koffie thuis\n"));
    EXPECT_THAT(dutch.user_prompt_template, Not(HasSubstr("Output language")));
    EXPECT_THAT(dutch.user_prompt_template, Not(HasSubstr("Vlaanderen")));

    for (const char* code : {"NL", "nl-BE", "en"}) {
        SCOPED_TRACE(code);
        context.language = code;
        const std::string name = planning_language_name(code);
        const PromptPair english = topic_suggestions_prompt(context, clock);
        EXPECT_THAT(english.system_prompt,
                    StartsWith("You are an SEO content strategist specializing in coming up with "
                               "article ideas for " +
                               name + "-language websites.\n"));
        EXPECT_THAT(english.system_prompt,
                    HasSubstr("The current year is 2031. Always use 2031 when referring to a year "
                              "in titles or content, NOT older years."));
        EXPECT_THAT(
            english.user_prompt_template,
            StartsWith("Come up with article suggestions for the subject: \"Koffie\"\nOutput "
                       "language: " +
                       name + "\n\nDescription: Alles over koffie thuis\n"));
    }
}

TEST(TopicSuggestionsPrompt, TheArticleRangeReachesBothVariants) {
    TopicContext context = coffee_topic();
    const PromptPair dutch = topic_suggestions_prompt(context);
    EXPECT_THAT(dutch.system_prompt,
                HasSubstr("Je taak is om 6-9 artikel suggesties te genereren voor een topic "
                          "cluster. Dit moet bevatten:\n"));
    EXPECT_THAT(dutch.system_prompt,
                HasSubstr("\n- 5-8 cluster article suggesties (elk 1500-1800 woorden)\n"));
    EXPECT_THAT(dutch.user_prompt_template,
                EndsWith("\n\nGenereer 1 pillar article suggestie en 5-8 cluster article "
                         "suggesties. Zorg dat alle suggesties uniek zijn en samen het onderwerp "
                         "volledig dekken. Focus keywords moeten zoekvolume potentieel hebben in "
                         "Nederland/België."));
    context.language = "en";
    context.country = "gb";
    const PromptPair english = topic_suggestions_prompt(context);
    EXPECT_THAT(english.system_prompt,
                HasSubstr("Your task is to generate 6-9 article suggestions for a topic cluster. "
                          "This must contain:\n"));
    EXPECT_THAT(english.system_prompt,
                HasSubstr("\n- 5-8 cluster article suggestions (each 1500-1800 words)\n"));
    EXPECT_THAT(english.user_prompt_template,
                EndsWith("\n\nGenerate 1 pillar article suggestion and 5-8 cluster article "
                         "suggestions. Make sure all suggestions are unique and together cover the "
                         "subject completely. Focus keywords must have search-volume potential for "
                         "English-speaking audiences in gb. All output MUST be in English."));
    context.country = " ";
    EXPECT_THAT(topic_suggestions_prompt(context).user_prompt_template,
                HasSubstr("search-volume potential for English-speaking audiences. All output"));
    context.min_articles = std::numeric_limits<int64_t>::max();
    EXPECT_THAT(topic_suggestions_prompt(context).system_prompt,
                HasSubstr("generate 9223372036854775807-9 article suggestions"));
}

TEST(TopicSuggestionsPrompt, IntentTextsFollowTheStrategicIntentInEachLanguage) {
    struct Row {
        const char* language;
        const char* intent;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const std::vector<Row> rows = {
        {"en",
         "traffic",
         {"- content_intent: one of \"informational\", \"commercial\", or \"comparison\"\n",
          "\"content_intent\": \"informational|commercial|comparison\"",
          "CONTENT INTENT DISTRIBUTION — TRAFFIC TOPIC",
          "ANTI-SPAM RULE: Commercial and comparison articles are INFORMATIVE articles that happen "
          "to be about a buying decision. No affiliate spam or sales pages."},
         {"commercial_hard"}},
        {"en",
         "money",
         {"- content_intent: one of \"informational\", \"commercial\", \"commercial_hard\", or "
          "\"comparison\"\n",
          "\"content_intent\": \"informational|commercial|commercial_hard|comparison\"",
          "CONTENT INTENT DISTRIBUTION — MONEY TOPIC"},
         {}},
        {"en", "Money", {"CONTENT INTENT DISTRIBUTION — TRAFFIC TOPIC"}, {"commercial_hard"}},
        {"nl",
         "traffic",
         {"- content_intent: een van \"informational\", \"commercial\", of \"comparison\"\n",
          "\"content_intent\": \"informational|commercial|comparison\"",
          "CONTENT INTENT VERDELING (VERPLICHT — dit bepaalt de conversiestrategie van het "
          "cluster):\nVan de cluster articles moet de verdeling zijn:\n",
          "Bij kleinere clusters (5-6 articles): minimaal 1 commercial en 1 comparison.",
          "\nBELANGRIJK"},
         {"commercial_hard", "ANTI-SPAM", "CONTENT INTENT DISTRIBUTION"}},
        {"nl",
         "money",
         {"- content_intent: een van \"informational\", \"commercial\", \"commercial_hard\" of "
          "\"comparison\"\n",
          "\"content_intent\": \"informational|commercial|commercial_hard|comparison\"",
          "Bij kleinere clusters (5-6 articles): minimaal 2 commercial, 1 commercial_hard en 1 "
          "comparison.",
          "15% \"commercial_hard\""},
         {"ANTI-SPAM", "CONTENT INTENT DISTRIBUTION"}},
    };
    TopicContext context = coffee_topic();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.language) + " " + row.intent);
        context.language = row.language;
        context.strategic_intent = row.intent;
        const std::string system = topic_suggestions_prompt(context).system_prompt;
        for (const std::string& text : row.present) EXPECT_THAT(system, HasSubstr(text));
        for (const std::string& text : row.absent) EXPECT_THAT(system, Not(HasSubstr(text)));
    }
}

TEST(TopicSuggestionsPrompt, TheExclusionBlockFollowsTheMemberListDirectly) {
    TopicContext context = coffee_topic();
    context.exclusion_block = "\n\nBELANGRIJK - in use";
    EXPECT_THAT(topic_suggestions_prompt(context).system_prompt,
                HasSubstr("- article_type: \"pillar\" of \"cluster\"\n\nBELANGRIJK - in use\n\n"));
    context.language = "en";
    EXPECT_THAT(topic_suggestions_prompt(context).system_prompt,
                HasSubstr("- article_type: \"pillar\" or \"cluster\"\n\nBELANGRIJK - in use\n\n"));
    context.exclusion_block.clear();
    EXPECT_THAT(topic_suggestions_prompt(context).system_prompt,
                HasSubstr("- article_type: \"pillar\" or \"cluster\"\n\nRespond in JSON:\n"));
}

TEST(TopicSuggestionsPrompt, KeywordsIdeasAndEmptyDescriptionsInEachLanguage) {
    TopicContext context = coffee_topic();
    context.description = "  ";
    context.keywords = {"koffie zetten", "koffiebonen"};
    context.cluster_ideas = {"Koffie malen", "Melk opschuimen"};
    EXPECT_EQ(topic_suggestions_prompt(context).user_prompt_template,
              "Bedenk artikel suggesties voor het onderwerp: \"Koffie\"\n\n"
              "Beschrijving: Geen extra beschrijving opgegeven.\n"
              "\nVoorkeurzoekwoorden: koffie zetten, koffiebonen\n"
              "(Gebruik deze zoekwoorden als inspiratie voor de focus keywords)\n"
              "\nVERPLICHTE CLUSTER IDEEËN (deze MOETEN als cluster article suggesties worden "
              "opgenomen):\n- Koffie malen\n- Melk opschuimen\n\n"
              "Maak voor elk van deze ideeën een cluster article suggestie. Gebruik het idee als "
              "basis voor de titel en het focus keyword. Je mag EXTRA cluster articles toevoegen "
              "om het onderwerp volledig te dekken, maar de ideeën hierboven MOETEN altijd worden "
              "opgenomen.\n"
              "\nGenereer 1 pillar article suggestie en 5-8 cluster article suggesties. Zorg dat "
              "alle suggesties uniek zijn en samen het onderwerp volledig dekken. Focus keywords "
              "moeten zoekvolume potentieel hebben in Nederland/België.");
    context.language = "en";
    context.country = "";
    EXPECT_EQ(topic_suggestions_prompt(context).user_prompt_template,
              "Come up with article suggestions for the subject: \"Koffie\"\nOutput language: "
              "English\n\n"
              "Description: No additional description provided.\n"
              "\nPreferred keywords: koffie zetten, koffiebonen\n"
              "(Use these keywords as inspiration for the focus keywords)\n"
              "\nMANDATORY CLUSTER IDEAS (these MUST be included as cluster article "
              "suggestions):\n- Koffie malen\n- Melk opschuimen\n\n"
              "Create a cluster article suggestion for each of these ideas. Use the idea as the "
              "basis for the title and focus keyword. You may add EXTRA cluster articles to cover "
              "the topic completely, but the ideas above MUST always be included.\n"
              "\nGenerate 1 pillar article suggestion and 5-8 cluster article suggestions. Make "
              "sure all suggestions are unique and together cover the subject completely. Focus "
              "keywords must have search-volume potential for English-speaking audiences. All "
              "output MUST be in English.");
}

// ---------------------------------------------------------------------------------------------
// Cluster plan in one request

TEST(ClusterSystemPrompt, TheArticleRangeAndTheIntentBlockReachThePrompt) {
    const ManualClock clock = clock_in_2031();
    TopicContext context = coffee_topic();
    context.min_articles = 12;
    context.max_articles = 20;
    const std::string traffic = cluster_system_prompt(context, clock);
    EXPECT_THAT(traffic, HasSubstr("Your task is to generate a cluster plan consisting of:\n1. One "
                                   "pillar article (comprehensive, 2500+ words)\n2. 12-20 cluster "
                                   "articles (each 1500-1800 words)\n"));
    EXPECT_THAT(traffic, HasSubstr("\n\n" + intent_block_text("traffic") + "\n\n"));
    EXPECT_THAT(traffic, HasSubstr("Do NOT create thin or overlapping articles to fill the maximum "
                                   "— each article must cover a unique and valuable subtopic."));
    EXPECT_THAT(traffic, HasSubstr("This applies to all titles, headings and outline items."));
    EXPECT_THAT(traffic, HasSubstr("NEVER more than 2 nouns in a row without a connecting word or "
                                   "preposition"));
    EXPECT_THAT(traffic, HasSubstr("One provocative sentence (15-30 words) in Dutch that "
                                   "summarizes the UNIQUE VIEWPOINT of this article AND contains "
                                   "a CONCRETE NUMBER or CLAIM."));
    EXPECT_THAT(traffic, HasSubstr("5-8 secondary keywords in Dutch"));
    context.strategic_intent = "money";
    const std::string money = cluster_system_prompt(context, clock);
    EXPECT_THAT(money, HasSubstr("\n\n" + intent_block_text("money") + "\n\n"));
    // The user prompt names 70/20/10 for money topics too.
    EXPECT_THAT(cluster_plan_prompt(context),
                HasSubstr("Generate a pillar article (informational) and 12-20 cluster articles "
                          "with the 70/20/10 content intent distribution "
                          "(informational/commercial/comparison)."));
}

TEST(ClusterSystemPrompt, SearchIntentsAndExclusionFollowTheMemberListBeforeTheAnswerShape) {
    TopicContext context = coffee_topic();
    context.exclusion_block = "\n\nBELANGRIJK - in use";
    const std::string image_rule_end =
        "Use a photorealistic editorial photography style, no illustrations and no text in the "
        "picture.";
    EXPECT_THAT(cluster_system_prompt(context),
                HasSubstr(image_rule_end +
                          "\n\nBELANGRIJK - in use\n\nRespond in JSON format with this "
                          "structure:\n{\"pillar\": {"));
    EXPECT_THAT(cluster_system_prompt(context), Not(HasSubstr("search intents")));
    EXPECT_THAT(cluster_plan_prompt(context), Not(HasSubstr("search intents")));

    context.search_intents = {"practical", "comparison", "seasonal"};
    EXPECT_THAT(cluster_system_prompt(context),
                HasSubstr(image_rule_end +
                          "\n\nThe cluster articles must cover the following search intents:\n"
                          "- Practical (\"Step-by-step\", \"Guide\")\n"
                          "- Comparison (\"X vs Y\", \"Best X\")\n"
                          "- seasonal\n\n"
                          "Distribute the articles so each search intent is represented.\n\n"
                          "BELANGRIJK - in use\n\nRespond in JSON format"));
    EXPECT_THAT(
        cluster_plan_prompt(context),
        HasSubstr("\nCover the following search intents: practical, comparison, seasonal\n"));
}

TEST(ClusterPlanPrompt, ShowsTheTopicWithEachOptionalBlockInOrder) {
    TopicContext context = coffee_topic();
    context.writing_instructions = "Schrijf voor beginners.";
    context.keywords = {"koffie zetten", "koffiebonen"};
    context.cluster_ideas = {"Koffie malen", "Melk opschuimen"};
    context.search_intents = {"practical"};
    const std::string user = cluster_plan_prompt(context);
    EXPECT_THAT(user,
                StartsWith("Create a complete topic cluster plan for the subject: \"Koffie\"\n"
                           "Output language: Dutch\n\n"
                           "Description: Alles over koffie thuis\n"
                           "\nIMPORTANT WRITING INSTRUCTIONS (these apply to ALL articles in this "
                           "cluster):\nSchrijf voor beginners.\n\n"
                           "Apply these instructions when determining the titles, focus keywords, "
                           "outlines and writing instructions of each article. Every article MUST "
                           "align with these instructions.\n"
                           "\nPreferred keywords: koffie zetten, koffiebonen\n"
                           "(Use these keywords as the basis for the focus keywords of the "
                           "articles)\n"
                           "\nMANDATORY CLUSTER IDEAS (these MUST be included as cluster "
                           "articles):\n- Koffie malen\n- Melk opschuimen\n\n"
                           "Create a cluster article for each of these ideas. Use the idea as the "
                           "basis for the title and focus keyword. You may add EXTRA cluster "
                           "articles to cover the topic completely, but the ideas above MUST "
                           "always be included.\n"
                           "\nCover the following search intents: practical\n"
                           "\nGenerate a pillar article (informational) and 5-8 cluster articles "
                           "with the 70/20/10 content intent distribution "
                           "(informational/commercial/comparison). Choose the exact number based "
                           "on how many unique subtopics are needed to cover this subject "
                           "COMPLETELY for topical authority. Prefer fewer but stronger articles "
                           "over many thin ones. Make sure all articles are unique and together "
                           "cover the subject completely. Focus keywords must have search-volume "
                           "potential for Dutch-speaking audiences.\n\n"
                           "IMPORTANT: All output MUST be in Dutch."));
    EXPECT_THAT(user, EndsWith("These articles convert best when written informatively and "
                               "neutrally."));

    const std::string bare = cluster_plan_prompt(coffee_topic());
    EXPECT_THAT(bare, StartsWith("Create a complete topic cluster plan for the subject: "
                                 "\"Koffie\"\nOutput language: Dutch\n\nDescription: Alles over "
                                 "koffie thuis\n\nGenerate a pillar article"));
    TopicContext blank = coffee_topic();
    blank.description = "\n ";
    EXPECT_THAT(cluster_plan_prompt(blank),
                HasSubstr("\n\nDescription: No additional description provided.\n\nGenerate"));
}

// ---------------------------------------------------------------------------------------------
// Batches

TEST(ClusterBatchPrompts, TheFirstBatchIsTheOneRequestPlanHeldTo19) {
    const ManualClock clock = clock_in_2031();
    TopicContext context = coffee_topic();
    context.min_articles = 25;
    context.max_articles = 40;
    TopicContext held = context;
    held.min_articles = 19;
    held.max_articles = 19;
    const PromptPair first = cluster_batch_prompts(context, 1, 19, {}, clock);
    EXPECT_EQ(first.system_prompt, cluster_system_prompt(held, clock));
    EXPECT_EQ(first.user_prompt_template, cluster_plan_prompt(held));
    EXPECT_THAT(first.system_prompt, HasSubstr("\n2. 19-19 cluster articles (each 1500-1800 "
                                               "words)\n"));
    EXPECT_THAT(first.user_prompt_template,
                HasSubstr("Generate a pillar article (informational) and 19-19 cluster articles"));
    // Batch 0 counts as the first, and the first ignores the count and the keyword list.
    const PromptPair zero = cluster_batch_prompts(context, 0, 7, {"koffie zetten"}, clock);
    EXPECT_EQ(zero.system_prompt, first.system_prompt);
    EXPECT_EQ(zero.user_prompt_template, first.user_prompt_template);
}

TEST(ClusterBatchPrompts, LaterBatchesAskForTheCountAndAvoidThePlannedKeywords) {
    const ManualClock clock = clock_in_2031();
    TopicContext context = coffee_topic();
    std::vector<std::string> planned;
    for (int i = 1; i <= 20; ++i) planned.push_back("keyword " + std::to_string(i));
    const PromptPair second = cluster_batch_prompts(context, 2, 20, planned, clock);
    const std::string& system = second.system_prompt;
    EXPECT_THAT(system, StartsWith("You are an SEO content strategist. Generate exactly 20 "
                                   "additional cluster articles for an existing topic cluster on "
                                   "a Dutch-language website.\n"));
    EXPECT_THAT(system, HasSubstr("The current year is 2031. NEVER use Title Case."));
    EXPECT_THAT(system, HasSubstr("\nAVOID these already-used keywords: keyword 1, keyword 2, "
                                  "keyword 3, keyword 4, keyword 5, keyword 6, keyword 7, keyword "
                                  "8, keyword 9, keyword 10, keyword 11, keyword 12, keyword 13, "
                                  "keyword 14, keyword 15, keyword 16, keyword 17, keyword 18, "
                                  "keyword 19, keyword 20\n"));
    EXPECT_THAT(system,
                HasSubstr("Each article must contain: title (natural search title, no keyword "
                          "stuffing), focus_keyword, secondary_keywords (5-8), content_intent "
                          "(\"informational\", \"commercial\", \"commercial_hard\", or "
                          "\"comparison\"), outline (H2/H3 headings), instructions, description, "
                          "image_search_terms."));
    EXPECT_THAT(system, HasSubstr("\n\n" + std::string(intent_line("traffic")) + "\n\n"));
    const size_t answer = system.find("\nRespond in JSON: {\"cluster_articles\": [");
    ASSERT_NE(answer, std::string::npos);
    EXPECT_EQ(system.find('\n', answer + 1), std::string::npos) << "the answer shape is one line";
    for (const char* absent : {"\"pillar\"", "target_audience", "angle_type", "angle_statement"})
        EXPECT_THAT(system, Not(HasSubstr(absent)));
    EXPECT_EQ(second.user_prompt_template,
              "Generate 20 additional cluster articles for the topic: \"Koffie\"\nOutput language: "
              "Dutch\n\nDescription: Alles over koffie thuis");

    context.strategic_intent = "money";
    context.description = "";
    context.writing_instructions = "Schrijf kort.";
    const PromptPair third = cluster_batch_prompts(context, 3, 5, {}, clock);
    EXPECT_THAT(third.system_prompt,
                HasSubstr("\n\n" + std::string(intent_line("money")) + "\n\n"));
    EXPECT_THAT(third.system_prompt, HasSubstr("\nAVOID these already-used keywords: \n"));
    EXPECT_EQ(third.user_prompt_template,
              "Generate 5 additional cluster articles for the topic: \"Koffie\"\nOutput language: "
              "Dutch\n\nDescription: No description.\n\nWRITING INSTRUCTIONS: Schrijf kort.");
}

// ---------------------------------------------------------------------------------------------
// Approved suggestions

std::vector<Suggestion> approved_chunk() {
    Suggestion pillar;
    pillar.title = "Koffie zetten: de complete gids";
    pillar.focus_keyword = "koffie zetten";
    pillar.content_intent = "informational";
    pillar.description = "Alles over koffie zetten.";
    pillar.article_type = "pillar";
    Suggestion bare; // every shown member empty
    Suggestion comparison;
    comparison.title = "Bonen of cups?";
    comparison.focus_keyword = "bonen of cups";
    comparison.content_intent = "comparison";
    comparison.description = "Wat past bij jou.";
    comparison.article_type = "cluster";
    return {pillar, bare, comparison};
}

TEST(ApprovedPlanPrompts, TheFirstChunkCarriesThePillarAndEachArticleType) {
    const ManualClock clock = clock_in_2031();
    TopicContext context = coffee_topic();
    context.writing_instructions = "Schrijf voor beginners.";
    const std::vector<Suggestion> chunk = approved_chunk();
    const PromptPair first = approved_plan_prompts(context, chunk, PlanChunk::First, clock);
    EXPECT_THAT(first.system_prompt,
                StartsWith("You are an SEO content strategist specializing in creating detailed "
                           "cluster plans for Dutch-language websites.\n"));
    for (const char* text :
         {"You receive a list of approved article suggestions. Your task is to create a fully "
          "fleshed-out plan with outline and writing instructions for each article.",
          "The current year is 2031.", "This applies to all titles, headings and outline items.",
          "CONTENT INTENT: preserve", "ANTI-SPAM RULE:", "\"pillar\": {", "\"cluster_articles\": [",
          "\"target_audience\"", "\"angle_type\""})
        EXPECT_THAT(first.system_prompt, HasSubstr(text));
    EXPECT_EQ(first.user_prompt_template,
              "Create a complete cluster plan based on the following approved article suggestions "
              "for the topic \"Koffie\":\n"
              "Output language: Dutch\n\n"
              "IMPORTANT WRITING INSTRUCTIONS (apply to ALL articles):\n"
              "Schrijf voor beginners.\n\n"
              "Every article MUST align with these instructions.\n\n"
              "1. [pillar] \"Koffie zetten: de complete gids\" (focus keyword: koffie zetten, "
              "content_intent: informational)\n"
              "   Description: Alles over koffie zetten.\n\n"
              "2. [cluster] \"Untitled\" (focus keyword: , content_intent: informational)\n"
              "   Description: \n\n"
              "3. [cluster] \"Bonen of cups?\" (focus keyword: bonen of cups, content_intent: "
              "comparison)\n"
              "   Description: Wat past bij jou.\n\n"
              "Flesh out each article with a detailed outline and writing instructions. Preserve "
              "the provided titles and focus keywords as much as possible. All output must be in "
              "Dutch.");
}

TEST(ApprovedPlanPrompts, LaterChunksAskForClusterArticlesOnlyAndNumberFromOne) {
    const ManualClock clock = clock_in_2031();
    TopicContext context = coffee_topic();
    context.language = "en";
    context.writing_instructions = "Keep it short.";
    const std::vector<Suggestion> chunk = approved_chunk();
    const PromptPair later = approved_plan_prompts(context, chunk, PlanChunk::Later, clock);
    EXPECT_THAT(later.system_prompt,
                StartsWith("You are an SEO content strategist specializing in creating detailed "
                           "article plans for English-language websites.\n"));
    EXPECT_THAT(later.system_prompt, HasSubstr("You receive a list of approved cluster article "
                                               "suggestions."));
    for (const char* absent : {"\"pillar\"", "target_audience", "angle_type", "ANTI-SPAM",
                               "This applies to all titles, headings and outline items."})
        EXPECT_THAT(later.system_prompt, Not(HasSubstr(absent)));
    EXPECT_EQ(later.user_prompt_template,
              "Create detailed article plans for the following cluster articles for the topic "
              "\"Koffie\":\n"
              "Output language: English\n\n"
              "IMPORTANT WRITING INSTRUCTIONS (apply to ALL articles):\n"
              "Keep it short.\n\n"
              "1. \"Koffie zetten: de complete gids\" (focus keyword: koffie zetten, "
              "content_intent: informational)\n"
              "   Description: Alles over koffie zetten.\n\n"
              "2. \"Untitled\" (focus keyword: , content_intent: informational)\n"
              "   Description: \n\n"
              "3. \"Bonen of cups?\" (focus keyword: bonen of cups, content_intent: comparison)\n"
              "   Description: Wat past bij jou.\n\n"
              "Flesh out each article with a detailed outline and writing instructions. Preserve "
              "the provided titles, focus keywords and content_intent as much as possible. Adapt "
              "the outline to the content_intent (commercial: price sections, pros/cons; "
              "comparison: comparison table, decision framework). All output must be in English.");
}

TEST(ApprovedPlanPrompts, WithoutInstructionsTheSuggestionsFollowTheLanguageLine) {
    const std::vector<Suggestion> chunk = {approved_chunk().front()};
    for (PlanChunk part : {PlanChunk::First, PlanChunk::Later}) {
        const std::string user =
            approved_plan_prompts(coffee_topic(), chunk, part).user_prompt_template;
        EXPECT_THAT(user, HasSubstr(":\nOutput language: Dutch\n\n1. "));
        EXPECT_THAT(user, Not(HasSubstr("INSTRUCTIONS")));
    }
}

} // namespace
} // namespace qv
