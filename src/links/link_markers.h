#pragma once
// Internal-link markers in article HTML: "[INTERNAL_LINK: anchor | topic]", where the anchor is
// the article's own words and the topic the target article's focus keyword. The program never
// turns a marker into a link; the receiver on the owner's site does. Every function here is a
// pure text operation; offsets are byte offsets and every cut falls on a character boundary.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "records/record_types.h"

namespace qv {

// The marker as the program writes it.
std::string link_marker(std::string_view anchor, std::string_view topic);

// The start of the FAQ heading, or html.size() when there is none.
size_t find_faq_heading(std::string_view html);

// The inner HTML spans of the body's paragraphs that hold neither a marker nor a link.
std::vector<ByteSpan> linkable_paragraphs(std::string_view html);

// The paragraph with a marker on the first occurrence of `phrase` (1 to 6 words, found
// case-insensitively on word boundaries, with at least 4 letters or digits after it); none
// when the phrase cannot be linked here.
std::optional<std::string> insert_link_marker(std::string_view paragraph, std::string_view phrase,
                                              std::string_view topic);

// The HTML with one marker for a target, put on its focus keyword or else on one of its
// secondary keywords in the first linkable paragraph that takes one; none when none does.
std::optional<std::string> place_link_by_phrase(std::string_view html,
                                                std::string_view focus_keyword,
                                                std::span<const std::string> secondary_keywords);

// The text with every marker replaced by its anchor.
std::string remove_link_markers(std::string_view text);

// The HTML with the markers of the FAQ section replaced by their anchors; the body unchanged.
std::string strip_faq_link_markers(std::string_view html);

struct ExistingLinks {
    std::vector<std::string> marker_topics; // lower-cased topics of the body's markers
    size_t internal_links = 0;              // links anywhere in the HTML into the owner's site
};

// The markers and internal links an article already has; `site_domain` as stored, maybe empty.
ExistingLinks scan_existing_links(std::string_view html, std::string_view site_domain);

// The number of markers anywhere in the text, FAQ included.
size_t count_link_markers(std::string_view text);

// The text `domain` of a sites row; none without a row or without a text domain.
std::optional<std::string> site_domain_field(const Json* row);

} // namespace qv
