#pragma once
// The generation run and what it takes from the subsystems above it: pictures, internal links,
// overlap control, the knowledge library, learned rules and product research. Each is one small
// interface; the subsystem that owns the work provides the real one at start-up.
//
// The defaults stand in until then. They do nothing, say so once in the log, and never report
// success for work they did not do: a default generation answers an error (and records it on
// the brief).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "records/record_types.h"
#include "store/db.h"

namespace qv {

// The input of a rewrite run.
struct RewriteRequest {
    std::string instructions;     // the editor's feedback, possibly with the failing checks
    std::string previous_content; // the article as it was before the rewrite
};

// The outcome of a quality check: {score, passed, checks}.
struct QualityResult {
    double score = 0;
    bool passed = false;
    std::vector<Json> checks; // each {check_type, score, passed, details}
};

class GenerationService {
public:
    virtual ~GenerationService() = default;
    // Writes the brief; the stored article's id. Takes the lock as it needs it.
    virtual Result<ArticleId> generate_article(Db& db, BriefId brief_id,
                                               std::optional<RewriteRequest> rewrite);
    // Whether the finished brief may be published now.
    virtual bool publish_decision(Db& db, BriefId brief_id);
    virtual Result<QualityResult> check_article_quality(Db& db, ArticleId article_id);
    // The failing checks as text, one line each; empty when none failed.
    virtual std::string failed_quality_checks(Db& db, ArticleId article_id);
};

// The internal links of a freshly written article.
class InternalLinksService {
public:
    virtual ~InternalLinksService() = default;
    // Resolves or removes the internal-link markers of a freshly written article. The stand-in
    // removes every "[INTERNAL_LINK: anchor | topic]" and keeps its anchor text, so that no raw
    // marker is ever published.
    virtual Result<void> internal_links_check(Db& db, ArticleId article_id);
    // The writing prompt's block of the brief's cluster articles to link to, for a brief of
    // that content intent; empty when there is none. The caller holds the lock.
    virtual std::string internal_link_block_for_brief(Db::Locked& db, const Json& brief_row,
                                                      const std::string& content_intent);
};

// A topic that lost briefs to the overlap sweep, and how many.
struct TopicShortfall {
    int64_t topic_id = 0;
    int64_t count = 0;
};

// The closest candidate and how close it is.
struct ClosestOverlap {
    OverlapCandidate candidate;
    OverlapVerdict verdict;
};

class OverlapService {
public:
    virtual ~OverlapService() = default;
    // "off", "normal" or "strict" from the site row's settings (anything else: "strict").
    virtual std::string read_overlap_mode(const Json& site_row);
    virtual std::vector<OverlapCandidate> overlap_candidates(Db::Locked& db, SiteId site_id,
                                                             std::optional<BriefId> exclude_brief);
    virtual OverlapVerdict compare_overlap(const std::string& keyword, const std::string& title,
                                           const OverlapCandidate& candidate);
    // The writing prompt's block of the site's other articles for the brief being written (left
    // out of the candidates), from its focus keyword and title; empty when the site's overlap
    // mode is "off" or nothing else is written or planned. The caller holds the lock.
    virtual std::string overlap_block_for_brief(Db::Locked& db, const Json& site_row,
                                                SiteId site_id, BriefId brief_id,
                                                const std::string& keyword,
                                                const std::string& title);
    // The candidate of the site closest to a keyword and title: the strongest verdict, and of
    // equal verdicts the higher score, a later candidate winning a tie; none when no candidate
    // is close. What overlap_candidates and compare_overlap give, picked without building every
    // candidate. The caller holds the lock.
    virtual std::optional<ClosestOverlap> closest_overlap(Db::Locked& db, SiteId site_id,
                                                          std::optional<BriefId> exclude_brief,
                                                          const std::string& keyword,
                                                          const std::string& title);
    // Rejects overlapping planned briefs (all sites when none); the topics to top up.
    virtual Result<std::vector<TopicShortfall>> overlap_sweep(Db& db,
                                                              std::optional<SiteId> site_id);
};

// What the writing prompt of one brief asks of the learned rules.
struct LearnedRulesRequest {
    SiteId site_id;
    std::string language;
    std::string article_type;
    std::string query;                         // "{title} - {focus keyword}"
    std::optional<std::string> openai_api_key; // ranks the rules by similarity when present
};

// The prompt's learned-rules section (empty when no rule applies) and the rules it carries.
struct LearnedRulesSection {
    std::string text;
    std::vector<int64_t> lesson_ids;
};

// Product articles: the research step of a run and the product blocks of its writing prompt.
// The research asks the run's own model through `ask_model` (system prompt, user prompt,
// temperature → the JSON value of the answer, or the call's error).
struct ProductResearchRequest {
    std::optional<std::string> search_key;
    std::vector<std::string> product_names;
    std::optional<std::string> language;
    std::function<Result<Json>(const std::string&, const std::string&, double)> ask_model;
};

class ProductService {
public:
    virtual ~ProductService() = default;
    // {by_name, items, log} of the names; searches, fetches and asks the model, never locks.
    // The stand-in answers an error.
    virtual Result<Json> gather_product_review_data(const ProductResearchRequest& request);
    // The prompt block of researched facts ({items, ...}); empty when there are none.
    virtual std::string product_facts_block(const Json& research);
    // The comparison block of a product brief's content; the stand-in answers the empty text.
    virtual std::string product_comparison_block(const Json& brief_content);
};

class LearningService {
public:
    virtual ~LearningService() = default;
    // Learns rules from the editor's feedback on a brief; runs in the background, reports nothing.
    virtual void learn_lessons_task(const std::string& feedback, std::shared_ptr<Db> db,
                                    BriefId brief_id);
    // The rules for the brief's writing prompt. Locks by itself, never across a request. The
    // stand-in answers no section.
    virtual LearnedRulesSection writing_prompt_rules(Db& db, const LearnedRulesRequest& request);
    // Remembers which rules the article's prompt carried; never fails.
    virtual void record_lesson_usage(Db& db, ArticleId article_id,
                                     const std::vector<int64_t>& lesson_ids);
    // Feeds the article's overall quality score back to the rules it carried; never fails.
    virtual void update_lesson_scores(Db& db, ArticleId article_id, double score);
    // Whether a failed quality report teaches rules on its own (the stand-in: never).
    virtual bool auto_learn_enabled(Db& db);
    // Learns rules from the article's checks; the number of new rules.
    virtual Result<int64_t> build_lesson_context(Db& db, ArticleId article_id, bool on_request);
};

// What the images step of a generation run hands the picture service, and what it gets back.
struct ImageStepRequest {
    BriefId brief_id; // for the step's log lines
    SiteId site_id;
    std::string site_language;
    Json brief_content; // the brief's parsed brief_content; null when absent or unreadable
    std::string title;  // the article's
    std::string focus_keyword;
    std::string content;
    std::string excerpt;
    // The brief's title and focus keyword as the run prepared them, for the body pictures.
    std::string run_title;
    std::string run_focus_keyword;
    // The run's own model (system prompt, user prompt, temperature → the JSON value of the
    // answer, or the call's error), asked for body-picture prompts when the plan has none.
    std::function<Result<Json>(const std::string&, const std::string&, double)> ask_model;
};

struct ImageStepResult {
    std::string content;
    std::optional<std::string> featured_image; // a data URI or a web address
    std::optional<std::string> featured_image_alt;
    std::string result_text; // the step's line in the run's log
};

// What the stand-in picture service answers.
inline constexpr std::string_view k_pictures_unavailable =
    "Pictures are not available in this version yet.";

class ImageService {
public:
    virtual ~ImageService() = default;
    // Gives the article of a generation run its pictures. Takes the lock as it needs it and
    // never across a request.
    virtual Result<ImageStepResult> run_images_step(Db& db, const ImageStepRequest& request);
};

// Knowledge library: what the writing prompt of one brief asks of the owner's library.
struct LibraryPromptRequest {
    SiteId site_id;
    std::optional<int64_t> topic_id;
    BriefId brief_id;
    std::string short_query;      // "{title} - {focus keyword}"
    std::string experience_query; // "{title} - {focus keyword} - {secondary keywords}"
    bool use_style = true;        // the style reference
    bool use_knowledge = true;    // the knowledge passages and the owner's building blocks
};

// The library's parts of the prompt; each empty when there is nothing to say.
struct LibraryPromptSections {
    std::string style_reference;        // "=== STYLE REFERENCE ===" ... or empty
    std::string knowledge;              // the KNOWLEDGE BASE section
    std::string experience;             // the owner's building blocks
    std::vector<std::string> log_lines; // for the brief's log
};

class LibraryService {
public:
    virtual ~LibraryService() = default;
    // The sections for the brief; remembers the blocks handed to the writer on the brief.
    // Locks by itself, never across a request. The stand-in answers no sections.
    virtual LibraryPromptSections writing_prompt_sections(Db& db,
                                                          const LibraryPromptRequest& request);
};

// Says `text` once per run, on stderr and in the log table: a stand-in says so that it stands
// in, without a line every 30 seconds. Takes the lock itself.
void note_once(Db& db, std::string_view text);

} // namespace qv
