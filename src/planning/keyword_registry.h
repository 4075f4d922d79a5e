#pragma once
// The keyword registry: per site, the keywords its briefs already target as focus or secondary
// keyword, so that planning prompts can name what is taken and new briefs can refuse a focus
// keyword another brief owns. Beside it two write helpers that planning shares (the secondary
// keywords of one brief, one key of a site's settings) and the two keyword upkeep commands.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "planning/topic_tasks.h"
#include "platform/app.h"
#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// Registers `keyword` trimmed and lower-cased for the site, once per site and type: the first
// registration keeps its brief and topic. An empty keyword does nothing; a failed write is
// dropped. The caller holds the lock.
void register_keyword(Db::Locked& db, SiteId site_id, std::string_view keyword,
                      std::string_view type, BriefId brief_id, std::optional<int64_t> topic_id);

// The keywords in use on a site, in row order; two empty lists when the read fails.
struct SiteKeywords {
    std::vector<std::string> focus;
    std::vector<std::string> secondary;
};
SiteKeywords site_keyword_registry(Db::Locked& db, SiteId site_id);

// Replaces the brief's secondary keywords (column and brief_content) and registers each one.
// Takes the lock itself; failures are dropped.
void set_brief_secondary_keywords(Db& db, SiteId site_id, BriefId brief_id,
                                  const std::vector<std::string>& keywords,
                                  std::optional<int64_t> topic_id);

// Sets (or, with no value, removes) one key of the site's settings object and writes the whole
// object back; every other key, sealed secrets included, stays as stored. Settings that are no
// JSON object count as an empty object. A failed write is dropped. The caller holds the lock.
void update_site_settings_key(Db::Locked& db, SiteId site_id, std::string_view key,
                              const std::optional<Json>& value);

// Hands the pending briefs with a focus keyword (of the site and topic, where given) to the
// keyword-assignment task; their number. Fails with "No pending briefs to optimise" when there
// are none, else with the task starter's error. Writes nothing itself.
Result<uint64_t> optimize_keywords(App& app, std::shared_ptr<Db> db, std::optional<SiteId> site_id,
                                   std::optional<int64_t> topic_id, KeywordChoice choice);

struct OutdatedYearCounts {
    int64_t briefs = 0;
    int64_t articles = 0;
};

// Takes year mentions out of the site's pending briefs (comparisons move recent years forward
// instead) and brings 2024 and 2025 up to the current UTC year of the database's clock in all
// its articles. In article HTML the web addresses (src, href and srcset values, data: URIs) are
// left alone. Holds the lock throughout and emits "data-changed" after releasing it.
Result<OutdatedYearCounts> fix_outdated_years(App& app, Db& db, SiteId site_id);

} // namespace qv
