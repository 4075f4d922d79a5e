#pragma once
// Bodies with Content-Encoding: gzip, as servers send them, and zlib streams as PDF files hold.

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::testing {

// `text` as one gzip stream.
std::string gzip(std::string_view text);

// A gzip stream that decodes to `size` zero bytes, made without ever holding them: a few
// kilobytes of compression bomb per megabyte it decodes to.
std::string gzip_zeros(size_t size);

// `text` as one zlib stream (the form of a PDF's FlateDecode streams).
std::string zlib_deflate(std::string_view text);

// One zlib stream that inflates to `piece` repeated `times` times, made without holding them.
std::string zlib_repeated(std::string_view piece, size_t times);

} // namespace qv::testing
