#pragma once
// The one rule by which the program turns a text into comparable words, the stored-embedding
// decoder, and the shaping of building blocks and long documents for prompts.

#include "platform/json.h"
#include "records/record_types.h"
#include <cstdint>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qv {

using WordSet = std::unordered_set<std::string>;

// Adds the lower-cased words of `text` that have more than 4 characters, or 2 to 4 characters
// that are all ASCII digits. Words are runs of Unicode alphabetic or numeric characters.
void collect_word_set(std::string_view text, WordSet& words);

// Whether a code point is part of a word: a letter of any script or a number of any kind
// (superscript digits and Roman numerals included).
bool is_word_code_point(int32_t c);

// The website-experience variant: every lower-cased word of at least 4 characters.
void collect_term_set(std::string_view text, WordSet& terms);

// One little-endian float per whole 4-byte group; a remainder of 1 to 3 bytes is ignored.
std::vector<float> decode_embedding_bytes(std::span<const unsigned char> bytes);

// [{id, text, type}] per block, in order; `type` is null for a block without one.
Json build_text_blocks(std::span<const BuildingBlock> blocks);

// "[{type}] {first 240 characters, line feeds as blanks}" for at most the first 60 blocks.
std::vector<std::string> format_block_lines(std::span<const BuildingBlock> blocks);

// Consecutive pieces of 14,000 characters (the last shorter), at most `max_pieces` of them.
std::vector<std::string> split_document_pieces(std::string_view document, size_t max_pieces);

} // namespace qv
