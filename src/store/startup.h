#pragma once
// Start-up of the store: the database in the data folder and the repairs of work an earlier run
// left half done.

#include <filesystem>
#include <memory>

#include "platform/app.h"
#include "platform/result.h"
#include "platform/time.h"
#include "store/db.h"

namespace qv {

inline constexpr const char* k_database_file = "quorvane.db";
inline constexpr const char* k_key_file = "quorvane.key";

// Opens (creating when missing, owner-only) `data_folder`/quorvane.db at the current schema and
// the credential key beside it, then puts briefs and topics that an earlier run left in progress
// back: briefs writing, checking or rewriting become pending; topics expanding become generated,
// generating or suggesting become pending, each with an "Interrupted ..." error. The first
// failure is returned and stops start-up.
Result<std::shared_ptr<Db>> open_store(const std::filesystem::path& data_folder,
                                       Clock& clock = system_clock(), const OpenHooks& hooks = {});

} // namespace qv
