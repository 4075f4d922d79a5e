/*
 * Decides whether an offered rule becomes a new row of `lessons` or adds a confirmation to a
 * stored one. store_lesson fetches the embedding with the lock released, then keeps one lock over
 * the comparison, the write and the cap, so two callers cannot both miss each other's rule and
 * insert it twice. Equal text is looked for before a vector is compared, so the store also works
 * without an embedding key.
 */
#include "learning/lesson_store.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <vector>

#include "library/embeddings.h"
#include "library/library_rows.h"
#include "platform/text.h"
#include "store/store.h"

namespace qv {

namespace {

// Decodes one UTF-8 sequence at `at` (the text is valid UTF-8) and moves past it.
char32_t next_code_point(std::string_view text, size_t& at) {
    // Plain char may be signed, and a byte such as 0xC3 would then be negative and pass the test
    // below 0x80.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A sequence cut off by the end of the text is shortened to the bytes that are there, so the
    // loop never reads past the end.
    if (at + length > text.size()) length = text.size() - at;
    // The shift leaves the payload bits of the lead byte. For 0xC3 0xA9 the length is 2, the mask
    // 0x1F and the start value 3; adding 0x29 after a shift by 6 gives 0xE9.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) c = (c << 6) | (byte(at + i) & 0x3F);
    at += length;
    return c;
}

// The embedding of the rule text, or none: a failed request only means no similarity test.
std::optional<Vector> rule_embedding(Db& db, const NewLesson& lesson) {
    if (!lesson.openai_api_key) return std::nullopt;
    std::string base;
    {
        // The inner block ends the lock before the request, so a slow network does not hold up
        // other users of the database.
        auto held = db.lock();
        base = embeddings_base_url(held);
    }
    auto vectors = request_embeddings(base, *lesson.openai_api_key, {lesson.rule});
    if (!vectors.ok() || vectors->empty()) return std::nullopt;
    return std::move(vectors->front());
}

// The first stored rule of the comparison set that is the same rule, by text or by meaning.
Result<std::optional<int64_t>> matching_lesson(Db::Locked& db, const NewLesson& lesson,
                                               const std::optional<Vector>& embedding) {
    // A site's rule is compared with the rules of that site and the global ones; a global rule,
    // where ?1 is null, with the rules of every site.
    QV_ASSIGN_OR_RETURN(auto rows,
                        query_library_rows(db,
                                           "SELECT id, rule, embedding FROM lessons WHERE "
                                           "(site_id IS ?1 OR site_id IS NULL OR ?1 IS NULL)",
                                           {lesson.site_id}));
    const std::string wanted = normalize_rule_text(lesson.rule);
    for (const LibraryRow& row : rows)
        if (normalize_rule_text(row[1].text.value_or("")) == wanted)
            return std::optional<int64_t>(row[0].integer.value_or(0));
    if (!embedding) return std::optional<int64_t>();
    for (const LibraryRow& row : rows) {
        const int64_t id = row[0].integer.value_or(0);
        auto stored = query_library_rows(db, "SELECT embedding FROM lessons WHERE id=?1", {id});
        // A rule stored without an embedding can be matched by its text only.
        if (!stored.ok() || stored->empty() || !stored->front()[0].text) continue;
        const Vector vector = decode_vector(*stored->front()[0].text);
        // The shorter length bounds the loop, which keeps both index accesses in range.
        const size_t n = std::min(vector.size(), embedding->size());
        if (n == 0) continue;
        float dot = 0, norm_stored = 0, norm_new = 0;
        for (size_t i = 0; i < n; ++i) {
            dot += vector[i] * (*embedding)[i];
            norm_stored += vector[i] * vector[i];
            norm_new += (*embedding)[i] * (*embedding)[i];
        }
        // A zero vector has no direction, and the division below would have a zero divisor.
        if (norm_stored == 0 || norm_new == 0) continue;
        // Cosine similarity: (3,4) and (4,3) give 24 / (5 * 5) = 0.96, above 0.88 and so the same
        // rule; (1,0) and (3,4) give 3 / (1 * 5) = 0.6, a different one.
        const float similarity = dot / (std::sqrt(norm_stored) * std::sqrt(norm_new));
        if (similarity > k_same_rule_similarity) return std::optional<int64_t>(id);
    }
    return std::optional<int64_t>();
}

Result<void> insert_lesson(Db::Locked& db, const NewLesson& lesson, std::string_view status,
                           const std::optional<Vector>& embedding) {
    QV_ASSIGN_OR_RETURN(Statement stmt,
                        Statement::prepare(db.handle(),
                                           "INSERT INTO lessons (site_id, language, article_type, "
                                           "rule, rationale, check_type, source, status, "
                                           "embedding) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)"));
    std::optional<std::string> article_type;
    if (!lesson.article_type.empty()) article_type = lesson.article_type;
    // The ninth value, the embedding, starts as NULL and stays so when there is no vector;
    // otherwise the blob bound below replaces it before the step.
    QV_TRY(stmt.bind_all({lesson.site_id, lesson.language, article_type, lesson.rule,
                          lesson.rationale, lesson.check_type, lesson.source, status, nullptr}));
    if (embedding) {
        const std::string bytes = encode_vector(*embedding);
        // SQLITE_TRANSIENT makes SQLite take its own copy, needed because `bytes` is gone when
        // this block ends, before the statement runs.
        if (sqlite3_bind_blob64(stmt.handle(), 9, bytes.data(), bytes.size(), SQLITE_TRANSIENT) !=
            SQLITE_OK)
            return Error(sqlite3_errmsg(db.handle()));
    }
    QV_TRY(stmt.step());
    return Ok();
}

} // namespace

// Collects a word in `piece` and writes it out at the next white space. The separating space is
// added only before a later word, which trims both ends: "  Use\tShort  Words " becomes "use short
// words".
std::string normalize_rule_text(std::string_view text) {
    const std::string lower = to_lower(text);
    std::string out;
    std::string piece;
    size_t at = 0;
    const auto flush = [&] {
        if (piece.empty()) return;
        if (!out.empty()) out += ' ';
        out += piece;
        piece.clear();
    };
    while (at < lower.size()) {
        const size_t start = at;
        if (is_white_space(next_code_point(lower, at)))
            flush();
        else
            piece.append(lower, start, at - start);
    }
    flush();
    return out;
}

int64_t lesson_min_confirmations_setting(Db::Locked& db) {
    const std::string text = get_setting(db, "lesson_min_confirmations").value_or("");
    std::string_view digits = text;
    // from_chars takes a leading "-" but no "+"; "+-2" stays unreadable.
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
        if (digits.empty() || digits.front() < '0' || digits.front() > '9') return 2;
    }
    int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The number must fill the whole text: "3" gives 3, while "3x", an empty text and a value too
    // large for int64_t give 2. Zero and negative numbers are returned as they are.
    if (error != std::errc() || end != digits.data() + digits.size()) return 2;
    return value;
}

void cap_active_lessons(Db::Locked& db, std::optional<int64_t> site_id) {
    auto count = query_int(db,
                           "SELECT COUNT(*) FROM lessons WHERE enabled=1 AND status='active' AND "
                           "(site_id IS ?1)",
                           {site_id});
    // A failed count is taken as 0, so nothing is switched off on an error.
    const int64_t n = count.ok() ? count->value_or(0) : 0;
    // With 43 active rules the 3 with the lowest average score go. An unused rule counts as 50, so
    // one used 4 times with a sum of 160 (average 40) goes before it; equal averages are decided
    // by fewer uses.
    if (n <= k_active_lesson_cap) return;
    (void)execute(db,
                  "UPDATE lessons SET enabled=0, note='auto-disabled: list is capped' WHERE id IN "
                  "(SELECT id FROM lessons WHERE enabled=1 AND status='active' AND site_id IS ?1 "
                  "ORDER BY (CASE WHEN used_n>0 THEN score_sum*1.0/used_n ELSE 50 END) ASC, "
                  "used_n ASC LIMIT ?2)",
                  {site_id, n - k_active_lesson_cap});
}

Result<bool> store_lesson(Db& db, const NewLesson& lesson) {
    const std::optional<Vector> embedding = rule_embedding(db, lesson);
    auto held = db.lock();
    QV_ASSIGN_OR_RETURN(std::optional<int64_t> match, matching_lesson(held, lesson, embedding));
    if (match) {
        QV_TRY(execute(held, "UPDATE lessons SET confirmations=confirmations+1 WHERE id=?1",
                       {*match}));
        // Runs after the increment, so the present confirmation counts: with a setting of 2, a
        // candidate going from 1 to 2 becomes active. Rows with another status keep it.
        const int64_t needed = lesson_min_confirmations_setting(held);
        QV_TRY(execute(held,
                       "UPDATE lessons SET status='active' WHERE id=?1 AND status='candidate' AND "
                       "confirmations>=?2",
                       {*match, needed}));
        return false;
    }
    // Only "quality" rules can wait, and with a setting of 1 or less they start active too.
    const bool waits = lesson.source == "quality" && lesson_min_confirmations_setting(held) >= 2;
    QV_TRY(insert_lesson(held, lesson, waits ? "candidate" : "active", embedding));
    // Comes after the insert so that the new row is counted.
    cap_active_lessons(held, lesson.site_id);
    return true;
}

} // namespace qv
