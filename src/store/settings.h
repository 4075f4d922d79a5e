#pragma once
// The global settings as the front end reads and writes them all at once, and the log.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"
#include "store/db.h"

namespace qv {

// The refusal of a language (a site's, or the `language` setting) that is not a language tag.
inline constexpr std::string_view k_bad_language_code =
    "The language must be a language code such as nl or en-GB.";

// Every stored key with its text, as the views get it: a saved credential reads
// `k_saved_secret` (one that cannot be opened with this installation's key reads as the empty
// text). The readers that use a key take it with `get_setting`.
Result<Json> get_settings(Db& db);

// Stores every member in one transaction: all of them, or none when one fails. A credential
// given as `k_saved_secret` is left as it is stored.
Result<void> save_settings(Db& db, const std::map<std::string, std::string>& values);

// A key as a form gives it to a test: `given` itself, or for `k_saved_secret` the saved value of
// the credential setting `key` (none when nothing is saved). Locks `db` for the read.
std::optional<std::string> saved_credential(Db& db, std::string_view key, std::string_view given);

// The 100 newest log lines, newest first.
Result<std::vector<Json>> list_logs(Db& db);

} // namespace qv
