/*
 * Turns records into the text entries that prompts list, and cuts search results down to a few
 * members. Each formatter walks its input in order and returns one string per record; product, FAQ
 * and paragraph entries carry a running number. Input that is not a JSON array gives an empty
 * result. Both search shapers share shape_results and differ in the limit and in the name of the
 * link member.
 */
#include "records/prompt_lines.h"

#include "platform/text.h"
#include "records/html_text.h"
#include "records/json_text.h"

#include <algorithm>
#include <array>

namespace qv {

namespace {

// Answers are matched to these by position alone, so a changed order would put stored answers
// under other questions.
constexpr std::array<std::string_view, 8> questions = {
    "What is this website about? (the subject, what you offer or sell)",
    "Who are your readers or customers?",
    "What should the articles achieve? (traffic, sales, authority)",
    "How should the articles sound? (tone, formal or informal)",
    "Words or phrases to always use, and words never to use",
    "Rules or facts the writer must respect (prices, claims, brand rules)",
    "Which topics or categories do you write about?",
    "How many articles per week, and how involved do you want to be? (check every article, only "
    "the weak ones, or let the AI publish)",
};

Json shape_results(const Json& organic, size_t limit, bool link_as_url) {
    Json shaped = Json::array();
    if (!organic.is_array()) return shaped;
    for (size_t i = 0; i < organic.size() && i < limit; ++i) {
        // An element that is no object still takes a place within the limit and yields empty
        // texts.
        const Json& result = organic[i];
        Json item = {{"snippet", json_str_member(result, "snippet")},
                     {"title", json_str_member(result, "title")}};
        item[link_as_url ? "url" : "link"] = json_str_member(result, "link");
        shaped.push_back(std::move(item));
    }
    return shaped;
}

} // namespace

std::span<const std::string_view> setup_questions() {
    return questions;
}

std::vector<std::string> format_setup_answers(std::span<const std::string> answers) {
    std::vector<std::string> entries;
    // The loop stops at the shorter list: three answers give three entries, and the questions
    // after them are not mentioned.
    for (size_t i = 0; i < answers.size() && i < questions.size(); ++i) {
        std::string answer = trim(answers[i]);
        if (answer.empty()) answer = "(no answer)";
        entries.push_back("Q: " + std::string(questions[i]) + "\nA: " + answer);
    }
    return entries;
}

std::vector<std::string> format_product_name_lines(const Json& product_names) {
    std::vector<std::string> lines;
    if (!product_names.is_array()) return lines;
    size_t n = 0;
    for (const Json& name : product_names)
        lines.push_back(std::to_string(++n) + ". " + json_value_display(name));
    return lines;
}

std::vector<std::string> format_faq_lines(const Json& items) {
    std::vector<std::string> lines;
    if (!items.is_array()) return lines;
    size_t n = 0;
    for (const Json& item : items) {
        lines.push_back(std::to_string(++n) + ". Q: " + json_str_member(item, "question") +
                        "\n   A: " + json_str_member(item, "answer"));
    }
    return lines;
}

std::vector<std::string> format_paragraph_lines(std::string_view content,
                                                std::span<const ByteSpan> paragraphs) {
    std::vector<std::string> lines;
    lines.reserve(paragraphs.size());
    size_t n = 0;
    for (const ByteSpan& span : paragraphs) {
        // A span that reaches past the content is cut at its end rather than read past it.
        size_t begin = std::min(span.begin, content.size());
        // clamp needs its lower bound not above its upper one, which the capped begin ensures.
        // With 100 bytes of content, [90, 120) becomes [90, 100) and [150, 160) becomes empty.
        size_t end = std::clamp(span.end, begin, content.size());
        // Tags go before the cut, so markup does not use up the 450 characters.
        std::string text = cut_code_points(strip_tags(content.substr(begin, end - begin)), 450);
        // An empty paragraph still gets its line, so the number stays equal to the index in
        // `paragraphs`.
        lines.push_back("[" + std::to_string(n++) + "] " + text);
    }
    return lines;
}

Json shape_serp_results(const Json& organic) {
    return shape_results(organic, 5, false);
}

Json shape_step_search_results(const Json& organic) {
    return shape_results(organic, 3, true);
}

} // namespace qv
