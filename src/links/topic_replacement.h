#pragma once
// The overlap sweep replaces the planned briefs it cancels and re-plans the sites it changed;
// topics live above this folder and install their implementation at start-up. Until then
// nothing is replaced or re-planned, and each call answers why.

#include <cstdint>
#include <memory>

#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

class TopicService {
public:
    virtual ~TopicService() = default;
    // Dates the site's undated pending briefs. Takes the lock itself.
    virtual Result<void> replan_site_schedule(Db& db, SiteId site_id);
    // New briefs for the topic; how many were created.
    virtual Result<int64_t> expand_topic(Db& db, int64_t topic_id, int64_t wanted);
};

// What the overlap services of this folder reach at run time: the topics. The program's bundle
// of services is one.
struct LinksPorts {
    std::shared_ptr<TopicService> topics = std::make_shared<TopicService>();
};

} // namespace qv
