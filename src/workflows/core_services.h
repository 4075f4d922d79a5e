#pragma once
// The services as one bundle, shared by the commands, the tasks and the background loop.
//
// The subsystems the workflows drive (publishing, analytics, the price check, the pipelines) are
// the subsystems' own objects from the start; a test puts a recording fake in the place of one.
// The generation run with what it takes, and the sideways ports (publishing's links pass and
// translations, the topics behind the overlap sweep), start as the stand-ins of their folders
// and are installed at start-up.

#include <memory>

#include "analytics/sync.h"
#include "links/topic_replacement.h"
#include "pipeline/pipelines.h"
#include "products/price_check.h"
#include "publish/publishing.h"
#include "publish/send_article.h"
#include "store/services.h"

namespace qv {

struct CoreServices : PublishPorts, LinksPorts {
    CoreServices() = default;
    // The publishing below holds on to this bundle's ports.
    CoreServices(const CoreServices&) = delete;
    CoreServices& operator=(const CoreServices&) = delete;

    std::shared_ptr<GenerationService> generation = std::make_shared<GenerationService>();
    std::shared_ptr<SitePublishing> publishing =
        std::make_shared<SitePublishing>(static_cast<PublishPorts&>(*this));
    std::shared_ptr<GoogleAnalytics> analytics = std::make_shared<GoogleAnalytics>();
    std::shared_ptr<PriceTracking> prices = std::make_shared<PriceTracking>();
    std::shared_ptr<StoredPipelines> pipelines = std::make_shared<StoredPipelines>();

    std::shared_ptr<OverlapService> overlap = std::make_shared<OverlapService>();
    std::shared_ptr<LearningService> learning = std::make_shared<LearningService>();
};

} // namespace qv
