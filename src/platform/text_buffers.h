#pragma once

#include <cstddef>
#include <string>

namespace qv {

// Large texts (an owner's whole article list is several megabytes, the queue's list half a
// megabyte) are written into a buffer kept from the last one that was sent, while the user is
// still clicking. The program gives a large block back to the system when it is freed (and the
// heap gives back its free top past 256 KB), and a fresh one costs a fault and a zero fill per
// page and a cold first write to each of them: for a 7.6 MB list that took longer than writing
// the list itself. A buffer is kept for half a second after it comes back, then freed, so the
// program's memory falls back as before.

// An empty text with room for at least `capacity` bytes: a kept buffer where one is large
// enough, else a new one.
std::string take_text_buffer(size_t capacity);

// Keeps `text`'s buffer for a later `take_text_buffer` when it is large (256 KB to 64 MB; at
// most two are kept); a smaller or larger one is simply freed.
void give_back_text_buffer(std::string&& text);

// The pieces of a text sent as it is written (a long list, in parts of a little under this
// size) come from pieces kept the same way, up to 256 of them: a list of 20,000 articles would
// otherwise fault in a fresh 7 MB at every call.
inline constexpr size_t k_text_piece_capacity = 80 * 1024;

// An empty text with room for k_text_piece_capacity bytes, kept from an earlier piece where
// there is one.
std::string take_text_piece();

// Keeps a piece's buffer for a later `take_text_piece` (one of exactly that capacity); any
// other is simply freed.
void give_back_text_piece(std::string&& piece);

// The capacity of the buffers and pieces kept now.
size_t kept_text_bytes();

} // namespace qv
