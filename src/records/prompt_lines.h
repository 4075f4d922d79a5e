#pragma once
// The numbered lines in which prompts list records (link targets, set-up answers, products, FAQ
// items, paragraphs), and the two shapers that reduce search results to the members later
// prompts use. Each formatter gives one text per record; the caller joins them.

#include "platform/json.h"
#include "records/context_readers.h"
#include "records/record_types.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The eight questions of the site set-up questionnaire, in order.
std::span<const std::string_view> setup_questions();

// "Q: {question}\nA: {answer}" for at most the first 8 answers; a blank answer is "(no answer)".
std::vector<std::string> format_setup_answers(std::span<const std::string> answers);

// "{n}. {name}" for each element of the brief's product_names array, by json_value_display.
std::vector<std::string> format_product_name_lines(const Json& product_names);

// "{n}. Q: {question}\n   A: {answer}" for each FAQ item; non-text members read as empty.
std::vector<std::string> format_faq_lines(const Json& items);

// "[{i}] {text}" from 0, each paragraph's inner HTML without tags, cut to 450 characters.
std::vector<std::string> format_paragraph_lines(std::string_view content,
                                                std::span<const ByteSpan> paragraphs);

// The first 5 organic results as {link, snippet, title}, non-text members as "".
Json shape_serp_results(const Json& organic);

// The first 3 organic results as {snippet, title, url}, `url` taken from "link".
Json shape_step_search_results(const Json& organic);

} // namespace qv
