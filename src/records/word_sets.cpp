/*
 * Splits text into words for comparison, decodes stored embeddings, and shapes blocks and
 * documents for prompts. Both word collectors use one splitter and differ in when they lower-case
 * and which lengths they keep. The text walkers first repair invalid UTF-8 into local storage and
 * then work on views of it.
 */
#include "records/word_sets.h"

#include "platform/ascii.h"
#include "platform/text.h"
#include "platform/utf8.h"

#include <cstring>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace qv {

namespace {

// Calls `piece` with each run of alphanumeric characters of `text`, as written.
template <class Piece> void for_each_word(std::string_view text, Piece piece) {
    // Declared outside the branch because `text` may end up viewing it until the last piece is
    // handed out. Pieces are views too, so a callback must copy what it keeps.
    std::string storage;
    if (!is_valid_utf8(text)) {
        storage = valid_utf8(text);
        text = storage;
    }
    const auto length = static_cast<int32_t>(text.size());
    // Byte offset where the current word began, or -1 between words.
    int32_t word_start = -1;
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        // Advances `i` past the whole character, which is why `start` was saved: it marks the end
        // of a word when this character is not part of one.
        U8_NEXT(text.data(), i, length, c);
        if (is_word_code_point(c)) {
            if (word_start < 0) word_start = start;
            continue;
        }
        if (word_start >= 0)
            piece(text.substr(static_cast<size_t>(word_start),
                              static_cast<size_t>(start - word_start)));
        word_start = -1;
    }
    // A word that runs to the end of the text has no following separator to close it.
    if (word_start >= 0) piece(text.substr(static_cast<size_t>(word_start)));
}

} // namespace

bool is_word_code_point(int32_t c) {
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
        return true;
    default:
        return false;
    }
}

void collect_word_set(std::string_view text, WordSet& words) {
    for_each_word(text, [&](std::string_view piece) {
        std::string lower = to_lower(piece);
        size_t length = code_point_count(lower);
        // "2024" and "12" are kept as digits, "7" is too short, and "word" is dropped because four
        // letters are not enough here.
        if (length > 4 || (length >= 2 && is_ascii_digits(lower))) words.insert(std::move(lower));
    });
}

void collect_term_set(std::string_view text, WordSet& terms) {
    // Lower-casing first can change where words end (a letter may map to several), so this
    // variant splits the lower-cased text rather than lower-casing the pieces.
    for_each_word(to_lower(text), [&](std::string_view piece) {
        if (code_point_count(piece) >= 4) terms.emplace(piece);
    });
}

// The bits are put together by shifts, so the result does not depend on the machine's byte order:
// 00 00 80 3F becomes 0x3F800000, which is 1.0.
std::vector<float> decode_embedding_bytes(std::span<const unsigned char> bytes) {
    std::vector<float> vector(bytes.size() / 4);
    for (size_t i = 0; i < vector.size(); ++i) {
        const unsigned char* b = bytes.data() + 4 * i;
        uint32_t bits = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                        static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
        std::memcpy(&vector[i], &bits, sizeof bits);
    }
    return vector;
}

Json build_text_blocks(std::span<const BuildingBlock> blocks) {
    Json array = Json::array();
    for (const BuildingBlock& block : blocks) {
        array.push_back({{"id", block.id},
                         {"text", block.content},
                         {"type", block.block_type ? Json(*block.block_type) : Json(nullptr)}});
    }
    return array;
}

std::vector<std::string> format_block_lines(std::span<const BuildingBlock> blocks) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < blocks.size() && i < 60; ++i) {
        std::string content = cut_code_points(blocks[i].content, 240);
        // Keeps each block on one line as far as line feeds go. A block without a type still gets
        // its brackets, as "[] text".
        for (char& c : content)
            if (c == '\n') c = ' ';
        lines.push_back("[" + blocks[i].block_type.value_or("") + "] " + content);
    }
    return lines;
}

// Cuts fall between characters, so no piece ends inside a UTF-8 sequence. With 30,000 characters
// the pieces hold 14,000, 14,000 and 2,000; a `max_pieces` of 2 drops the last 2,000.
std::vector<std::string> split_document_pieces(std::string_view document, size_t max_pieces) {
    constexpr size_t piece_length = 14000;
    std::string storage;
    if (!is_valid_utf8(document)) {
        storage = valid_utf8(document);
        document = storage;
    }
    std::vector<std::string> pieces;
    while (!document.empty() && pieces.size() < max_pieces) {
        size_t cut = code_point_offset(document, piece_length);
        pieces.emplace_back(document.substr(0, cut));
        document.remove_prefix(cut);
    }
    return pieces;
}

} // namespace qv
