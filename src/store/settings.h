#pragma once
// The global settings as the front end reads and writes them all at once, and the log.

#include <map>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"
#include "store/db.h"

namespace qv {

// Every stored key with its text (credentials in plain text; one that cannot be opened with
// this installation's key reads as the empty text).
Result<Json> get_settings(Db& db);

// Stores every member in one transaction: all of them, or none when one fails.
Result<void> save_settings(Db& db, const std::map<std::string, std::string>& values);

// The 100 newest log lines, newest first.
Result<std::vector<Json>> list_logs(Db& db);

} // namespace qv
