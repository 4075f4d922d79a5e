#pragma once
// The choice of the next brief to write: in "ahead" mode the most urgent pending brief dated
// within the lead days, in "daily" mode the next one of a site with room in today's quota.

#include <cstdint>
#include <optional>
#include <string>

#include "records/ids.h"
#include "store/db.h"

namespace qv {

// `lead_days` as the loop reads it: an optional sign and digits only, within 64 bits; anything
// else (and no value) is 7.
int64_t parse_lead_days(const std::optional<std::string>& text);

// The pending brief to write next, or none. Takes the lock itself for the whole pick; never
// writes and never fails (a database error answers none).
std::optional<BriefId> pick_next_brief(Db& db, int64_t lead_days);

} // namespace qv
