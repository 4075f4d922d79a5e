#pragma once
// Learning rules from articles: from an article's failing quality checks (automatically after a
// failed report, or on the owner's request), from the feedback given when a brief is rejected for
// a rewrite, and typed by the owner. Every rule goes through store_lesson.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// The system prompt of both model paths.
std::string lesson_system_prompt();

// An answered rule, trimmed, when it is 15 to 260 bytes long.
std::optional<std::string> accepted_rule(std::string_view rule);

// Shows the article's failing checks (on request, without any: its checks below 95) and the
// known rules to the model and stores the rules it answers; the number of new rules. Rules are
// "quality" rules, or "manual" on request. Errors: "article not found", the provider's key-missing
// text, the model's error, the database's. Locks by itself, never across the model call.
Result<int64_t> build_lesson_context(Db& db, ArticleId article_id, bool on_request);

// Turns an editor's feedback on the brief into at most two rules; ends silently on any failure.
void learn_lessons_task(const std::string& feedback, std::shared_ptr<Db> db, BriefId brief_id);

// Stores a rule typed by the owner (for a site, or for all sites) and tells the pages; a rule that
// confirms a stored one succeeds as well. Error: "Write the rule as a short instruction".
Result<void> learning_add(App& app, Db& db, std::optional<int64_t> site_id, std::string_view rule);

} // namespace qv
