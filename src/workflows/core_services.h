#pragma once
// The services as one bundle, shared by the commands, the tasks and the background loop.
//
// The subsystems the workflows drive (the generation run, overlap control, publishing,
// analytics, the price check, the pipelines) are the subsystems' own objects from the start; a
// test puts a recording fake in the place of one. The generation run and publishing's
// own-experience measure, which share the program's knowledge library, are installed at
// start-up.

#include <memory>

#include "analytics/sync.h"
#include "generation/article_run.h"
#include "library/knowledge_library.h"
#include "links/overlap_control.h"
#include "pipeline/pipelines.h"
#include "products/price_check.h"
#include "publish/publishing.h"
#include "publish/send_article.h"
#include "quality/report.h"

namespace qv {

struct CoreServices : PublishParts {
    // What scores an article's own experience, when the workflows score it again and in the links
    // pass before a send: the knowledge library (start-up installs the one the run shares).
    CoreServices() { experience = std::make_shared<KnowledgeLibrary>(); }
    // The publishing below holds on to this bundle's parts.
    CoreServices(const CoreServices&) = delete;
    CoreServices& operator=(const CoreServices&) = delete;

    std::shared_ptr<GenerationService> generation = std::make_shared<PipelineGeneration>();
    std::shared_ptr<SitePublishing> publishing =
        std::make_shared<SitePublishing>(static_cast<PublishParts&>(*this));
    std::shared_ptr<GoogleAnalytics> analytics = std::make_shared<GoogleAnalytics>();
    std::shared_ptr<PriceTracking> prices = std::make_shared<PriceTracking>();
    std::shared_ptr<StoredPipelines> pipelines = std::make_shared<StoredPipelines>();
    std::shared_ptr<OverlapService> overlap = std::make_shared<OverlapControl>();
};

} // namespace qv
