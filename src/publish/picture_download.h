#pragma once
// Pictures taken into an article as data URIs, from the stock-photo service or any address.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/time.h"

namespace qv {

// Larger pictures are not taken in.
inline constexpr size_t k_max_picture_bytes = 25 * 1024 * 1024;

// The picture as "data:{type};base64,{bytes}", {type} read from the bytes, after at most four
// attempts with pauses of 1.5, 3 and 4.5 s on `clock`; none when every attempt failed. Only http
// and https addresses are fetched (any other address, and a local one, fails at once, without a
// pause); an answer over k_max_picture_bytes, and a successful answer whose body does not begin
// like a PNG, JPEG, GIF, WebP, BMP, AVIF or HEIC picture, fail at once too, since a second
// attempt gets the same.
std::optional<std::string> download_image(std::string_view url, Clock& clock);

// Whether `url` is an http(s) address on the stock-photo host or one of its subdomains, judged
// by the parsed host (the host of QUORVANE_PIXABAY_BASE when set, else pixabay.com).
bool is_stock_picture_address(std::string_view url);

} // namespace qv
