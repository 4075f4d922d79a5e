#pragma once
// The services as one bundle, shared by the commands, the tasks and the background loop.
//
// The subsystems the workflows drive (the generation run, overlap control, publishing,
// analytics, the price check, the pipelines) are the subsystems' own objects from the start; a
// test puts a recording fake in the place of one. Publishing's sideways ports (the links pass
// and translations) start as the stand-ins of their folder and are installed at start-up, as
// are the generation run and the own-experience measure that share the program's knowledge
// library.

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

struct CoreServices : PublishPorts {
    CoreServices() = default;
    // The publishing below holds on to this bundle's ports.
    CoreServices(const CoreServices&) = delete;
    CoreServices& operator=(const CoreServices&) = delete;

    std::shared_ptr<GenerationService> generation = std::make_shared<PipelineGeneration>();
    // What scores an article's own experience when the workflows score it again.
    std::shared_ptr<ExperienceMeasure> experience = std::make_shared<KnowledgeLibrary>();
    std::shared_ptr<SitePublishing> publishing =
        std::make_shared<SitePublishing>(static_cast<PublishPorts&>(*this));
    std::shared_ptr<GoogleAnalytics> analytics = std::make_shared<GoogleAnalytics>();
    std::shared_ptr<PriceTracking> prices = std::make_shared<PriceTracking>();
    std::shared_ptr<StoredPipelines> pipelines = std::make_shared<StoredPipelines>();
    std::shared_ptr<OverlapService> overlap = std::make_shared<OverlapControl>();
};

} // namespace qv
