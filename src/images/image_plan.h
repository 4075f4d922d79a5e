#pragma once
// The image plan a brief carries, read leniently from whatever shape the planning model gave it,
// and the small HTML toolkit that places pictures into an article.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json.h"

namespace qv {

struct ImagePlan {
    std::string featured_prompt;
    std::string query;
    std::string fallback_query;
    std::string category;
    std::vector<std::string> body_prompts;
    std::vector<std::string> body_captions; // by position of body_prompts
};

// One picture ready for placement; exactly one of data_uri and url is present.
struct ArticleImage {
    std::string alt;
    std::string caption;
    std::optional<std::string> data_uri;
    std::optional<std::string> url;

    const std::string& source() const { return data_uri ? *data_uri : *url; }
};

// The plan of a brief's `image_search_terms` member (null when missing). Never fails.
ImagePlan read_image_plan(const Json& value);
// A text trimmed, or the first text of a list; anything else the empty text.
std::string plan_text(const Json* value);
// A text as a list of one, or one item per list element (empty items kept, so that prompts and
// captions keep their positions).
std::vector<std::string> plan_list(const Json* value);

// The one figure markup of article pictures; every inserted text is escaped.
std::string figure_html(std::string_view source, std::string_view alt, std::string_view caption);
size_t count_img_tags(std::string_view html);
// The byte offsets just behind each H2; `skip_closing` leaves out FAQ and closing headings.
std::vector<size_t> h2_sections(std::string_view html, bool skip_closing);
// (offset, picture number) pairs, spread over the eligible H2 sections.
std::vector<std::pair<size_t, size_t>> pick_sections(std::string_view html, size_t pictures);
std::string insert_at(std::string_view text, size_t offset, std::string_view insert);
// One figure behind H2 number `section` (the last when beyond), else behind the first
// paragraph, else at the end.
std::string insert_after_paragraph(std::string_view html, size_t section, std::string_view source,
                                   std::string_view alt, std::string_view caption);
std::string first_non_empty(const std::string& a, const std::string& b, const std::string& c);
ArticleImage image_record(std::string source, std::string alt, std::string caption);

std::string url_encode_query(std::string_view text);
// A stock-photo search hit's largeImageURL, else its webformatURL, when a non-empty text.
std::optional<std::string> pixabay_hit_url(const Json& hit);

} // namespace qv
