/*
 * Gathers the articles and still unwritten briefs of a site, compares them with a keyword and
 * title, and gives back either the closest one or lines for a prompt. The closest one can be found
 * in two ways: by streaming the rows through a token memo, or through OverlapIndex, which keeps
 * the words of loaded sites as numbers and rereads the rows reported as changed. Both rank by
 * level, then score, and let the later row win a tie, so their row order and conditions have to
 * stay alike. A failing query adds no candidates on the first way; the index returns the error and
 * rebuilds itself on its next use.
 */
#include "links/overlap_candidates.h"

#include <sqlite3.h>

#include "links/overlap.h"
#include "platform/ascii.h"
#include "platform/utf8.h"
#include "records/orderings.h"
#include "store/site_row.h"
#include "store/store.h"

namespace qv {

namespace {

constexpr size_t k_block_lines = 25;
// Compared with the score, not the level. With no keyword word shared and a title index of 0.6 the
// score is 0.54, so the line is marked although the verdict's level is none.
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

// A brief that has an article is left out here, as the article stands for it in the other query.
// With ?2 NULL, `id IS NOT ?2` holds for every row, so no brief is excluded.
constexpr std::string_view k_planned_rows =
    "SELECT id, status, title, focus_keyword, secondary_keywords FROM briefs WHERE site_id=?1 "
    "AND article_id IS NULL AND status != 'rejected' AND focus_keyword != '' AND id IS NOT ?2 "
    "ORDER BY id";

// The index's reads: the same rows as the candidate queries (without the excluded brief, which
// each call leaves out itself), and one row of either table by id.
constexpr std::string_view k_index_articles =
    "SELECT id, brief_id, title, focus_keyword FROM articles WHERE site_id=?1 AND focus_keyword "
    "!= '' ORDER BY id";
// The NULL stands where the article query has brief_id, so load_site reads both results with the
// same column numbers.
constexpr std::string_view k_index_planned =
    "SELECT id, NULL, title, focus_keyword FROM briefs WHERE site_id=?1 AND article_id IS NULL "
    "AND status != 'rejected' AND focus_keyword != '' ORDER BY id";
// Gives site_id where the site-wide query gives the id: the id is known already, but the row may
// have moved to another site.
constexpr std::string_view k_index_article =
    "SELECT site_id, brief_id, title, focus_keyword FROM articles WHERE id=?1 AND focus_keyword "
    "!= ''";
// Repeats the conditions of the site-wide query, so a brief that was rejected or has received an
// article yields no row and leaves the index.
constexpr std::string_view k_index_brief =
    "SELECT site_id, NULL, title, focus_keyword FROM briefs WHERE id=?1 AND article_id IS NULL "
    "AND status != 'rejected' AND focus_keyword != ''";
constexpr std::string_view k_article_by_id =
    "SELECT id, brief_id, status, title, focus_keyword, secondary_keywords FROM articles WHERE "
    "id=?1";
constexpr std::string_view k_brief_by_id =
    "SELECT id, status, title, focus_keyword, secondary_keywords FROM briefs WHERE id=?1";

// Past this many distinct words the index starts afresh, so texts that came and went do not
// keep their words for ever.
constexpr size_t k_most_words = 1'000'000;

// The four characters JSON allows between tokens; a wider notion of white space would accept lists
// that the full parser rejects.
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
    // The empty list is settled before the loop, which wants a quote after every comma and so
    // turns down `["a",]`.
    if (at(']')) {
        ++i;
    } else {
        for (;;) {
            if (!at('"')) return std::nullopt;
            const size_t begin = ++i;
            while (i < text.size() && text[i] != '"') {
                const auto c = static_cast<unsigned char>(text[i]);
                // A backslash starts an escape that would need decoding, and a raw control
                // character is not allowed in a JSON string.
                if (c == '\\' || c < 0x20) return std::nullopt;
                ++i;
            }
            // The text ended before the closing quote.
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
    // Anything after the closing bracket makes the text more than one list.
    if (i != text.size()) return std::nullopt;
    // The items hold no quote, so the text is valid as a whole exactly when they all are.
    if (!is_ascii(text) && !is_valid_utf8(text)) return std::nullopt;
    return out;
}

// A JSON list of texts; empty for anything else, a list holding a non-text included.
std::vector<std::string> text_list(std::string_view json_text) {
    // A list such as ["a","b"] ends here; one holding an escape goes on to the parser.
    if (auto plain = plain_text_list(json_text)) return std::move(*plain);
    auto parsed = parse_json(json_text);
    if (!parsed.ok() || !parsed->is_array()) return {};
    std::vector<std::string> out;
    out.reserve(parsed->size());
    for (auto& item : *parsed) {
        // One element that is no text empties the whole result, including the texts read before
        // it.
        if (!item.is_string()) return {};
        out.push_back(std::move(item.get_ref<std::string&>()));
    }
    return out;
}

// The columns of one candidate row, read the way query_json_rows would present them: an integer
// only from an INTEGER value, a text only from a TEXT value. A text view lasts until the
// statement steps again.
std::optional<int64_t> int_column(const Statement& stmt, int index) {
    // SQLite would otherwise convert, reading the text '12' as the number 12.
    if (stmt.column_type(index) != SQLITE_INTEGER) return std::nullopt;
    return stmt.column_int(index);
}
std::string_view text_column(const Statement& stmt, int index) {
    if (stmt.column_type(index) != SQLITE_TEXT) return {};
    // The text is fetched before its length, because sqlite3_column_bytes then counts the bytes of
    // that UTF-8 form. A null pointer here means SQLite ran out of memory.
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
bool visit_rows(Db::Locked& db, std::string_view sql, bool article,
                const std::vector<SqlValue>& params, Visit&& visit) {
    auto stmt = Statement::prepare(db.handle(), sql);
    if (!stmt.ok() || !stmt->bind_all(params).ok()) return false;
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
            // A planned row is itself a brief, so its own id serves as the brief id.
            row.brief_id = BriefId(row.id);
        }
        row.status = text_column(*stmt, first_text);
        row.title = text_column(*stmt, first_text + 1);
        row.focus_keyword = text_column(*stmt, first_text + 2);
        if (stmt->column_type(first_text + 3) == SQLITE_TEXT)
            row.secondary_keywords = text_column(*stmt, first_text + 3);
        // The views in `row` end with the next step, so a visitor has to copy whatever it keeps.
        visit(row);
    }
}

// Binds the site as ?1 and the excluded brief as ?2, the order both candidate queries use.
template <class Visit>
bool visit_rows(Db::Locked& db, std::string_view sql, bool article, SiteId site_id,
                std::optional<BriefId> exclude_brief, Visit&& visit) {
    return visit_rows(db, sql, article, {site_id, SqlValue(exclude_brief)},
                      std::forward<Visit>(visit));
}

// Copies the texts out of the row, so the candidate outlives the statement's next step.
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
    // Rows read before the failure are cut off again, while candidates from an earlier query stay.
    if (!ok) out.resize(before);
}

} // namespace

// The counterpart of candidate_of for a row given as JSON, with the same rule for the brief id:
// any kind but "article" is taken as a brief. Without text in secondary_keywords the list is
// empty.
OverlapCandidate read_overlap_candidate(const Json& row, std::string_view kind) {
    OverlapCandidate candidate;
    candidate.kind = std::string(kind);
    candidate.id = json_int64_member(row, "id").value_or(0);
    if (kind == "article") {
        if (auto brief = json_int64_member(row, "brief_id")) candidate.brief_id = BriefId(*brief);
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

// Articles come before planned briefs, and both run by ascending id.
std::vector<OverlapCandidate> overlap_candidates(Db::Locked& db, SiteId site_id,
                                                 std::optional<BriefId> exclude_brief) {
    std::vector<OverlapCandidate> out;
    append_rows(db, k_article_rows, "article", site_id, exclude_brief, out);
    append_rows(db, k_planned_rows, "planned", site_id, exclude_brief, out);
    return out;
}

// Holds one pick at a time instead of a list of candidates. Rows come by ascending id, articles
// first, and `>=` replaces the pick on an equal score. If article 4 and brief 9 get the same level
// and score, brief 9 is returned.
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
                // Returns from the visitor alone; the walk goes on with the next row.
                if (verdict.level == OverlapLevel::None) return;
                if (!pick || verdict.level > pick->verdict.level ||
                    (verdict.level == pick->verdict.level && verdict.score >= pick->verdict.score))
                    pick = ClosestOverlap{candidate_of(row, row_kind), verdict};
            });
        if (ok) closest = std::move(pick);
    }
    return closest;
}

// ---- the kept token sets ----

void OverlapIndex::start_afresh(Db::Locked& db) {
    // The marks first: whatever changes after them is read again on the next call.
    articles_mark_ = db.row_changes().mark(WatchedTable::Articles);
    briefs_mark_ = db.row_changes().mark(WatchedTable::Briefs);
    // Pools hold numbers handed out by words_, so sites and words have to be dropped together. The
    // sites stay empty until closest asks for one and load_site reads it.
    sites_.clear();
    article_site_.clear();
    brief_site_.clear();
    words_.clear();
    marks_.clear();
    valid_ = true;
}

// A word's number is the size of words_ when it was first met: with three words known, the next
// new one gets 3. Numbers therefore run without gaps and can index marks_.
void OverlapIndex::append_words(Group& group, std::string_view text) {
    const OverlapTokens tokens = overlap_tokens(text);
    for (const std::string& word : tokens.words()) {
        auto found = words_.find(word);
        if (found == words_.end())
            found = words_.emplace(word, static_cast<uint32_t>(words_.size())).first;
        group.pool.push_back(found->second);
    }
}

// A row's words lie in the pool as one run, keyword first and title right after. Starting from a
// pool of 10 with two keyword words and four title words, begin is 10, keyword_size 2 and
// title_size 16 - 10 - 2 = 4. Both sizes count distinct words, as the Jaccard index needs.
void OverlapIndex::add_entry(Group& group, Entry entry, std::string_view keyword,
                             std::string_view title) {
    entry.begin = static_cast<uint32_t>(group.pool.size());
    append_words(group, keyword);
    entry.keyword_size = static_cast<uint32_t>(group.pool.size()) - entry.begin;
    append_words(group, title);
    entry.title_size = static_cast<uint32_t>(group.pool.size()) - entry.begin - entry.keyword_size;
    group.live += entry.keyword_size + entry.title_size;
    // Entries stay sorted by id. remove_entry searches on that order, and closest relies on it to
    // settle ties as the queries do.
    auto at = std::lower_bound(group.entries.begin(), group.entries.end(), entry.id,
                               [](const Entry& e, int64_t id) { return e.id < id; });
    group.entries.insert(at, entry);
}

// Takes the entry out but leaves its words in the pool as dead numbers, since no other entry's
// offset then has to move. An id that is not there is ignored.
void OverlapIndex::remove_entry(Group& group, int64_t row_id) {
    auto at = std::lower_bound(group.entries.begin(), group.entries.end(), row_id,
                               [](const Entry& e, int64_t id) { return e.id < id; });
    if (at == group.entries.end() || at->id != row_id) return;
    group.live -= at->keyword_size + at->title_size;
    group.entries.erase(at);
    // With 1000 live words the pool is rewritten once it reaches 6096. The fixed part keeps small
    // groups from being copied at nearly every removal.
    if (group.pool.size() < 2 * group.live + 4096) return;
    // Mostly words of removed rows: the pool is written again with the live ones.
    std::vector<uint32_t> pool;
    pool.reserve(group.live);
    for (Entry& e : group.entries) {
        const size_t size = e.keyword_size + e.title_size;
        const uint32_t begin = static_cast<uint32_t>(pool.size());
        // Reads from the old pool at the old offset, so e.begin may change only after this copy.
        pool.insert(pool.end(), group.pool.begin() + e.begin, group.pool.begin() + e.begin + size);
        e.begin = begin;
    }
    group.pool = std::move(pool);
}

// Fills a local set and stores it once both queries have run to their end, so a failure never
// leaves half a site in sites_. Words already numbered do stay behind, and closest then marks the
// index for a fresh start.
Result<void> OverlapIndex::load_site(Db::Locked& db, int64_t site_id) {
    SiteSets sets;
    for (bool article : {true, false}) {
        QV_ASSIGN_OR_RETURN(Statement stmt,
                            db.prepare(article ? k_index_articles : k_index_planned));
        QV_TRY(stmt.bind_all({site_id}));
        Group& group = article ? sets.articles : sets.planned;
        for (;;) {
            QV_ASSIGN_OR_RETURN(bool more, stmt.step());
            if (!more) break;
            Entry entry;
            entry.id = int_column(stmt, 0).value_or(0);
            if (auto brief = int_column(stmt, 1)) {
                entry.has_brief = true;
                entry.brief_id = *brief;
            }
            // Appended in row order, so the insert finds its place at the end.
            add_entry(group, entry, text_column(stmt, 3), text_column(stmt, 2));
        }
    }
    // Records which site holds a row. reread needs this because the table shows just the present
    // site_id, not the one the entry was filed under.
    for (const Entry& e : sets.articles.entries) article_site_[e.id] = site_id;
    for (const Entry& e : sets.planned.entries) brief_site_[e.id] = site_id;
    sites_[site_id] = std::move(sets);
    return Ok();
}

// Removes what is kept of the row, then files it again from the table. That one path covers edits,
// deletions, rows that stopped being candidates and moves: an article going from site 1 to site 2
// leaves the first group and joins the second if that site is loaded.
Result<void> OverlapIndex::reread(Db::Locked& db, bool article, int64_t row_id) {
    auto& owners = article ? article_site_ : brief_site_;
    if (auto owner = owners.find(row_id); owner != owners.end()) {
        SiteSets& sets = sites_[owner->second];
        remove_entry(article ? sets.articles : sets.planned, row_id);
        owners.erase(owner);
    }
    QV_ASSIGN_OR_RETURN(Statement stmt, db.prepare(article ? k_index_article : k_index_brief));
    QV_TRY(stmt.bind_all({row_id}));
    QV_ASSIGN_OR_RETURN(bool found, stmt.step());
    if (!found) return Ok(); // gone, or no longer a candidate
    // site_id=?1 matches only an integer.
    const auto site_id = int_column(stmt, 0);
    if (!site_id) return Ok();
    auto kept = sites_.find(*site_id);
    // A site not loaded yet needs no entry, because load_site will read this row along with the
    // rest.
    if (kept == sites_.end()) return Ok();
    Entry entry;
    entry.id = row_id;
    if (auto brief = int_column(stmt, 1)) {
        entry.has_brief = true;
        entry.brief_id = *brief;
    }
    add_entry(article ? kept->second.articles : kept->second.planned, entry, text_column(stmt, 3),
              text_column(stmt, 2));
    owners[row_id] = *site_id;
    return Ok();
}

// Brings the loaded sites up to date by rereading changed rows, or empties the index when that is
// not possible. It must run before words_ or sites_ are used for a comparison.
Result<void> OverlapIndex::catch_up(Db::Locked& db) {
    if (!valid_ || words_.size() > k_most_words) {
        start_afresh(db);
        return Ok();
    }
    RowChanges& changes = db.row_changes();
    const RowChanges::Mark articles_now = changes.mark(WatchedTable::Articles);
    const RowChanges::Mark briefs_now = changes.mark(WatchedTable::Briefs);
    // The usual quiet case: neither table has moved since the last call, so nothing is read.
    if (articles_now == articles_mark_ && briefs_now == briefs_mark_) return Ok();
    auto articles = changes.changed_since(WatchedTable::Articles, articles_mark_);
    auto briefs = changes.changed_since(WatchedTable::Briefs, briefs_mark_);
    // Without a list of changed rows for both tables there is no telling which entries are stale.
    if (!articles || !briefs) {
        start_afresh(db);
        return Ok();
    }
    // Marked as up to date only once every row was read again; a failure leaves it to start
    // afresh next time.
    valid_ = false;
    for (bool article : {true, false}) {
        std::vector<int64_t>& rows = article ? *articles : *briefs;
        // A row changed several times is read once, as one read gives its present state.
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        for (int64_t row_id : rows) QV_TRY(reread(db, article, row_id));
    }
    // These are the marks taken before the change lists were fetched, so a later change still
    // counts as new on the next call.
    articles_mark_ = articles_now;
    briefs_mark_ = briefs_now;
    valid_ = true;
    return Ok();
}

// Compares by counting instead of by matching strings: the subject's words are marked in an array
// indexed by word number, and a candidate is judged by adding up the marks of its words. The rows'
// texts are read for the winner alone.
Result<std::optional<ClosestOverlap>> OverlapIndex::closest(Db::Locked& db, SiteId site_id,
                                                            std::optional<BriefId> exclude_brief,
                                                            const OverlapSubject& subject) {
    QV_TRY(catch_up(db));
    auto kept = sites_.find(site_id.value);
    if (kept == sites_.end()) {
        if (auto loaded = load_site(db, site_id.value); !loaded.ok()) {
            // The failed load may have left new words behind, so the next call begins with an
            // empty index.
            valid_ = false;
            return std::move(loaded).take_error();
        }
        kept = sites_.find(site_id.value);
    }
    const SiteSets& sets = kept->second;

    // The subject's words by id: 1 for the keyword's, 2 for the title's. A word no candidate has
    // only counts in the subject's size.
    marks_.assign(words_.size(), 0);
    for (const std::string& word : subject.keyword.words())
        if (auto found = words_.find(word); found != words_.end()) marks_[found->second] |= 1;
    for (const std::string& word : subject.title.words())
        if (auto found = words_.find(word); found != words_.end()) marks_[found->second] |= 2;
    const size_t keyword_size = subject.keyword.size();
    const size_t title_size = subject.title.size();

    // Just enough to find the row again; building a whole candidate at every better match would
    // copy texts that are then thrown away.
    struct Pick {
        bool article = false;
        int64_t id = 0;
        OverlapVerdict verdict;
    };
    std::optional<Pick> pick;
    const uint8_t* marks = marks_.data();
    // The same order as the candidate queries, so an equal score falls to the same row as in
    // closest_overlap_candidate.
    for (bool article : {true, false}) {
        const Group& group = article ? sets.articles : sets.planned;
        const uint32_t* pool = group.pool.data();
        for (const Entry& e : group.entries) {
            const uint32_t* words = pool + e.begin;
            size_t keyword_shared = 0, title_shared = 0;
            // A word in both the subject's keyword and title carries 3. The low bit answers for
            // the keyword and the shift leaves the title's bit, so either sum grows by 0 or 1 per
            // word.
            for (uint32_t i = 0; i < e.keyword_size; ++i) keyword_shared += marks[words[i]] & 1;
            words += e.keyword_size;
            for (uint32_t i = 0; i < e.title_size; ++i) title_shared += marks[words[i]] >> 1;
            if (keyword_shared == 0 && title_shared == 0) continue; // nothing shared: no verdict
            // An article is excluded through the brief it came from, a planned row through its own
            // id. An article without a brief always takes part, as in the queries.
            if (exclude_brief && (article ? e.has_brief && e.brief_id == exclude_brief->value
                                          : e.id == exclude_brief->value))
                continue;
            // The distinct words of both sides are the two sizes less the shared ones. Keywords of
            // 3 and 4 words sharing 3 give 3 / (3 + 4 - 3) = 0.75, which is close but not
            // duplicate.
            const OverlapVerdict verdict =
                overlap_verdict(keyword_shared, keyword_size + e.keyword_size - keyword_shared,
                                title_shared, title_size + e.title_size - title_shared);
            if (verdict.level == OverlapLevel::None) continue;
            // Level goes before score, so a higher level wins even with a lower score; at the same
            // level an equal score replaces the pick.
            if (!pick || verdict.level > pick->verdict.level ||
                (verdict.level == pick->verdict.level && verdict.score >= pick->verdict.score))
                pick = Pick{article, e.id, verdict};
        }
    }
    if (!pick) return std::optional<ClosestOverlap>();

    // The winner's whole candidate, as the candidate queries read it.
    std::optional<ClosestOverlap> closest;
    const std::string_view kind = pick->article ? "article" : "planned";
    const bool ok = visit_rows(db, pick->article ? k_article_by_id : k_brief_by_id, pick->article,
                               {pick->id}, [&](const CandidateRow& row) {
                                   closest = ClosestOverlap{candidate_of(row, kind), pick->verdict};
                               });
    // The index named a row that the table did not give back, so its contents are no longer relied
    // on and the next call rebuilds them.
    if (!ok || !closest) {
        valid_ = false;
        return Error("the closest candidate could not be read again");
    }
    return closest;
}

// Tokenises the subject once for the whole list. The result points into `candidates`, which must
// outlive it and must not be resized meanwhile. Candidates with a score of 0 are included.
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

// Takes the list by value because it sorts and cuts its own copy. The cut follows the sort, so the
// highest scores are the ones that remain.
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
    // Without candidates the header would announce a list that is not there, so the block is left
    // out altogether.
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
    // Decided before any query runs; an empty block reads the same to the caller as a site without
    // other articles.
    if (site.overlap_mode() == "off") return "";
    // Excluding the brief drops both its planned row and an article already written from it, so a
    // text is not told to keep away from itself.
    return overlap_prompt_block(overlap_candidates(db, site.id, brief_id), keyword, title);
}

} // namespace qv
