#pragma once
// Stored pipelines: the ordered steps that turn a brief into an article, per kind ("article",
// "product", "rewrite") for all sites or for one site, looked up site → global → built-in
// default, and repaired by one normalisation whenever they are saved or loaded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "records/step.h"
#include "store/db.h"

namespace qv {

enum class PipelineSource { Site, Global, Default };

// "site", "global" or "default".
std::string_view pipeline_source_name(PipelineSource source);

struct LoadedPipeline {
    std::vector<Step> steps;
    PipelineSource source = PipelineSource::Default;
};

struct NormalizedSteps {
    std::vector<Step> steps;
    std::vector<std::string> notes; // for the owner, in English
};

// A new step object {id: type, type, label, enabled: true, config: {}}.
Json make_step(std::string_view type, std::string_view label);

// The built-in steps of a kind as step objects: "product" and "rewrite" have their own, every
// other kind gets the article pipeline.
std::vector<Json> default_pipeline(std::string_view kind);

// Drops unknown step types, gives every step an object config and a unique id, and makes sure
// the step that writes the article ("rewrite" for the rewrite kind, else "write") is present
// and switched on. The notes say what was repaired.
NormalizedSteps normalize_steps(std::string_view kind, std::vector<Step> steps);

// The stored steps text: a JSON array of step objects, all or nothing (a step without id or
// type, or naming one of its members twice, fails the whole list).
Result<std::vector<Step>> read_stored_steps(std::string_view text);

// The steps as stored: compact JSON, members of each step in declaration order.
std::string stored_steps_text(const std::vector<Step>& steps);

// The pipeline the kind runs with for the site (none: all sites). Never fails: an unreadable
// row counts as absent. Takes the lock itself; never call it holding it.
LoadedPipeline load_pipeline(Db& db, std::string_view kind, std::optional<SiteId> site_id);

// {source, steps} for the editor, each step written in its field order. Takes the lock itself.
OrderedJson get_pipeline(Db& db, std::string_view kind, std::optional<SiteId> site_id);

// Normalises and stores the steps for the kind and site; the normalisation notes, or the
// database's error. Takes the lock itself, for the write only.
Result<std::vector<std::string>> save_pipeline(Db& db, std::string_view kind,
                                               std::optional<SiteId> site_id,
                                               std::vector<Step> steps);

// Deletes the stored row of the kind and site, so the next source serves. Takes the lock itself.
Result<void> reset_pipeline(Db& db, std::string_view kind, std::optional<SiteId> site_id);

// One step of a stored pipeline, as the brief progress reads it.
struct PipelineStep {
    std::string id;
    std::string type;
    std::string label;
    bool enabled = true;
    // The name the run logs the step under: its label, or its type without one.
    const std::string& display_name() const { return label.empty() ? type : label; }
};

// The pipelines as the brief progress reads them, served by load_pipeline. The call is virtual
// so that a test of the workflows can hand out steps of its own.
class StoredPipelines {
public:
    virtual ~StoredPipelines() = default;
    // The steps of the pipeline of `kind` for the site (or all sites). Takes the lock itself.
    virtual Result<std::vector<PipelineStep>> load_pipeline(Db& db, const std::string& kind,
                                                            std::optional<SiteId> site_id);
};

} // namespace qv
