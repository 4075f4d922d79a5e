/*
 * Asks the text model for two things: answers to the questionnaire drawn from a site's text, and a
 * configuration drawn from the owner's answers. Both calls read the provider settings first, build
 * one prompt line by line and expect JSON back. The replies are not passed on raw: the first is
 * fitted to the number of questions, the second goes through parse_site_profile, which caps,
 * clamps or replaces values. The ranges and option names in the second prompt mirror the parser's,
 * so the two must change together.
 */
#include "onboarding/site_profile.h"

#include "ai/answers.h"
#include "ai/prompts.h"
#include "ai/provider.h"
#include "onboarding/setup_answers.h"
#include "platform/ascii.h"
#include "platform/text.h"
#include "records/prompt_lines.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace qv {

namespace {

constexpr double k_prefill_temperature = 0.3;
constexpr double k_generate_temperature = 0.4;

// Counts code points, so a cut never splits a multi-byte character.
std::string text_of(const Json& object, std::string_view key, size_t max_characters) {
    return cut_code_points(json_str_member(object, key), max_characters);
}

// The string members of an array, trimmed, without the empty ones, at most `limit`.
std::vector<std::string> clean_list(const Json& value, size_t limit) {
    std::vector<std::string> out;
    if (!value.is_array()) return out;
    for (const Json& member : value) {
        // Counts the texts kept, not the elements read, so blanks and non-strings use up no
        // places.
        if (out.size() == limit) break;
        if (!member.is_string()) continue;
        std::string text = trim(member.get<std::string>());
        if (!text.empty()) out.push_back(std::move(text));
    }
    return out;
}

// Exact comparison: "Formal" with a capital gives the fallback.
std::string one_of(const std::string& value, std::initializer_list<std::string_view> allowed,
                   std::string_view fallback) {
    for (std::string_view option : allowed)
        if (value == option) return value;
    return std::string(fallback);
}

// A number outside the range moves to the nearer bound; only a missing or unreadable one takes the
// fallback. For total_posts_target, 5 becomes 10 and a missing value 100.
int64_t integer_in(const Json& value, int64_t low, int64_t high, int64_t fallback) {
    std::optional<int64_t> number = json_int64(value);
    return std::clamp(number.value_or(fallback), low, high);
}

// The lock ends with this function, so the database is not held during the slow model call that
// follows.
Result<ProviderConfig> provider_of(Db& db) {
    auto held = db.lock();
    return text_provider_config(held);
}

std::string join_lines(const std::vector<std::string>& lines) {
    return join(lines, "\n");
}

} // namespace

// Takes whatever the model returned and has no error result: a missing setting gets a fallback, an
// empty text or an empty list. Keys not read here are dropped.
Json parse_site_profile(const Json& answer) {
    const Json& tone = json_member(answer, "tone_of_voice");
    const Json& cluster = json_member(answer, "cluster_size");

    std::vector<std::string> intents;
    // The limit of four applies before unknown names are dropped, so only the first four non-empty
    // texts are considered. Repeats are kept.
    for (std::string& intent : clean_list(json_member(answer, "search_intents"), 4)) {
        if (intent == "informational" || intent == "practical" || intent == "checklist" ||
            intent == "comparison")
            intents.push_back(std::move(intent));
    }
    if (intents.empty()) intents = {"informational", "practical"};

    const int64_t min_articles = integer_in(json_member(cluster, "min_articles"), 3, 50, 8);
    // The minimum wins over a smaller maximum: a minimum of 20 without a maximum gives 20 and 20,
    // since the fallback of 14 is raised.
    const int64_t max_articles =
        std::max(integer_in(json_member(cluster, "max_articles"), 3, 50, 14), min_articles);
    const int64_t min_posts = integer_in(json_member(answer, "min_posts_per_day"), 1, 5, 1);
    // The minimum serves as lower bound and fallback: 3 with a maximum of 2 gives 3 and 3. It is
    // already at most 5, which std::clamp needs, as its low bound may not exceed the high one.
    const int64_t max_posts =
        integer_in(json_member(answer, "max_posts_per_day"), min_posts, 5, min_posts);

    Json categories = Json::array();
    const Json& listed = json_member(answer, "categories");
    if (listed.is_array()) {
        for (const Json& category : listed) {
            if (categories.size() == 12) break;
            const std::string name = trim(json_str_member(category, "name"));
            if (name.empty()) continue;
            categories.push_back(Json{{"name", cut_code_points(name, 80)},
                                      {"description", text_of(category, "description", 300)}});
        }
    }

    return Json{
        {"tone_of_voice",
         {{"formality", one_of(json_str_member(tone, "formality"),
                               {"formal", "neutral", "informal"}, "neutral")},
          {"audience_type", text_of(tone, "audience_type", 200)},
          {"writing_style", text_of(tone, "writing_style", 300)},
          {"tone_descriptors", clean_list(json_member(tone, "tone_descriptors"), 8)},
          {"forbidden_words", clean_list(json_member(tone, "forbidden_words"), 30)},
          {"preferred_vocabulary", clean_list(json_member(tone, "preferred_vocabulary"), 30)}}},
        {"extra_instructions", text_of(answer, "extra_instructions", 5000)},
        {"search_intents", intents},
        {"cluster_size", {{"min_articles", min_articles}, {"max_articles", max_articles}}},
        {"min_posts_per_day", min_posts},
        {"max_posts_per_day", max_posts},
        {"total_posts_target",
         integer_in(json_member(answer, "total_posts_target"), 10, 10000, 100)},
        {"review_mode",
         one_of(json_str_member(answer, "review_mode"), {"draft", "smart", "autopilot"}, "smart")},
        {"categories", categories},
        {"summary", text_of(answer, "summary", 600)},
    };
}

Result<std::vector<std::string>> site_setup_prefill(Db& db, std::string_view name,
                                                    std::string_view domain,
                                                    std::string_view language,
                                                    std::string_view scan) {
    QV_ASSIGN_OR_RETURN(ProviderConfig provider, provider_of(db));
    const std::string lang = language_name(language);
    std::vector<std::string> questions;
    for (size_t i = 0; i < setup_questions().size(); ++i)
        questions.push_back(std::to_string(i + 1) + ". " + std::string(setup_questions()[i]));
    // The scan goes in whole, so its length is the caller's concern. The "8 items" in the last
    // line is fixed text and must follow the number of setup_questions().
    const std::string user = join_lines({
        "Website: " + std::string(name) + " (" + std::string(domain) +
            "). Content language: " + lang + ".",
        "",
        "TEXT OF THE WEBSITE:",
        std::string(scan),
        "",
        "Answer these questions as the owner of this website would, based ONLY on the text "
        "above. Keep each answer to 1-3 sentences, written in " +
            lang +
            ". If the text gives no information for a question, answer with an empty string.",
        join_lines(questions),
        "",
        R"~(Return JSON: {"answers": ["...", ... 8 items in the same order]})~",
    });
    QV_ASSIGN_OR_RETURN(
        Json answer,
        chat_json(provider, ChatClient{},
                  "You help a website owner set up an AI article writer. You summarise what a "
                  "website is about. Respond with JSON only.",
                  user, k_prefill_temperature));
    std::vector<std::string> answers = collect_json_strings(json_member(answer, "answers"));
    // Pads or cuts to one answer per question: with 8 questions, 6 answers gain two blanks and 10
    // lose the last two. A reply without a list gives blanks throughout, not an error.
    answers.resize(setup_questions().size());
    return answers;
}

Result<Json> site_setup_generate(Db& db, std::string_view name, std::string_view domain,
                                 std::string_view language,
                                 const std::vector<std::string>& answers) {
    QV_ASSIGN_OR_RETURN(ProviderConfig provider, provider_of(db));
    // An empty list satisfies all_of as well, so it gives the same error. The provider is read
    // earlier, so a provider error comes first.
    if (std::all_of(answers.begin(), answers.end(),
                    [](const std::string& a) { return trim(a).empty(); }))
        return Error("Answer at least one question");
    const std::string lang = language_name(language);

    std::string pairs;
    // Surplus answers are ignored, and questions past the end of a short list are left out. Blank
    // ones within it are marked: {"", "Shoes"} gives a first pair ending "A: (no answer)" and a
    // second ending "A: Shoes".
    for (size_t i = 0; i < std::min(answers.size(), setup_questions().size()); ++i) {
        std::string given = trim(answers[i]);
        if (given.empty()) given = "(no answer)";
        if (i) pairs += "\n\n";
        pairs += "Q: " + std::string(setup_questions()[i]) + "\nA: " + given;
    }
    // The ~ in the raw strings is needed: the review_mode line contains a closing bracket followed
    // by a quote, which would end a plain raw string. The prompt asks for less than the parser
    // accepts (6 adjectives against 8, 900 characters against 5000), so a slightly long reply is
    // not cut.
    const std::string user = join_lines({
        "Website: " + std::string(name) + " (" + std::string(domain) +
            "). Articles are written in " + lang + ".",
        "",
        "OWNER'S ANSWERS:",
        pairs,
        "",
        "Return a JSON object with exactly these keys:",
        "{",
        R"~(  "summary": "2 sentences in English: what you understood about the site",)~",
        R"~(  "tone_of_voice": {"formality": "informal|neutral|formal", "audience_type": "short description of the reader", "writing_style": "1-2 sentences on how to write", "tone_descriptors": ["up to 6 adjectives in )~" +
            lang + R"~("], "forbidden_words": ["words/phrases never to use, in )~" + lang +
            R"~("], "preferred_vocabulary": ["words/phrases to prefer, in )~" + lang + R"~("]},)~",
        R"~(  "extra_instructions": "concise rules for the writer as bullet lines starting with '- ' (max 900 characters): brand rules, facts, claims to avoid, formats, what to stress",)~",
        R"~(  "search_intents": ["choose from informational, practical, checklist, comparison"],)~",
        R"~(  "cluster_size": {"min_articles": 3-50, "max_articles": 3-50},)~",
        R"~(  "min_posts_per_day": 1-5, "max_posts_per_day": 1-5,)~",
        R"~(  "total_posts_target": number of articles to plan in total,)~",
        R"~(  "review_mode": "draft (owner checks every article) | smart (only weak articles are checked) | autopilot (AI publishes everything)",)~",
        R"~(  "categories": [{"name": "in )~" + lang + R"~(", "description": "one sentence"}])~",
        "}",
        "Base every value on the answers; when an answer is missing, choose a sensible default "
        "for this kind of site. 'Articles per week' maps to posts per day (e.g. 7 per week = 1 "
        "per day).",
    });
    QV_ASSIGN_OR_RETURN(
        Json answer,
        chat_json(provider, ChatClient{},
                  "You configure an AI article writer for a website. From the owner's answers you "
                  "produce a complete, practical configuration. Be concrete, never generic. "
                  "Respond with JSON only.",
                  user, k_generate_temperature));
    return parse_site_profile(answer);
}

} // namespace qv
