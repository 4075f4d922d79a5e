/*
 * Collects web material and leaves it in the run state for the prompt builder. One step asks a
 * model for search queries, runs them and condenses the results into a fact sheet. The other
 * searches the focus keyword, reads the top pages and lets a model compare them. Both return a
 * short note on what they found. When the model call fails, the first step goes on with fixed
 * queries, while the second ends without an analysis.
 */
#include "generation/research_steps.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ai/answers.h"
#include "generation/article_html.h"
#include "pipeline/default_prompts.h"
#include "pipeline/step_options.h"
#include "platform/http.h"
#include "platform/text.h"
#include "records/html_text.h"
#include "refine/prompt_fields.h"
#include "refine/prompt_helpers.h"
#include "refine/research.h"

namespace qv {

namespace {

constexpr size_t k_max_queries = 8;
// The search request asks for 3 results with its own literal, and the returned note and the
// writing prompt both speak of the top 3, so a change here must be made there too.
constexpr size_t k_competitor_pages = 3;
// Applies to each page, so three pages bring at most 9000 code points of page text into the
// comparison prompt.
constexpr size_t k_page_chars = 3000;
// A page that large is no article; reading it would only cost memory and time.
constexpr size_t k_max_page_bytes = 2 * 1024 * 1024;

constexpr std::string_view k_competitor_system_prompt =
    "You are an SEO content analyst. Respond in valid JSON.";
// The writing prompt reads five of these keys by name: the average and recommended word counts,
// the common topics, the content gaps and the headings. Renaming one here requires the same change
// there.
constexpr std::string_view k_competitor_answer_shape =
    R"({"avg_word_count": number, "common_topics": [], "content_gaps": [], "strengths": [], )"
    R"("weaknesses": [], "recommended_word_count": number, "recommended_headings": [], )"
    R"("summary": ""})";

// The first eight texts of the answer's `queries` list, as they come; other items are skipped.
std::vector<std::string> proposed_queries(const Json& answer) {
    std::vector<std::string> queries;
    if (!answer.is_object()) return queries;
    auto list = answer.find("queries");
    if (list == answer.end() || !list->is_array()) return queries;
    for (const Json& item : *list) {
        // The cap counts accepted texts, not items looked at: in a list of "a", 5 and "b" the
        // number is passed over and both texts are kept.
        if (queries.size() == k_max_queries) break;
        if (item.is_string()) queries.push_back(item.get<std::string>());
    }
    return queries;
}

// The competitor search's country, from the language alone.
std::string competitor_country(const std::string& language) {
    // Two languages map to a country with another code; any other code is returned unchanged, so
    // "nl" searches in "nl".
    if (language == "pt") return "br";
    if (language == "en") return "us";
    return language;
}

// The page as prompt text, or the search snippet when the page cannot be had: no answer, a time
// out, a status outside 200 to 299, a body over the size cap, a link that is not http(s), or
// one that leads (also by a redirect) to a local or private address.
std::string competitor_page_text(const std::string& link, const std::string& snippet) {
    HttpRequest request;
    request.url = link;
    request.origin = AddressOrigin::Outside;
    request.user_agent = "Mozilla/5.0 (compatible; Parvelith/1.0)";
    // The pages are read one after another, so slow ones add up; the short limit bounds the wait
    // for each.
    request.timeout = std::chrono::seconds(8);
    request.max_redirects = 10;
    request.max_body_bytes = k_max_page_bytes;
    auto response = http_send(request);
    if (!response.ok() || response->status < 200 || response->status > 299) return snippet;
    return html_to_prompt_text(body_text(*response));
}

} // namespace

StepOutcome research_step(const Step& step, const RunContext& context, RunState& state) {
    // Returns at once with the error when the step's provider cannot be set up. The database is
    // dereferenced here, so this step needs a run that has one.
    QV_ASSIGN_OR_RETURN(ProviderConfig provider,
                        step_llm_options(context.input.provider, *context.input.db, step.config));
    std::string article_type = context.input.brief.article_type;
    if (article_type.empty()) article_type = "blog post";
    const std::string prompt =
        fill_at_placeholders(k_research_query_prompt, {{"LANG", language_label(context.language)},
                                                       {"TITLE", context.facts.title},
                                                       {"FOCUS", context.facts.focus_keyword},
                                                       {"ARTICLE_TYPE", article_type}});
    // Proposing queries is a small job: on OpenAI it runs on the small model.
    const ProviderConfig query_model = config_with_openai_model(provider, "gpt-4.1-mini");

    std::vector<std::string> queries;
    // The fixed queries serve only a failed call: keyword "zonnepanelen" then gives "zonnepanelen
    // onderzoek", "zonnepanelen cijfers" and "zonnepanelen rapport". An answer without usable
    // queries leaves the list empty.
    if (auto answer = chat_json(query_model, context.client, "", prompt, 0.5); answer.ok()) {
        queries = proposed_queries(*answer);
    } else {
        for (const char* word : {"onderzoek", "cijfers", "rapport"})
            queries.push_back(context.facts.focus_keyword + " " + word);
    }

    const std::vector<Json> sources =
        research_items(context.input.keys.serper_key.value_or(""), queries,
                       search_country(context.language, context.country), context.language);
    // Must be built before `queries` is moved into the state below, or the count would be taken
    // from a moved-from list.
    const std::string note =
        std::to_string(queries.size()) + " queries, " + std::to_string(sources.size()) + " sources";
    state.research =
        ResearchFindings{research_facts_block(sources), std::move(queries), Json(sources)};
    return note;
}

StepOutcome competitors_step(const Step& /*step*/, const RunContext& context, RunState& state) {
    if (!context.input.keys.serper_key) return std::string("skipped (no Serper key)");
    const Json body = {{"q", context.facts.focus_keyword},
                       {"num", 3},
                       {"gl", competitor_country(context.language)},
                       {"hl", context.language}};
    std::vector<std::string> blocks;
    if (auto organic = serper_organic_search(*context.input.keys.serper_key, body); organic.ok()) {
        for (size_t i = 0; i < organic->size() && i < k_competitor_pages; ++i) {
            const Json& result = (*organic)[i];
            const std::string link = json_str_member(result, "link");
            const std::string title = json_str_member(result, "title");
            const std::string text = competitor_page_text(link, json_str_member(result, "snippet"));
            // The word count is taken from the full text and only the content is cut, so the model
            // can judge the length of pages it sees in part.
            blocks.push_back("## Position " + std::to_string(i + 1) + ": " + title + "\nURL: " +
                             link + "\nWord count: " + std::to_string(word_count(text)) +
                             "\n\nContent: " + cut_code_points(text, k_page_chars));
        }
    }

    // Cleared before the exits below, so a search or model call that yields nothing leaves no
    // older analysis for the writing prompt.
    state.competitor_analysis.reset();
    if (blocks.empty()) return std::string("no competitor data");
    std::string joined;
    for (size_t i = 0; i < blocks.size(); ++i) joined += (i ? "\n\n" : "") + blocks[i];
    const std::string prompt = "Focus keyword: " + context.facts.focus_keyword +
                               "\nLanguage: " + context.language +
                               "\n\nCompetitor articles ranking for this keyword:\n\n" + joined +
                               "\n\nReturn JSON: " + std::string(k_competitor_answer_shape);
    // Runs on the run's own provider; unlike the research step, this one takes no model choice
    // from the step's settings.
    auto answer =
        chat_json(context.input.provider, context.client, k_competitor_system_prompt, prompt, 0.3);
    if (!answer.ok()) return std::string("no competitor data");
    state.competitor_analysis = std::move(*answer);
    return std::string("top-3 analysed");
}

} // namespace qv
