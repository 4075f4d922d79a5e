#pragma once
// What the steps of one pipeline run share: the facts of the run, read only (RunContext), the
// article and findings that the steps build one after another (RunState), and the small rules
// that read, fill and merge them.
//
// Three placeholder styles live side by side and never mix: built-in prompts use "@@NAME@@",
// the prompt catalogue "{name}", and the owner's own step templates "{{name}}". This file owns
// only the last one.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat.h"
#include "ai/provider.h"
#include "library/knowledge_library.h"
#include "platform/json.h"
#include "platform/text.h"
#include "records/ids.h"
#include "records/step.h"
#include "refine/polish_context.h"
#include "store/brief_row.h"
#include "store/db.h"
#include "store/site_row.h"
#include "store/topic_row.h"

namespace qv {

// The name → value map of the owner's templates; ordered, so filling is deterministic.
using StepVariables = std::map<std::string, std::string>;

// The input of a rewrite run.
struct RewriteRequest {
    std::string instructions;     // the editor's feedback, possibly with the failing checks
    std::string previous_content; // the article as it was before the rewrite
};

// What a run shares with the rest of the program; real parts by default. The run calls the
// pictures, the links, the learned rules and the product research directly. Only the knowledge
// library keeps state between runs, its in-memory vector index, which the library's commands
// keep current: the program hands every run the one it uses itself.
struct GenerationParts {
    std::shared_ptr<KnowledgeLibrary> library = std::make_shared<KnowledgeLibrary>();
};

// What a run starts from, as generate_article loads it: the brief, its site and topic, the
// provider and keys of the settings. A run holds it whole, so a new input reaches every step.
struct BriefRunInput {
    ProviderConfig provider;
    RefineKeys keys; // also read by the research steps
    std::optional<std::string> pixabay_key;
    std::optional<Topic> topic;
    Site site;
    Brief brief;
    std::optional<RewriteRequest> rewrite; // present only in a rewrite run
    Db* db = nullptr;                      // outlives the run
    GenerationParts parts;
    BriefId brief_id;
    uint32_t max_external_references = 0;
};

// The run's read-only facts: its input, and what the run derives from it once.
struct RunContext {
    BriefRunInput input;
    BriefFacts facts; // the brief's title and keywords, cleaned of stale years
    std::string language = "nl";
    std::string country = "nl";
    std::string content_intent = "informational";
    Json site_settings; // null when absent or unreadable
    ChatClient client;  // shared by every model call of the run
    int32_t year = 2026;
    bool product_brief = false;
};

struct ResearchFindings {
    std::string fact_sheet;
    std::vector<std::string> queries;
    Json sources = Json::array();
};

struct RunState {
    std::string owner_material;
    std::vector<int64_t> used_rule_ids;
    std::optional<ResearchFindings> research;
    std::optional<Json> product_findings;
    std::optional<std::string> featured_image;
    std::optional<std::string> featured_image_alt; // set by the images step; wins over the model's
    Json article = Json::object();
    Json seo_report;
    Json eeat_report;
    std::optional<Json> competitor_analysis;
    StepVariables variables;
};

// The article's content: its `content` member when that is a text, else the empty text.
std::string article_content(const RunState& state);

// The variables of a custom AI or HTTP step: the stored ones, overridden by the built-in names.
StepVariables build_step_variables(const RunContext& context, const RunState& state);

// Replaces each "{{name}}" that names a variable by its value, in one left-to-right pass: a
// value that itself holds "{{...}}" is inserted as it is and never expanded. Names are exact
// (no trimming); unknown placeholders stay.
std::string fill_template_vars(std::string_view text, const StepVariables& variables);

// Copies the non-null members title, content, excerpt, meta_title, meta_description, faq_items
// and slug of an object answer into the article; anything else in the answer is ignored.
void merge_article_json(Json& article, const Json& answer);

// The article with the research findings added as research_fact_sheet and research_data.
Json research_variables(const RunState& state);

// What a step's calls to the refinement services borrow: the run's client, the step's provider
// and the run's keys, language and country.
RefineContext model_call_context(const RunContext& context, ProviderConfig step_provider);

// The text items of the list "product_names" in the brief row's "brief_content" (a JSON text),
// in order, duplicates kept; none when the member is missing, unreadable or not a list.
std::vector<std::string> brief_product_names(const Brief& brief);

// What a model that edits the article is told beyond its own prompt: the step's extra
// instructions, an empty line, the site's competitor rule, and the owner's material.
std::string editing_instructions(const Step& step, const RunContext& context,
                                 const RunState& state);

} // namespace qv
