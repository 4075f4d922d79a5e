#pragma once
// The knowledge library as the rest of the program meets it: the writing prompt's sections and
// the own-experience measure of the quality check, over one in-memory vector index.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/search.h"
#include "quality/report.h"

namespace qv {

// What the writing prompt of one brief asks of the owner's library.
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

class KnowledgeLibrary : public ExperienceMeasure {
public:
    // The sections for the brief; remembers the blocks handed to the writer on the brief.
    // Locks by itself, never across a request.
    LibraryPromptSections writing_prompt_sections(Db& db, const LibraryPromptRequest& request);

    std::vector<Json> get_brief_experience_used(Db& db, BriefId brief_id) override;
    std::optional<ExperienceFeedback>
    feedback_blocks_for_article(const std::vector<Json>& items, std::string_view content) override;
    void record_experience_usage(Db& db, ArticleId article_id,
                                 const std::vector<int64_t>& chunk_ids) override;

    // Used only under the database lock.
    VectorIndex& index() { return index_; }

private:
    VectorIndex index_;
};

} // namespace qv
