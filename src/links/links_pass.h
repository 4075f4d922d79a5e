#pragma once
// The internal links pass: markers out of an article's FAQ, and markers to the published
// articles of its cluster until it links to up to three of them, placed by the targets' own
// keywords first and by one model call for the rest. The generation run calls it for the article
// it has just written, both publishing flows before they send one.

#include <string>

#include "links/topic_replacement.h"
#include "publish/links_pass_port.h"
#include "store/services.h"

namespace qv {

// Runs the pass; `generation` re-scores the article when markers were added. Takes the lock
// per unit of work and never across the model call. The result is written only over the
// content it was computed from: an article changed meanwhile is left as it is, with a log line.
Result<void> internal_links_pass(Db& db, ArticleId article_id, GenerationService& generation);

// The writing prompt's block of the brief's cluster articles to link to; empty for a brief
// outside a cluster or without published siblings. The caller holds the lock.
std::string internal_link_block_for_brief(Db::Locked& db, const Json& brief_row,
                                          const std::string& content_intent);

// The pass as publishing starts it before a send, and as the generation run checks a freshly
// written article.
class InternalLinks final : public InternalLinksService, public LinksPass {
public:
    // `ports` belongs to the bundle this service is part of; it outlives the service.
    explicit InternalLinks(LinksPorts& ports) : ports_(ports) {}

    Result<void> internal_links_pass(Db& db, ArticleId article_id) override;
    // After writing the run does the same as before sending.
    Result<void> internal_links_check(Db& db, ArticleId article_id) override;
    std::string internal_link_block_for_brief(Db::Locked& db, const Json& brief_row,
                                              const std::string& content_intent) override;

private:
    LinksPorts& ports_;
};

} // namespace qv
