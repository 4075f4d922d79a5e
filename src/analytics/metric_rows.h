#pragma once
// The figures of the two Google services as the rows the sync stores, the Search Console fetch
// of a date window, and the article a page path belongs to.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analytics/analytics_rows.h"
#include "analytics/google_access.h"
#include "platform/json.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// One page-and-day row of the GA4 report.
struct Ga4Row {
    std::string date; // YYYY-MM-DD
    std::string page_path;
    int64_t pageviews = 0;
    int64_t sessions = 0;
    int64_t users = 0;
    double avg_session_duration = 0; // seconds, two decimals
    double bounce_rate = 0;          // percent, two decimals
    int64_t conversions = 0;
};

// The report's rows in order; a row whose date is not YYYYMMDD is dropped.
std::vector<Ga4Row> read_ga4_rows(const Json& answer);
std::optional<Ga4Row> read_ga4_row(const Json& row);

// Page path -> the query objects {clicks, ctr, impressions, position, query} of that page, in
// answer order.
using PageQueries = std::map<std::string, Json>;

struct SearchConsoleData {
    std::string site_used;
    std::vector<SearchConsoleRow> rows;
    PageQueries page_queries;
};

std::vector<SearchConsoleRow> read_sc_page_date_rows(const Json& answer);
PageQueries group_search_console_rows(const Json& answer);

// The page-and-date and page-and-query figures of the window, from the first candidate site id
// that answers both queries; the last failure's text when none does. Takes no lock.
Result<SearchConsoleData> fetch_search_console_rows(const GoogleClient& client,
                                                    std::string_view credentials,
                                                    std::string_view site,
                                                    const std::string& first_day,
                                                    const std::string& last_day);

// The site's article of a page path: by the whole trimmed path as slug, by its last segment as
// slug, then by a link containing it; none for "/" and on any failure. Caller holds the lock.
std::optional<int64_t> match_page_to_article(Db::Locked& db, SiteId site_id,
                                             const std::string& page_path);
std::optional<int64_t> find_article_by_slug(Db::Locked& db, SiteId site_id,
                                            const std::string& slug);

} // namespace qv
