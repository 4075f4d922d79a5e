#pragma once
// The token the bridge asks of every request. Each run makes a new one: a token seen once (in a
// page, a log, a process list) opens no later run. The running program keeps its token in the
// data folder, where a second start on that folder reads it to prove that the program on the
// recorded port is the one holding it (present.h), without sending it there.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.h"

namespace qv {

inline constexpr const char* k_access_token_file = "bridge-token";

// A fresh random token (64 lower-case hex digits) for this run, written owner-only (0600) into
// the data folder in place of whatever stood at its name (an earlier run's token, a link, a
// FIFO: replaced, never written through). An error when it cannot be written; the token is then
// lost with it.
Result<std::string> make_access_token(const std::filesystem::path& data_folder);

// The stored token as it is: none when there is no usable one (missing, malformed, readable by
// others, or anything but a regular file of this user).
std::optional<std::string> read_access_token(const std::filesystem::path& data_folder);

} // namespace qv
