#include "links/overlap_candidates.h"

#include <sqlite3.h>

#include "links/overlap.h"
#include "platform/utf8.h"
#include "records/orderings.h"
#include "store/site_row.h"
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
    "WHERE site_id=?1 AND focus_keyword != '' AND (brief_id IS NULL OR brief_id IS NOT ?2) ORDER "
    "BY id";

constexpr std::string_view k_planned_rows =
    "SELECT id, status, title, focus_keyword, secondary_keywords FROM briefs WHERE site_id=?1 "
    "AND article_id IS NULL AND status != 'rejected' AND focus_keyword != '' AND id IS NOT ?2 "
    "ORDER BY id";

std::optional<int64_t> int_member(const Json& row, std::string_view key) {
    return json_int64(json_member(row, key));
}

bool is_all_ascii(std::string_view text) {
    unsigned char seen = 0;
    for (char c : text) seen |= static_cast<unsigned char>(c);
    return seen < 0x80;
}

bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The usual stored shape, a flat list of plain strings, read without building JSON values; none
// for anything else (escapes, control characters, other values, ill-formed UTF-8), which the
// full parser then judges.
std::optional<std::vector<std::string>> plain_text_list(std::string_view text) {
    size_t i = 0;
    auto skip_space = [&] {
        while (i < text.size() && is_json_space(text[i])) ++i;
    };
    auto at = [&](char c) { return i < text.size() && text[i] == c; };
    std::vector<std::string> out;
    skip_space();
    if (!at('[')) return std::nullopt;
    ++i;
    skip_space();
    if (at(']')) {
        ++i;
    } else {
        for (;;) {
            if (!at('"')) return std::nullopt;
            const size_t begin = ++i;
            while (i < text.size() && text[i] != '"') {
                const auto c = static_cast<unsigned char>(text[i]);
                if (c == '\\' || c < 0x20) return std::nullopt;
                ++i;
            }
            if (i == text.size()) return std::nullopt;
            out.emplace_back(text.substr(begin, i - begin));
            ++i;
            skip_space();
            if (at(']')) {
                ++i;
                break;
            }
            if (!at(',')) return std::nullopt;
            ++i;
            skip_space();
        }
    }
    skip_space();
    if (i != text.size()) return std::nullopt;
    // The items hold no quote, so the text is valid as a whole exactly when they all are.
    if (!is_all_ascii(text) && !is_valid_utf8(text)) return std::nullopt;
    return out;
}

// A JSON list of texts; empty for anything else, a list holding a non-text included.
std::vector<std::string> text_list(std::string_view json_text) {
    if (auto plain = plain_text_list(json_text)) return std::move(*plain);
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

// The columns of one candidate row, read the way query_json_rows would present them: an integer
// only from an INTEGER value, a text only from a TEXT value. A text view lasts until the
// statement steps again.
std::optional<int64_t> int_column(const Statement& stmt, int index) {
    if (stmt.column_type(index) != SQLITE_INTEGER) return std::nullopt;
    return stmt.column_int(index);
}
std::string_view text_column(const Statement& stmt, int index) {
    if (stmt.column_type(index) != SQLITE_TEXT) return {};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.handle(), index));
    if (text == nullptr) return {};
    return {text, static_cast<size_t>(sqlite3_column_bytes(stmt.handle(), index))};
}

// One candidate row as the statement holds it; the texts last until the statement steps again.
struct CandidateRow {
    int64_t id = 0;
    std::optional<BriefId> brief_id;
    std::string_view status, title, focus_keyword;
    std::optional<std::string_view> secondary_keywords; // absent unless the column holds text
};

// Hands each row of one candidate query to `visit`, read straight from the statement (a list
// of thousands of JSON objects would cost more than the comparisons). False when the query
// failed, also after some rows; the caller then drops what that query gave.
template <class Visit>
bool visit_rows(Db::Locked& db, std::string_view sql, bool article, SiteId site_id,
                std::optional<BriefId> exclude_brief, Visit&& visit) {
    auto stmt = Statement::prepare(db.handle(), sql);
    if (!stmt.ok() || !stmt->bind_all({site_id, SqlValue(exclude_brief)}).ok()) return false;
    // Columns: id, [brief_id,] status, title, focus_keyword, secondary_keywords.
    const int first_text = article ? 2 : 1;
    for (;;) {
        auto stepped = stmt->step();
        if (!stepped.ok()) return false;
        if (!*stepped) return true;
        CandidateRow row;
        row.id = int_column(*stmt, 0).value_or(0);
        if (article) {
            if (auto brief = int_column(*stmt, 1)) row.brief_id = BriefId(*brief);
        } else {
            row.brief_id = BriefId(row.id);
        }
        row.status = text_column(*stmt, first_text);
        row.title = text_column(*stmt, first_text + 1);
        row.focus_keyword = text_column(*stmt, first_text + 2);
        if (stmt->column_type(first_text + 3) == SQLITE_TEXT)
            row.secondary_keywords = text_column(*stmt, first_text + 3);
        visit(row);
    }
}

OverlapCandidate candidate_of(const CandidateRow& row, std::string_view kind) {
    OverlapCandidate candidate;
    candidate.kind = std::string(kind);
    candidate.id = row.id;
    candidate.brief_id = row.brief_id;
    candidate.status = std::string(row.status);
    candidate.title = std::string(row.title);
    candidate.focus_keyword = std::string(row.focus_keyword);
    if (row.secondary_keywords) candidate.secondary_keywords = text_list(*row.secondary_keywords);
    return candidate;
}

// Appends the candidates of one query; a query that fails adds nothing.
void append_rows(Db::Locked& db, std::string_view sql, std::string_view kind, SiteId site_id,
                 std::optional<BriefId> exclude_brief, std::vector<OverlapCandidate>& out) {
    const size_t before = out.size();
    const bool ok =
        visit_rows(db, sql, kind == "article", site_id, exclude_brief,
                   [&](const CandidateRow& row) { out.push_back(candidate_of(row, kind)); });
    if (!ok) out.resize(before);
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

std::optional<ClosestOverlap> closest_overlap_candidate(Db::Locked& db, SiteId site_id,
                                                        std::optional<BriefId> exclude_brief,
                                                        const OverlapSubject& subject,
                                                        OverlapTokenMemo& memo) {
    std::optional<ClosestOverlap> closest;
    for (const auto& [sql, kind] : {std::pair{k_article_rows, std::string_view("article")},
                                    std::pair{k_planned_rows, std::string_view("planned")}}) {
        // A query that fails contributes nothing, so its pick counts only once it has ended.
        std::optional<ClosestOverlap> pick = closest;
        const std::string_view row_kind = kind; // clang 14 lambdas cannot capture a binding
        const bool ok = visit_rows(
            db, sql, kind == "article", site_id, exclude_brief, [&](const CandidateRow& row) {
                const OverlapVerdict verdict = compare_overlap(
                    subject, memo.tokens(row.focus_keyword), memo.tokens(row.title));
                if (verdict.level == OverlapLevel::None) return;
                if (!pick || verdict.level > pick->verdict.level ||
                    (verdict.level == pick->verdict.level && verdict.score >= pick->verdict.score))
                    pick = ClosestOverlap{candidate_of(row, row_kind), verdict};
            });
        if (ok) closest = std::move(pick);
    }
    return closest;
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

std::string overlap_block_for_brief(Db::Locked& db, const Site& site, BriefId brief_id,
                                    std::string_view keyword, std::string_view title) {
    if (site.overlap_mode() == "off") return "";
    return overlap_prompt_block(overlap_candidates(db, site.id, brief_id), keyword, title);
}

} // namespace qv
