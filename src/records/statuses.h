#pragma once
// The statuses a brief and an article move through, with the one mapping to the lower-case words
// that the database and the front end hold.

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

namespace qv {

enum class BriefStatus {
    Pending,
    Writing,
    Rewriting,
    QualityCheck,
    PendingApproval,
    Approved,
    Published,
    Rejected,
    Failed,
};

enum class ArticleStatus {
    Draft,
    Scheduled,
    Published,
    WpDraft, // sent to the site as a draft, or awaiting review there
};

inline constexpr std::array k_brief_statuses = {
    BriefStatus::Pending,      BriefStatus::Writing,         BriefStatus::Rewriting,
    BriefStatus::QualityCheck, BriefStatus::PendingApproval, BriefStatus::Approved,
    BriefStatus::Published,    BriefStatus::Rejected,        BriefStatus::Failed,
};
inline constexpr std::array k_article_statuses = {
    ArticleStatus::Draft,
    ArticleStatus::Scheduled,
    ArticleStatus::Published,
    ArticleStatus::WpDraft,
};

// The stored word: "pending", "writing", ..., "quality_check", "pending_approval", ...
std::string_view status_text(BriefStatus status);
// "draft", "scheduled", "published" or "wp_draft".
std::string_view status_text(ArticleStatus status);

// The status a stored word names; none for any other text (compared exactly).
std::optional<BriefStatus> brief_status_from_text(std::string_view text);
std::optional<ArticleStatus> article_status_from_text(std::string_view text);

// As JSON a status is its stored word.
void to_json(nlohmann::json& out, BriefStatus status);
void to_json(nlohmann::json& out, ArticleStatus status);

// A run of the brief is under way: writing, quality_check or rewriting.
bool is_running(BriefStatus status);

} // namespace qv
