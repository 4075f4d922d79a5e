#pragma once
// The token the bridge asks of every request, kept per data folder. A page holds it as a cookie;
// keeping it across runs lets an open page reach the program again after a restart (an update,
// a crash, the owner starting it again on the same folder) without a new address.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.h"

namespace qv {

inline constexpr const char* k_access_token_file = "bridge-token";

// The token stored in the data folder: 64 lower-case hex digits in an owner-only regular file.
// A missing or malformed file, a file others can read, or anything but a regular file of this
// user is replaced by a fresh random token, written 0600. An error when it cannot be written.
Result<std::string> load_access_token(const std::filesystem::path& data_folder);

// The stored token as it is, without making one: none when there is no usable one.
std::optional<std::string> read_access_token(const std::filesystem::path& data_folder);

} // namespace qv
