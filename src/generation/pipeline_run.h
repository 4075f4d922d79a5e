#pragma once
// Runs a brief through its pipeline: prepares the run context, loads the pipeline once, runs the
// enabled steps in order with their log lines, and checks that an article came out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "generation/run_state.h"
#include "platform/result.h"
#include "records/ids.h"

namespace qv {

struct BriefRunResult {
    RunState state;
    std::string content_intent;
    std::string focus_keyword;
    std::vector<std::string> secondary_keywords;
    int32_t year = 2026;
};

// The run's read-only facts: the input, with the brief's title, focus keyword and secondary
// keywords cleaned of stale years, the site's language, country and settings, and whether the
// brief is a product brief.
RunContext make_run_context(BriefRunInput input);

// Writes the plan line, a "▶" line per enabled step and a "✓"/"✗" line when it ends. Fails with
// "{step}: {error}" for a step that stops the run, or when no article content was written.
// Takes the database lock only around its own short work; never call it holding the lock.
Result<BriefRunResult> run_brief_pipeline(const BriefRunInput& input);

} // namespace qv
