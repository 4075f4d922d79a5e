#pragma once
// The services as one bundle, shared by the commands, the tasks and the background loop.
//
// The subsystems the workflows drive (the generation run, overlap control, publishing,
// analytics, the price check, the pipelines) are the subsystems' own objects from the start; a
// test puts a recording fake in the place of one. The sideways port (the topics behind the
// overlap sweep) starts as its folder's stand-in and is installed at start-up, as are the
// generation run and publishing's own-experience measure, which share the program's knowledge
// library.

#include <memory>

#include "analytics/sync.h"
#include "generation/article_run.h"
#include "links/overlap_control.h"
#include "links/topic_replacement.h"
#include "pipeline/pipelines.h"
#include "products/price_check.h"
#include "publish/publishing.h"
#include "publish/send_article.h"

namespace qv {

struct CoreServices : PublishParts, LinksPorts {
    CoreServices() = default;
    // The publishing and the overlap control below hold on to this bundle's parts and ports.
    CoreServices(const CoreServices&) = delete;
    CoreServices& operator=(const CoreServices&) = delete;

    std::shared_ptr<GenerationService> generation = std::make_shared<PipelineGeneration>();
    std::shared_ptr<SitePublishing> publishing =
        std::make_shared<SitePublishing>(static_cast<PublishParts&>(*this));
    std::shared_ptr<GoogleAnalytics> analytics = std::make_shared<GoogleAnalytics>();
    std::shared_ptr<PriceTracking> prices = std::make_shared<PriceTracking>();
    std::shared_ptr<StoredPipelines> pipelines = std::make_shared<StoredPipelines>();

    std::shared_ptr<OverlapService> overlap =
        std::make_shared<OverlapControl>(static_cast<LinksPorts&>(*this));
};

} // namespace qv
