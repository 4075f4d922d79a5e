#pragma once
// The knowledge library as the rest of the program meets it: the writing prompt's sections and
// the own-experience measure of the quality check, over one in-memory vector index.

#include <memory>

#include "library/search.h"
#include "quality/report.h"
#include "store/services.h"

namespace qv {

class KnowledgeLibrary : public LibraryService, public ExperienceMeasure {
public:
    LibraryPromptSections writing_prompt_sections(Db& db,
                                                  const LibraryPromptRequest& request) override;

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

// The program's library index when `service` is the real library; else none.
VectorIndex* library_index(LibraryService& service);

} // namespace qv
