#pragma once
// One iteration of a brief's generation: load, mark writing, run the pipeline, store the article
// as a draft linked to the brief, score it, and end the brief approved or pending approval (or
// hand back a rewrite request in autopilot). Also the publish decision asked after it.

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "generation/pipeline_run.h"
#include "platform/result.h"
#include "quality/report.h"
#include "records/ids.h"
#include "store/db.h"
#include "store/services.h"

namespace qv {

// The brief reached approved or pending_approval.
struct GenerationDone {
    ArticleId article_id;
};

// Autopilot: the article failed and rewrites are left; call again with `request`.
struct GenerationRewriteNeeded {
    ArticleId article_id;
    RewriteRequest request;
};

using GenerationOutcome = std::variant<GenerationDone, GenerationRewriteNeeded>;

// What a pipeline run of the brief starts from: the brief, its site and topic, the keys and the
// text provider of the settings. Fails when the brief or its site is gone or no provider is set.
Result<BriefRunInput> load_brief_run_input(Db& db, BriefId brief_id,
                                           std::optional<RewriteRequest> rewrite);

// One iteration. Takes the lock per unit of work and never across the pipeline; any failure
// after the brief went to writing ends it `failed` with the error on the brief and in its log.
// `links` resolves the internal-link markers of the stored article before it is scored;
// `images` serves the images step (none: the stand-in); `overlap` gives the writing prompt its
// block of the site's other articles (none: no block); `library` its owner sections and
// `experience` the quality report's own-experience row (none: neither). `learning` gives the
// prompt its learned rules, gets their usage and the score back, and learns from a failed report
// when automatic learning is on (none: no rules). `products` the product research step and the
// product blocks of the writing prompt (none: the stand-in).
Result<GenerationOutcome>
generate_article(Db& db, BriefId brief_id, std::optional<RewriteRequest> rewrite,
                 InternalLinksService& links, ImageService* images = nullptr,
                 OverlapService* overlap = nullptr, LibraryService* library = nullptr,
                 ExperienceMeasure* experience = nullptr, LearningService* learning = nullptr,
                 ProductService* products = nullptr);
Result<GenerationOutcome> generate_article(Db& db, BriefId brief_id,
                                           std::optional<RewriteRequest> rewrite);

// Whether the approved brief's article goes to publishing now: autopilot yes, draft no, smart
// only with auto_publish exactly "1". Reads only; locks by itself.
bool publish_decision(Db& db, BriefId brief_id);

// The store's generation service backed by the real run: generate_article runs iterations until
// the brief is done. The caller holds the brief's live-run claim.
struct PipelineGeneration : ScoringGeneration {
    std::shared_ptr<InternalLinksService> links = std::make_shared<InternalLinksService>();
    std::shared_ptr<ImageService> images = std::make_shared<ImageService>();
    std::shared_ptr<OverlapService> overlap = std::make_shared<OverlapService>();
    // The owner's library sections; its own-experience measure is `experience`.
    std::shared_ptr<LibraryService> library = std::make_shared<LibraryService>();
    std::shared_ptr<LearningService> learning = std::make_shared<LearningService>();
    // The product research step and the product blocks of the writing prompt.
    std::shared_ptr<ProductService> products = std::make_shared<ProductService>();

    Result<ArticleId> generate_article(Db& db, BriefId brief_id,
                                       std::optional<RewriteRequest> rewrite) override;
    bool publish_decision(Db& db, BriefId brief_id) override;
};

} // namespace qv
