/*
 * Builds the system and user prompts for autofill, cluster expansion, site ideas and article
 * suggestions. Apart from autofill, the system prompts are templates whose marks
 * fill_prompt_placeholders replaces; user prompts are joined from the given fields, except for
 * site ideas, which fills a template there too. The filler takes views, so derived texts are first
 * put into named locals that live until it returns. The builders share the helpers for the
 * language name and for the choice between money and traffic, which keeps their wording in step.
 * Nothing is kept between calls.
 */
#include "planning/topic_prompts.h"

#include <limits>

#include "planning/planning_prompt_text.h"
#include "planning/planning_templates.h"
#include "platform/ascii.h"
#include "quality/categories.h"
#include "records/languages.h"

namespace qv {

namespace templates = planning_templates;

namespace {

// The intent values come in two forms: joined by pipes, shared by both prompt languages, and as a
// quoted list with "or" or "of" for the sentence around it. Only the money variants offer
// "commercial_hard", so a new intent value has to be added to both forms and both languages.
constexpr std::string_view k_intent_pipe_traffic = "informational|commercial|comparison";
constexpr std::string_view k_intent_pipe_money =
    "informational|commercial|commercial_hard|comparison";
constexpr std::string_view k_intent_list_traffic_en =
    R"("informational", "commercial", or "comparison")";
constexpr std::string_view k_intent_list_money_en =
    R"("informational", "commercial", "commercial_hard", or "comparison")";
constexpr std::string_view k_intent_list_traffic_nl =
    R"("informational", "commercial", of "comparison")";
constexpr std::string_view k_intent_list_money_nl =
    R"("informational", "commercial", "commercial_hard" of "comparison")";

// Heading and closing text frame the numbered list in forbidden_block and are left out together
// with it when no topic exists.
constexpr std::string_view k_forbidden_heading =
    "FORBIDDEN - THESE TOPICS ALREADY EXIST (do NOT suggest anything that covers the same "
    "subject, even with different wording):";
constexpr std::string_view k_forbidden_closing =
    "Any suggestion that overlaps with the above list will be rejected. Example: when "
    "\"Koffiebonen bewaren\" exists, do NOT suggest \"Koffiebonen vers houden\" or \"Hoe bewaar "
    "je koffiebonen het best\".";

// The value is one higher, except at the top of the range, where it stays.
int64_t plus_one(int64_t value) {
    // Adding 1 to the largest int64_t would be signed overflow, which is undefined behaviour in
    // C++.
    return value == std::numeric_limits<int64_t>::max() ? value : value + 1;
}

// The budget divided by 8, rounded up (towards positive infinity for negative budgets too).
int64_t topics_for_budget(int64_t budget) {
    // Integer division cuts towards zero, so only a positive remainder needs the extra 1: 17 gives
    // 2 + 1 = 3, 16 gives 2, and -9 gives -1 with nothing added.
    return budget / 8 + (budget % 8 > 0 ? 1 : 0);
}

// Writes one line per category, plus an indented one when it has a description. The numbers come
// from the stored counts and not from the length of topic_names, so the caller has to keep the two
// in agreement.
std::string category_lines(const std::vector<SiteIdeaCategory>& categories) {
    std::string lines;
    for (const SiteIdeaCategory& category : categories) {
        const std::string topics =
            category.topic_names.empty() ? "none yet" : join(category.topic_names, ", ");
        lines += "- " + in_quotes(category.name) + " (slug: " + category.slug +
                 "): " + std::to_string(category.topic_count) + " topics, " +
                 std::to_string(category.article_count) + " articles. Existing topics: " + topics +
                 "\n";
        if (!category.description.empty()) lines += "  Description: " + category.description + "\n";
    }
    return lines;
}

// Every existing topic name, numbered across the categories; "" when no category has topics.
std::string forbidden_block(const std::vector<SiteIdeaCategory>& categories) {
    // The size of this list doubles as the running number, which is why numbering does not restart
    // per category: two names in the first category and one in the second become 1, 2 and 3.
    std::vector<std::string> numbered;
    for (const SiteIdeaCategory& category : categories)
        for (const std::string& name : category.topic_names)
            numbered.push_back(std::to_string(numbered.size() + 1) + ". " + name);
    // Returning nothing at all, line breaks included, lets the placeholder vanish from the prompt
    // without an empty heading.
    if (numbered.empty()) return "";
    return "\n" + std::string(k_forbidden_heading) + "\n" + join(numbered, "\n") + "\n\n" +
           std::string(k_forbidden_closing);
}

// Serves every language code but "nl": the instructions are in English, and the wanted output
// language is named in both the system and the user prompt.
PromptPair english_suggestions(const TopicContext& context, int year) {
    const std::string language = planning_language_name(context.language);
    const bool money = is_money_topic(context.strategic_intent);
    const std::string year_text = std::to_string(year);
    // The totals count the pillar article as well: a cluster range of 4 to 7 becomes 5 to 8 in
    // all, while MIN and MAX stay 4 and 7. The user prompt below asks for the same split, one
    // pillar and 4-7 cluster articles.
    const std::string total_min = std::to_string(plus_one(context.min_articles));
    const std::string total_max = std::to_string(plus_one(context.max_articles));
    const std::string min = std::to_string(context.min_articles);
    const std::string max = std::to_string(context.max_articles);
    const std::string intent_block = intent_block_text(context.strategic_intent);

    PromptPair prompts;
    // The names in these pairs must match the marks in the template byte for byte, because a mark
    // without a matching pair stays in the prompt as it is written.
    prompts.system_prompt = fill_prompt_placeholders(
        templates::suggestions_template_en,
        {{"LANG", language},
         {"YEAR", year_text},
         {"TOTAL_MIN", total_min},
         {"TOTAL_MAX", total_max},
         {"MIN", min},
         {"MAX", max},
         {"INTENT_BLOCK", intent_block},
         {"INTENT_VALUES_EN", money ? k_intent_list_money_en : k_intent_list_traffic_en},
         {"INTENT_PIPE", money ? k_intent_pipe_money : k_intent_pipe_traffic},
         {"EXCLUSION", context.exclusion_block}});

    // Joined directly instead of filled into a template, so double braces in a topic's name or
    // description reach the model unchanged.
    std::string user =
        "Come up with article suggestions for the subject: " + in_quotes(context.name) +
        "\nOutput language: " + language + "\n\nDescription: " +
        (has_visible_text(context.description) ? context.description
                                               : "No additional description provided.") +
        "\n";
    if (!context.keywords.empty())
        user += "\nPreferred keywords: " + join(context.keywords, ", ") +
                "\n(Use these keywords as inspiration for the focus keywords)\n";
    // article_range has already raised the minimum to the number of ideas, so the count requested
    // further down can hold all of them. Changing one without the other would give the model two
    // demands that it cannot both meet.
    if (!context.cluster_ideas.empty())
        user += "\nMANDATORY CLUSTER IDEAS (these MUST be included as cluster article "
                "suggestions):\n- " +
                join(context.cluster_ideas, "\n- ") +
                "\n\nCreate a cluster article suggestion for each of these ideas. Use the idea as "
                "the basis for the title and focus keyword. You may add EXTRA cluster articles to "
                "cover the topic completely, but the ideas above MUST always be included.\n";
    // The country is printed as stored. When it is blank, the phrase ends after "audiences"
    // instead of trailing off with "in".
    const std::string audience = has_visible_text(context.country)
                                     ? language + "-speaking audiences in " + context.country
                                     : language + "-speaking audiences";
    user += "\nGenerate 1 pillar article suggestion and " + min + "-" + max +
            " cluster article suggestions. Make sure all suggestions are unique and together cover "
            "the subject completely. Focus keywords must have search-volume potential for " +
            audience + ". All output MUST be in " + language + ".";
    prompts.user_prompt_template = std::move(user);
    return prompts;
}

// The Dutch counterpart of english_suggestions, with the same order of parts, so a change to the
// rules in one usually belongs in the other. It needs no language name, and its closing sentence
// names the Netherlands and Belgium whatever the context's country is.
PromptPair dutch_suggestions(const TopicContext& context, int year) {
    const bool money = is_money_topic(context.strategic_intent);
    const std::string year_text = std::to_string(year);
    const std::string total_min = std::to_string(plus_one(context.min_articles));
    const std::string total_max = std::to_string(plus_one(context.max_articles));
    const std::string min = std::to_string(context.min_articles);
    const std::string max = std::to_string(context.max_articles);

    PromptPair prompts;
    // Where the English template takes INTENT_BLOCK, this one takes a Dutch DISTRIBUTION text.
    // INTENT_PIPE is the same in both, which keeps the intent values themselves untranslated.
    prompts.system_prompt = fill_prompt_placeholders(
        templates::suggestions_template_nl,
        {{"YEAR", year_text},
         {"TOTAL_MIN", total_min},
         {"TOTAL_MAX", total_max},
         {"MIN", min},
         {"MAX", max},
         {"DISTRIBUTION",
          money ? templates::money_distribution_nl : templates::traffic_distribution_nl},
         {"INTENT_VALUES_NL", money ? k_intent_list_money_nl : k_intent_list_traffic_nl},
         {"INTENT_PIPE", money ? k_intent_pipe_money : k_intent_pipe_traffic},
         {"EXCLUSION", context.exclusion_block}});

    std::string user =
        "Bedenk artikel suggesties voor het onderwerp: " + in_quotes(context.name) +
        "\n\nBeschrijving: " +
        (has_visible_text(context.description) ? context.description
                                               : "Geen extra beschrijving opgegeven.") +
        "\n";
    if (!context.keywords.empty())
        user += "\nVoorkeurzoekwoorden: " + join(context.keywords, ", ") +
                "\n(Gebruik deze zoekwoorden als inspiratie voor de focus keywords)\n";
    if (!context.cluster_ideas.empty())
        user += "\nVERPLICHTE CLUSTER IDEEËN (deze MOETEN als cluster article suggesties worden "
                "opgenomen):\n- " +
                join(context.cluster_ideas, "\n- ") +
                "\n\nMaak voor elk van deze ideeën een cluster article suggestie. Gebruik het idee "
                "als basis voor de titel en het focus keyword. Je mag EXTRA cluster articles "
                "toevoegen om het onderwerp volledig te dekken, maar de ideeën hierboven MOETEN "
                "altijd worden opgenomen.\n";
    user += "\nGenereer 1 pillar article suggestie en " + min + "-" + max +
            " cluster article suggesties. Zorg dat alle suggesties uniek zijn en samen het "
            "onderwerp volledig dekken. Focus keywords moeten zoekvolume potentieel hebben in "
            "Nederland/België.";
    prompts.user_prompt_template = std::move(user);
    return prompts;
}

} // namespace

// Copies the template from left to right in a single pass, with `at` as the first byte not yet
// handled. For "a{{X}}b" and X = "1", the mark opens at 1 and closes at 4, the name is the one
// byte at 3, and reading goes on at 6, which gives "a1b".
std::string fill_prompt_placeholders(std::string_view text, const PlaceholderValues& values) {
    std::string out;
    out.reserve(text.size() + 256);
    size_t at = 0;
    // Each round either returns or moves `at` at least two bytes forward, so the loop ends for
    // every template.
    while (true) {
        const size_t open = text.find("{{", at);
        if (open == std::string_view::npos) {
            out.append(text.substr(at));
            return out;
        }
        out.append(text.substr(at, open - at));
        const size_t close = text.find("}}", open + 2);
        // A pointer tells an unknown name from a known one with an empty value: the first keeps
        // its mark, the second is replaced by nothing, as happens with an empty exclusion block.
        const std::string_view* value = nullptr;
        if (close != std::string_view::npos) {
            // Takes everything between the marks, spaces included, so "{{ YEAR }}" does not match
            // the name "YEAR".
            const std::string_view name = text.substr(open + 2, close - open - 2);
            for (const auto& pair : values)
                if (pair.first == name) {
                    value = &pair.second;
                    break;
                }
        }
        if (value == nullptr) {
            // Not a placeholder we fill: keep the opening mark and read on just after it.
            out.append("{{");
            // Only the two opening bytes are skipped, not the text up to the closing mark, so a
            // real placeholder inside that text is still found: in "{{A {{X}}" the first mark
            // stays and X is filled.
            at = open + 2;
            continue;
        }
        // The value goes to the output only and the search stays in the template. A topic title
        // that contains "{{YEAR}}" is therefore printed literally.
        out.append(*value);
        at = close + 2;
    }
}

bool is_money_topic(std::string_view strategic_intent) {
    return strategic_intent == "money";
}

std::string_view intent_line(std::string_view strategic_intent) {
    return is_money_topic(strategic_intent) ? templates::money_intent_line
                                            : templates::traffic_intent_line;
}

std::string intent_block_text(std::string_view strategic_intent) {
    return std::string(is_money_topic(strategic_intent) ? templates::money_intent_block
                                                        : templates::traffic_intent_block);
}

std::string planning_language_name(std::string_view code) {
    // The fallback keeps the language rule in the prompts complete: an unknown or empty code asks
    // for Dutch instead of leaving a gap in the sentence.
    return std::string(content_language_name(code).value_or("Dutch"));
}

int planning_year(const Clock& clock) {
    return utc_year(clock);
}

// Uses no template. The language is named again at each requested field, while the JSON keys stay
// in English, and since autofill_topic hands the answer on as it came, a key renamed here is also
// renamed for its callers.
PromptPair autofill_topic_prompt(std::string_view name, std::string_view language,
                                 std::string_view site_name, std::string_view site_domain) {
    const std::string lang = planning_language_name(language);
    PromptPair prompts;
    prompts.system_prompt =
        "You are an SEO content strategist. Generate a topic plan based on a topic name for a " +
        lang +
        "-language website. CRITICAL LANGUAGE RULE: ALL output (description, keywords, "
        "cluster_ideas) MUST be written in " +
        lang + ". Do NOT use any other language for content fields. Respond ONLY in JSON.";
    prompts.user_prompt_template =
        "Topic name: " + in_quotes(name) + "\nWebsite: " + std::string(site_name) + " (" +
        std::string(site_domain) + ")\nOutput language: " + lang +
        "\n\nGenerate a JSON object with:\n"
        "1. \"description\": A thorough description (2-3 sentences, in " +
        lang +
        ") of this topic and what the cluster should cover\n"
        "2. \"keywords\": Array of 10-15 relevant keywords in " +
        lang +
        " (focus keywords that are real search queries)\n"
        "3. \"cluster_ideas\": Array of 8-12 cluster article ideas in " +
        lang +
        " (short titles/subjects, each worth its own article). Mix of informational, commercial "
        "and comparison articles.\n"
        "4. \"cluster_size\": An object {\"min\": number, \"max\": number}: estimated number of "
        "articles needed to cover this topic fully\n\n"
        "ALL text MUST be in " +
        lang + ". Keywords must be grammatically correct in " + lang +
        " and have search-volume potential.";
    return prompts;
}

// Asks for `count` more articles in an existing cluster. Year, language and what to avoid go into
// the system prompt; the topic itself goes into the user prompt, which is in English for every
// language.
PromptPair expansion_prompt(const TopicContext& context, int64_t count,
                            const std::vector<std::string>& titles,
                            const std::vector<std::string>& focus_keywords, const Clock& clock) {
    const std::string language = planning_language_name(context.language);
    const std::string count_text = std::to_string(count);
    const std::string year_text = std::to_string(planning_year(clock));
    std::vector<std::string> title_lines;
    title_lines.reserve(titles.size());
    // Titles become one bullet per line because they may contain commas; the focus keywords are
    // joined into one comma-separated line. Empty lists give empty texts, and their marks then
    // disappear.
    for (const std::string& title : titles) title_lines.push_back("- " + title);
    const std::string title_block = join(title_lines, "\n");
    const std::string keyword_block = join(focus_keywords, ", ");

    PromptPair prompts;
    prompts.system_prompt = fill_prompt_placeholders(
        templates::expansion_template(), {{"COUNT", count_text},
                                          {"LANG", language},
                                          {"YEAR", year_text},
                                          {"TITLES", title_block},
                                          {"KEYWORDS", keyword_block},
                                          {"EXCLUSION", context.exclusion_block},
                                          {"INTENT_LINE", intent_line(context.strategic_intent)}});
    std::string user =
        "Expand the topic cluster " + in_quotes(context.name) + " with " + count_text +
        " new articles.\nOutput language: " + language + "\n\nTopic description: " +
        (has_visible_text(context.description) ? context.description : "No description.");
    // The suggestion prompts do not print these instructions; among the builders here, only the
    // expansion passes them on.
    if (!context.writing_instructions.empty())
        user += "\n\nWRITING INSTRUCTIONS: " + context.writing_instructions;
    prompts.user_prompt_template = std::move(user);
    return prompts;
}

PromptPair site_ideas_prompt(std::string_view language, std::string_view country,
                             const SiteIdeasContext& site, const Clock& clock) {
    const std::string lang = planning_language_name(language);
    const std::string year_text = std::to_string(planning_year(clock));
    PromptPair prompts;
    prompts.system_prompt = fill_prompt_placeholders(templates::site_ideas_system_template,
                                                     {{"LANG", lang}, {"YEAR", year_text}});

    // The country line goes right under the language line. It is put into the template, not
    // searched for in the filled prompt, so that a domain holding the same words cannot draw
    // it away from there.
    std::string user_template(templates::site_ideas_user_template);
    if (has_visible_text(country)) {
        // Has to equal the template's line byte for byte, line break included, because its
        // position decides where the country line goes. Whoever edits that line in the template
        // must edit it here too.
        const std::string_view language_line = "Language: {{LANGCODE}}\n";
        // Inserts a mark and not the country itself, so that the value goes through the single
        // filling pass below and is not scanned for marks.
        user_template.insert(user_template.find(language_line) + language_line.size(),
                             "Country: {{COUNTRY}}\n");
    }
    const std::string target = std::to_string(site.article_target);
    const std::string total = std::to_string(site.brief_total);
    const std::string budget = std::to_string(site.article_budget);
    const std::string lines = category_lines(site.category_entries);
    const std::string forbidden = forbidden_block(site.category_entries);
    // An estimate at eight articles per topic: a budget of 20 gives 20 / 8 = 2 with 4 left over,
    // so 3 topics.
    const std::string topics = std::to_string(topics_for_budget(site.article_budget));
    // LANGCODE receives the bare code, whereas the system prompt names the language in English.
    // COUNTRY may be listed even when its line was not inserted, since a pair without a mark in
    // the template changes nothing.
    prompts.user_prompt_template =
        fill_prompt_placeholders(user_template, {{"DOMAIN", site.domain},
                                                 {"LANGCODE", language},
                                                 {"COUNTRY", country},
                                                 {"TARGET", target},
                                                 {"TOTAL", total},
                                                 {"BUDGET", budget},
                                                 {"CATEGORY_LINES", lines},
                                                 {"FORBIDDEN", forbidden},
                                                 {"EXCLUSION", site.keywords_in_use},
                                                 {"EST_TOPICS", topics}});
    return prompts;
}

PromptPair topic_suggestions_prompt(const TopicContext& context, const Clock& clock) {
    const int year = planning_year(clock);
    // The test is on the exact code, so "NL" takes the English instructions, yet still asks for
    // Dutch output through the fallback in planning_language_name.
    return context.language == "nl" ? dutch_suggestions(context, year)
                                    : english_suggestions(context, year);
}

} // namespace qv
