#pragma once
// One iteration of a brief's generation: load, mark writing, run the pipeline, store the article
// as a draft linked to the brief, score it, and end the brief approved or pending approval (or
// hand back a rewrite request in autopilot). Also the publish decision asked after it.

#include <cstdint>
#include <optional>
#include <variant>

#include "generation/pipeline_run.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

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
// The internal-links pass runs over the stored article before it is scored; the own-experience
// row of the report is measured by `parts.library`. After the report the run feeds the score
// back to the learned rules the prompt carried, and learns from a failed report when automatic
// learning is on.
Result<GenerationOutcome> generate_article(Db& db, BriefId brief_id,
                                           std::optional<RewriteRequest> rewrite,
                                           const GenerationParts& parts = {});

// Whether the approved brief's article goes to publishing now: autopilot yes, draft no, smart
// only with auto_publish exactly "1". Reads only; locks by itself.
bool publish_decision(Db& db, BriefId brief_id);

// What the workflows ask of the generation run. PipelineGeneration below is the program's; the
// workflows' tests put a recording fake in its place, since the real run asks a model. Scoring
// an article again is quality's own call, which the workflows make directly.
class GenerationService {
public:
    virtual ~GenerationService() = default;
    // Writes the brief; the stored article's id. Takes the lock as it needs it.
    virtual Result<ArticleId> generate_article(Db& db, BriefId brief_id,
                                               std::optional<RewriteRequest> rewrite) = 0;
    // Whether the finished brief may be published now.
    virtual bool publish_decision(Db& db, BriefId brief_id) = 0;
};

// The generation service backed by the real run: generate_article runs iterations until the
// brief is done. The caller holds the brief's live-run claim.
struct PipelineGeneration : GenerationService {
    GenerationParts parts;

    Result<ArticleId> generate_article(Db& db, BriefId brief_id,
                                       std::optional<RewriteRequest> rewrite) override;
    bool publish_decision(Db& db, BriefId brief_id) override;
};

} // namespace qv
