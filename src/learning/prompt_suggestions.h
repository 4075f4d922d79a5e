#pragma once
// Prompt suggestions: the active rules distilled by a model into new instructions for the write
// step of the article pipeline, applied by the owner with a version kept, and rolled back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/result.h"
#include "records/step.h"
#include "store/db.h"

namespace qv {

// The extra instructions of the first write step of the article pipeline that applies to the
// scope (site, else global, else built in); empty when there are none. Locks by itself.
std::string current_extra_instructions(Db& db, std::optional<int64_t> site_id);

// Sets the extra instructions of every write step of the list, giving a step whose config is not
// an object a new one. Error: "The article pipeline has no write step" (the list is unchanged).
Result<void> set_extra_instructions(std::vector<Step>& steps, const std::string& text);

// Writes the text into every write step of the scope's article pipeline, storing it as the
// scope's own pipeline. Error: "The article pipeline has no write step". Locks by itself.
Result<void> save_extra_instructions(Db& db, std::optional<int64_t> site_id,
                                     const std::string& text);

// A new pending suggestion for the scope (none: all sites); its id. Never holds the lock
// across the model call.
Result<int64_t> learning_suggest_prompt(App& app, Db& db, std::optional<int64_t> site_id);

// Writes the suggestion's proposed text into its scope's pipeline and records the version.
Result<void> learning_apply_suggestion(App& app, Db& db, int64_t id);

Result<void> learning_dismiss_suggestion(App& app, Db& db, int64_t id);

// Puts back the text that was in place before the version.
Result<void> learning_rollback(App& app, Db& db, int64_t history_id);

} // namespace qv
