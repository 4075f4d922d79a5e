#pragma once
// Bodies with Content-Encoding: gzip, as servers send them.

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::testing {

// `text` as one gzip stream.
std::string gzip(std::string_view text);

// A gzip stream that decodes to `size` zero bytes, made without ever holding them: a few
// kilobytes of compression bomb per megabyte it decodes to.
std::string gzip_zeros(size_t size);

} // namespace qv::testing
