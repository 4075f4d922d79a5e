#pragma once
// The internal links pass: markers out of an article's FAQ, and markers to the published
// articles of its cluster until it links to up to three of them, placed by the targets' own
// keywords first and by one model call for the rest. The generation run calls it for the article
// it has just written, both publishing flows before they send one.

#include <memory>
#include <utility>

#include "publish/links_pass_port.h"
#include "quality/report.h"

namespace qv {

// Runs the pass; when it added markers the article is scored again, the own-experience row
// measured by `experience` (none: no such row). Takes the lock per unit of work and never
// across the model call. The result is written only over the content it was computed from: an
// article changed meanwhile is left as it is, with a log line.
Result<void> internal_links_pass(Db& db, ArticleId article_id, ExperienceMeasure* experience);

// The pass as publishing starts it before an article is sent.
class InternalLinks final : public LinksPass {
public:
    // `experience` is the knowledge library's measure for the new score; none leaves the
    // own-experience row out.
    explicit InternalLinks(std::shared_ptr<ExperienceMeasure> experience = nullptr)
        : experience_(std::move(experience)) {}

    Result<void> internal_links_pass(Db& db, ArticleId article_id) override;

private:
    std::shared_ptr<ExperienceMeasure> experience_;
};

} // namespace qv
