/*
 * Trims text pieces and keeps those above a length bound. The two plain filters share one helper
 * that measures bytes, while the numbering filter measures characters.
 */
#include "records/text_filters.h"

#include "platform/text.h"
#include "records/html_text.h"

namespace qv {

namespace {

// Bytes are counted after trimming, so three two-byte letters make 6 and pass a bound of 5.
std::vector<std::string> keep_longer_than(std::span<const std::string> pieces, size_t bytes) {
    std::vector<std::string> kept;
    for (const std::string& piece : pieces) {
        if (piece.empty()) continue;
        std::string trimmed(trim_text(piece));
        if (trimmed.size() > bytes) kept.push_back(std::move(trimmed));
    }
    return kept;
}

} // namespace

std::vector<std::string> keep_long_sentences(std::span<const std::string> pieces) {
    return keep_longer_than(pieces, 5);
}

std::vector<std::string> keep_long_paragraphs(std::span<const std::string> pieces) {
    return keep_longer_than(pieces, 20);
}

std::vector<NumberedParagraph> number_long_paragraphs(std::span<const std::string> pieces) {
    std::vector<NumberedParagraph> kept;
    size_t position = 0;
    for (const std::string& piece : pieces) {
        if (piece.empty()) continue;
        // The position is taken before the length test, so a piece of blanks uses one up: "", " ",
        // then a long paragraph gives that paragraph position 1.
        size_t this_position = position++;
        std::string trimmed(trim_text(piece));
        if (code_point_count(trimmed) > 20) kept.push_back({this_position, std::move(trimmed)});
    }
    return kept;
}

} // namespace qv
