#pragma once
// The step types that finish an article after writing and review: source placeholders turned
// into links, the final polish, product-block markers, clean-up of document wrappers and unsafe
// markup and the check of every external link. Each answers its note or its error text.

#include "generation/run_state.h"
#include "generation/step_outcome.h"
#include "records/step.h"

namespace qv {

// Source placeholders become links found through the search-results service (or their names
// without a key), then the research fact markers become links. Fails only on the step's model
// settings; failed searches leave the name as plain text.
StepOutcome resolve_sources_step(const Step& step, const RunContext& context, RunState& state);

// The refinement service's polishing pass over the whole article; the answer replaces it.
StepOutcome final_polish_step(const Step& step, const RunContext& context, RunState& state);

// One "[PRODUCT_BLOCK: name]" marker per product of the brief. Never fails.
StepOutcome ensure_product_blocks_step(const Step& step, const RunContext& context,
                                       RunState& state);

// The content without doctype, head, html, body and meta tags, and with only the markup an
// article may carry (clean_model_article), trimmed. Never fails.
StepOutcome clean_html_step(const Step& step, const RunContext& context, RunState& state);

// Checks each external link one after another (HEAD, then GET after 403 or 405, 5 s each):
// working links are rewritten with the site's rel value, broken ones become their text. Takes
// the lock only to read the rel setting. Never fails.
StepOutcome validate_links_step(const Step& step, const RunContext& context, RunState& state);

} // namespace qv
