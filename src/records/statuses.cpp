/*
 * Maps brief and article statuses to their texts and back, with status_text as the one place where
 * the words are written. The parsers search the status lists by comparing those texts, and to_json
 * writes the same words, so a written status can be read back as long as its value is in the list.
 */
#include "records/statuses.h"

#include <nlohmann/json.hpp>

namespace qv {

std::string_view status_text(BriefStatus status) {
    switch (status) {
    case BriefStatus::Pending:
        return "pending";
    case BriefStatus::Writing:
        return "writing";
    case BriefStatus::Rewriting:
        return "rewriting";
    case BriefStatus::QualityCheck:
        return "quality_check";
    case BriefStatus::PendingApproval:
        return "pending_approval";
    case BriefStatus::Approved:
        return "approved";
    case BriefStatus::Published:
        return "published";
    case BriefStatus::Rejected:
        return "rejected";
    case BriefStatus::Failed:
        return "failed";
    }
    return "pending"; // not reached: every value is named above
}

std::string_view status_text(ArticleStatus status) {
    switch (status) {
    case ArticleStatus::Draft:
        return "draft";
    case ArticleStatus::Scheduled:
        return "scheduled";
    case ArticleStatus::Published:
        return "published";
    case ArticleStatus::WpDraft:
        return "wp_draft";
    }
    return "draft"; // not reached: every value is named above
}

std::optional<BriefStatus> brief_status_from_text(std::string_view text) {
    // The match is exact, so "Pending" or padded text gives nullopt. A new status must also join
    // k_brief_statuses, or its text will not parse.
    for (BriefStatus status : k_brief_statuses)
        if (status_text(status) == text) return status;
    return std::nullopt;
}

std::optional<ArticleStatus> article_status_from_text(std::string_view text) {
    for (ArticleStatus status : k_article_statuses)
        if (status_text(status) == text) return status;
    return std::nullopt;
}

// The JSON library finds this overload by the enum's namespace; it stores the text where an enum
// would otherwise become a number.
void to_json(nlohmann::json& out, BriefStatus status) {
    out = status_text(status);
}

void to_json(nlohmann::json& out, ArticleStatus status) {
    out = status_text(status);
}

// PendingApproval does not count as running, nor does Pending.
bool is_running(BriefStatus status) {
    return status == BriefStatus::Writing || status == BriefStatus::QualityCheck ||
           status == BriefStatus::Rewriting;
}

} // namespace qv
