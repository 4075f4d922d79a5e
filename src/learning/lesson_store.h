#pragma once
// The lesson store: how a new writing rule enters the `lessons` table. A rule that has the same
// text as a stored one (or, with embeddings, nearly the same meaning) confirms that one instead
// of being inserted; a rule learned only from a failed quality check waits as a candidate until
// it has been confirmed often enough; every insert caps the active rules of its scope at 40.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "store/db.h"

namespace qv {

// The rule offered to the store.
struct NewLesson {
    std::optional<int64_t> site_id; // none: a global rule
    std::string language;
    std::string article_type; // empty is stored as NULL
    std::string rule;         // already trimmed
    std::string rationale;
    std::string check_type;
    std::string source; // "quality", "feedback" or "manual"
    std::optional<std::string> openai_api_key;
};

// Active, switched-on rules allowed per scope (one site, or the global rules).
inline constexpr int64_t k_active_lesson_cap = 40;

// Similarity above which two embedded rules count as the same rule.
inline constexpr float k_same_rule_similarity = 0.88f;

// True when a row was inserted, false when an existing rule was confirmed instead. Requests the
// embedding without the lock, then holds the lock from the comparison to the cap. Errors are the
// database's messages.
Result<bool> store_lesson(Db& db, const NewLesson& lesson);

// Lower case, white space collapsed to single spaces, trimmed: the form in which two rules are
// compared for equal text.
std::string normalize_rule_text(std::string_view text);

// The setting lesson_min_confirmations as a whole number; 2 when absent or unreadable (a
// surrounding space makes it unreadable).
int64_t lesson_min_confirmations_setting(Db::Locked& db);

// Switches off the lowest-scoring active rules of the scope (none: the global rules) until at
// most 40 are left on; failures are silent.
void cap_active_lessons(Db::Locked& db, std::optional<int64_t> site_id);

} // namespace qv
