#pragma once
// The typed row of a brief, read in one place.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "records/statuses.h"
#include "store/db.h"

namespace qv {

struct Brief {
    BriefId id;
    SiteId site_id;
    std::string title;
    std::string focus_keyword;
    std::string secondary_keywords; // the stored JSON text of a list
    std::string article_type;
    std::string content_intent;
    std::string notes;
    std::string brief_content; // the stored JSON text of an object
    // None for a stored word that names no status.
    std::optional<BriefStatus> status;
    std::string stored_status; // the stored word itself, also when it names no status
    std::optional<std::string> error;
    std::optional<std::string> scheduled_at;
    std::optional<ArticleId> article_id;
    std::optional<int64_t> topic_id;
    std::optional<int64_t> cluster_id;
    std::optional<int64_t> template_id;
    std::optional<std::string> experience_used; // the stored JSON text
    int64_t retry_count = 0;
    int64_t max_retries = 3;
    std::optional<std::string> started_at;
    std::optional<std::string> approved_at;
    std::optional<std::string> published_at;
    std::string created_at;

    // The value `brief_content` holds; null when the stored text is not JSON.
    Json content() const;

    // A row as `SELECT * FROM briefs` gives it.
    static Brief from_row(const Json& row);
};

// The brief, or none when no row has that id; the error is the database's.
Result<std::optional<Brief>> find_brief(Db::Locked& db, BriefId brief_id);
// The brief, or "Brief not found".
Result<Brief> load_brief(Db::Locked& db, BriefId brief_id);

} // namespace qv
