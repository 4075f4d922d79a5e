#pragma once
// The typed row of a topic, read in one place.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

struct Topic {
    int64_t id = 0;
    SiteId site_id;
    std::string name;
    std::string description;
    std::string writing_instructions;
    std::string keywords;            // the stored JSON text of a list
    std::string cluster_ideas;       // the stored JSON text of a list
    std::string content_suggestions; // the stored JSON text of a list
    std::string cluster_plan;        // the stored JSON text of an object
    std::optional<int64_t> cluster_min;
    std::optional<int64_t> cluster_max;
    std::string strategic_intent;
    std::optional<int64_t> category_id;
    std::optional<int64_t> template_id;
    std::string status;
    int64_t expansion_count = 0;
    std::optional<std::string> error;
    std::string created_at;

    // A row as `SELECT * FROM topics` gives it.
    static Topic from_row(const Json& row);
};

// The topic, or none when no row has that id; the error is the database's.
Result<std::optional<Topic>> find_topic(Db::Locked& db, int64_t topic_id);
// The topic, or "Topic not found".
Result<Topic> load_topic(Db::Locked& db, int64_t topic_id);

} // namespace qv
