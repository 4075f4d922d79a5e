#include "links/overlap_candidates.h"

#include "links/overlap.h"
#include "records/orderings.h"
#include "store/store.h"

namespace qv {

namespace {

constexpr size_t k_block_lines = 25;
constexpr double k_too_close = 0.5;

constexpr std::string_view k_block_header =
    "OTHER ARTICLES ON THIS WEBSITE (published or planned). This article must have its own "
    "search goal and angle and must not repeat theirs. When one of their subjects comes up, give "
    "it two to four sentences and refer on (internal link), never a full section:\n";

constexpr std::string_view k_too_close_marker =
    "  <- TOO CLOSE: leave its main angle entirely to that article";

// An article without a brief always takes part: `brief_id IS NOT ?2` alone would leave every
// such article out when no brief is excluded (?2 NULL).
constexpr std::string_view k_article_rows =
    "SELECT id, brief_id, status, title, focus_keyword, secondary_keywords FROM articles "
    "WHERE site_id=?1 AND focus_keyword != '' AND (brief_id IS NULL OR brief_id IS NOT ?2)";

constexpr std::string_view k_planned_rows =
    "SELECT id, status, title, focus_keyword, secondary_keywords FROM briefs WHERE site_id=?1 "
    "AND article_id IS NULL AND status != 'rejected' AND focus_keyword != '' AND id IS NOT ?2";

std::optional<int64_t> int_member(const Json& row, std::string_view key) {
    return json_int64(json_member(row, key));
}

// A JSON list of texts; empty for anything else, a list holding a non-text included.
std::vector<std::string> text_list(const std::string& json_text) {
    auto parsed = parse_json(json_text);
    if (!parsed.ok() || !parsed->is_array()) return {};
    std::vector<std::string> out;
    out.reserve(parsed->size());
    for (auto& item : *parsed) {
        if (!item.is_string()) return {};
        out.push_back(std::move(item.get_ref<std::string&>()));
    }
    return out;
}

void append_rows(Db::Locked& db, std::string_view sql, std::string_view kind, SiteId site_id,
                 std::optional<BriefId> exclude_brief, std::vector<OverlapCandidate>& out) {
    auto rows = query_json_rows(db, sql, {site_id, SqlValue(exclude_brief)});
    if (!rows.ok()) return;
    for (const Json& row : *rows) out.push_back(read_overlap_candidate(row, kind));
}

} // namespace

OverlapCandidate read_overlap_candidate(const Json& row, std::string_view kind) {
    OverlapCandidate candidate;
    candidate.kind = std::string(kind);
    candidate.id = int_member(row, "id").value_or(0);
    if (kind == "article") {
        if (auto brief = int_member(row, "brief_id")) candidate.brief_id = BriefId(*brief);
    } else {
        candidate.brief_id = BriefId(candidate.id);
    }
    candidate.status = json_str_member(row, "status");
    candidate.title = json_str_member(row, "title");
    candidate.focus_keyword = json_str_member(row, "focus_keyword");
    candidate.secondary_keywords =
        text_list(json_optional_str(row, "secondary_keywords").value_or("[]"));
    return candidate;
}

std::vector<OverlapCandidate> overlap_candidates(Db::Locked& db, SiteId site_id,
                                                 std::optional<BriefId> exclude_brief) {
    std::vector<OverlapCandidate> out;
    append_rows(db, k_article_rows, "article", site_id, exclude_brief, out);
    append_rows(db, k_planned_rows, "planned", site_id, exclude_brief, out);
    return out;
}

std::vector<ScoredCandidate>
score_overlap_candidates(const std::vector<OverlapCandidate>& candidates, std::string_view keyword,
                         std::string_view title) {
    const OverlapSubject subject = overlap_subject(keyword, title);
    std::vector<ScoredCandidate> scored;
    scored.reserve(candidates.size());
    for (const OverlapCandidate& candidate : candidates) {
        const double score =
            compare_overlap(subject, candidate.focus_keyword, candidate.title).score;
        scored.emplace_back(score, &candidate);
    }
    return scored;
}

std::vector<std::string> overlap_lines(std::vector<ScoredCandidate> scored, size_t limit) {
    sort_by_score_desc_b(scored);
    if (scored.size() > limit) scored.resize(limit);
    std::vector<std::string> lines;
    lines.reserve(scored.size());
    for (const auto& [score, candidate] : scored) {
        std::string line = "- " + candidate->title + " (keyword: " + candidate->focus_keyword + ")";
        if (score >= k_too_close) line += k_too_close_marker;
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string overlap_prompt_block(const std::vector<OverlapCandidate>& candidates,
                                 std::string_view keyword, std::string_view title) {
    if (candidates.empty()) return "";
    const auto lines =
        overlap_lines(score_overlap_candidates(candidates, keyword, title), k_block_lines);
    std::string block(k_block_header);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) block += '\n';
        block += lines[i];
    }
    return block;
}

} // namespace qv
