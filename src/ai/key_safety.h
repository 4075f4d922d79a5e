#pragma once
// Keeping the owner's keys where they belong: out of broken headers and out of every text that
// reaches the owner, the log or the front end. Private to the ai folder.

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qv {

// A key pasted with a line break (or a stray NUL) would end the header it travels in, so it is
// refused before anything is sent.
Result<void> check_header_key(std::string_view key);

// `text` with every occurrence of each secret (a key, a request URL) of 8 or more bytes replaced
// by "***". Provider messages sometimes quote the key they refused.
std::string without_secrets(std::string text, std::initializer_list<std::string_view> secrets);

} // namespace qv
