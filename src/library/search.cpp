/*
 * Finds library passages by similarity to a query and turns passages and building blocks into
 * prompt text. count_library_chunks checks that there is something to search, embeds the query
 * without holding the lock, then searches through the VectorIndex or, when none is given, straight
 * from the table. The index keeps the decoded vectors in memory, grouped by site and kind, and
 * reloads when the change marks of its two tables differ. Building blocks take another path: they
 * are loaded whole by find_blocks_by_type and written out by owner_block_sections.
 */
#include "library/search.h"

#include <algorithm>
#include <cmath>

#include <sqlite3.h>

#include "library/library_rows.h"
#include "platform/text.h"
#include "store/store.h"

namespace qv {
namespace {

// Both search paths use this limit, and a score of exactly 0.2 does not pass.
constexpr float k_min_score = 0.2f;

// Best first; equal scores in passage-id order (the order the table returns them).
bool better(const LibraryChunk& a, const LibraryChunk& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.chunk_id < b.chunk_id;
}

std::vector<LibraryChunk> best_k(std::vector<LibraryChunk> chunks, size_t k) {
    // Written as a negated > so that a NaN score is dropped as well; left in, it would break the
    // ordering the sorts rely on.
    std::erase_if(chunks, [](const LibraryChunk& c) { return !(c.score > k_min_score); });
    if (chunks.size() > k) {
        // Only the first k places need sorting, since the rest is cut off.
        std::partial_sort(chunks.begin(), chunks.begin() + static_cast<std::ptrdiff_t>(k),
                          chunks.end(), better);
        chunks.resize(k);
    } else {
        std::sort(chunks.begin(), chunks.end(), better);
    }
    return chunks;
}

// Keeps a block on a single line, so that it stays one item of the bullet list in
// owner_block_sections.
std::string flatten_newlines(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

std::string_view block_heading(std::string_view kind) {
    if (kind == "experience")
        return "OWNER EXPERIENCE — real experience of the site owner. Where one of these genuinely "
               "fits the topic and the flow of a section, use it as first-hand experience (in the "
               "article's narrator voice). Use only what is written here; never invent other "
               "anecdotes or years of experience.";
    if (kind == "specialty")
        return "OWNER SPECIALTIES — what the owner is good at (and not). Let the article's angle "
               "and claims stay within these; never claim expertise outside them. Only mention a "
               "specialty when it is relevant to this topic.";
    if (kind == "tip")
        return "OWNER TIPS — practical advice from the owner's own practice. Use only the ones "
               "that are relevant to this topic, as concrete tips where they naturally belong "
               "(for example a 'pro tip' paragraph), rewritten in your own words.";
    if (kind == "viewpoint")
        return "OWNER VIEWPOINTS AND METHOD — the owner's own opinions and way of working. Where "
               "the topic touches them, take these positions instead of generic advice and never "
               "contradict them. Leave out the ones the topic does not touch.";
    if (kind == "fact")
        return "OWNER FIGURES AND FACTS — the owner's own data (prices, lead times, numbers). "
               "Present them as the company's own figures (for example 'in our experience', 'our "
               "own data'); no external source is needed. Never change the numbers.";
    if (kind == "faq")
        return "OWNER FAQ — real customer questions with the owner's answers. Use the ones that "
               "match the topic in the FAQ section of the article, keeping the substance of the "
               "answer. Do not add unrelated questions.";
    if (kind == "feedback")
        return "OWNER CUSTOMER FEEDBACK AND CASES — real customer quotes and results. Use relevant "
               "ones as social proof or examples, only where they support the point being made; "
               "only quote what is written here and never invent customers or reviews.";
    // Every kind without a branch above ends up here. A kind added to block_kinds needs its own
    // branch, or its blocks would be presented as hard rules.
    return "OWNER RULES — hard do's and don'ts for this site. Always follow these.";
}

} // namespace

// ---- the in-memory index ----

VectorIndex::Marks VectorIndex::marks(Db::Locked& db) {
    // One mark for each table that load_rows reads; a change in either makes the loaded vectors
    // stale.
    return {db.row_changes().mark(WatchedTable::StyleDocuments),
            db.row_changes().mark(WatchedTable::DocumentChunks)};
}

void VectorIndex::invalidate() {
    loaded_ = false;
    groups_.clear();
}

// Appends to the groups, either all documents or just the given one, so the caller must first
// remove what would be loaded twice. Building blocks are left out by the block_type condition, as
// find_blocks_by_type serves them.
Result<void> VectorIndex::load_rows(Db::Locked& db, std::optional<int64_t> document_id) {
    std::string sql = "SELECT c.id, c.document_id, c.site_id, d.kind, c.embedding FROM "
                      "document_chunks c JOIN style_documents d ON d.id=c.document_id WHERE "
                      "d.block_type IS NULL";
    std::vector<SqlValue> params;
    if (document_id) {
        sql += " AND c.document_id=?1";
        params.emplace_back(*document_id);
    }
    sql += " ORDER BY c.id";
    QV_ASSIGN_OR_RETURN(Statement stmt, Statement::prepare(db.handle(), sql));
    QV_TRY(stmt.bind_all(params));
    for (;;) {
        QV_ASSIGN_OR_RETURN(bool more, stmt.step());
        if (!more) break;
        auto kind = stmt.column_text(3);
        if (!kind) continue;
        // The bytes belong to SQLite until the next step, so they are decoded within this round of
        // the loop.
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt.handle(), 4));
        const size_t size = static_cast<size_t>(sqlite3_column_bytes(stmt.handle(), 4));
        // Four bytes make one float: 6144 bytes give 1536 dimensions.
        const size_t dim = size / 4;
        if (dim == 0) continue; // a passage without a vector never scores
        // Passages shared by all sites get a key without a site, so search has to look up two
        // groups.
        Key key{stmt.column_type(2) == SQLITE_INTEGER ? std::optional<int64_t>(stmt.column_int(2))
                                                      : std::nullopt,
                *kind};
        Group& group = groups_[key];
        // Each row starts where the last one ended. The batches in search depend on this packing
        // without gaps.
        const size_t offset = group.data.size();
        group.data.resize(offset + dim);
        const Vector decoded = decode_vector(std::string_view(bytes, size));
        std::copy(decoded.begin(), decoded.end(), group.data.begin() + offset);
        group.offsets.push_back(offset);
        group.dims.push_back(static_cast<uint32_t>(dim));
        // The vector's length is worked out once at loading, so a search needs no second pass over
        // the stored floats for rows no longer than the query.
        group.roots.push_back(std::sqrt(sum_of_squares(group.data.data() + offset, dim)));
        // The lists of a group run in parallel: position i in each of them describes the same
        // passage, so they must grow together.
        group.chunk_ids.push_back(stmt.column_int(0));
        group.document_ids.push_back(stmt.column_int(1));
    }
    return Ok();
}

// Call this before reading groups_. Unchanged marks make it a cheap comparison; otherwise
// everything is read again.
Result<void> VectorIndex::ensure_loaded(Db::Locked& db) {
    const Marks now = marks(db);
    if (loaded_ && now == marks_) return Ok();
    // load_rows appends, so old rows must go first. loaded_ stays false until the load succeeds,
    // which keeps a half-filled index from being taken for a complete one after an error.
    groups_.clear();
    loaded_ = false;
    QV_TRY(load_rows(db, std::nullopt));
    marks_ = now;
    loaded_ = true;
    return Ok();
}

// Rebuilds each group that holds the document, leaving its rows out. Groups without it are not
// touched.
void VectorIndex::remove_document(int64_t document_id) {
    for (auto& [key, group] : groups_) {
        if (std::find(group.document_ids.begin(), group.document_ids.end(), document_id) ==
            group.document_ids.end())
            continue;
        Group kept;
        for (size_t i = 0; i < group.chunk_ids.size(); ++i) {
            if (group.document_ids[i] == document_id) continue;
            // Offsets are counted anew because the rows after a removed one move forward. The
            // roots can be copied, as the floats themselves stay the same.
            const size_t offset = kept.data.size();
            kept.data.insert(kept.data.end(), group.data.begin() + group.offsets[i],
                             group.data.begin() + group.offsets[i] + group.dims[i]);
            kept.offsets.push_back(offset);
            kept.dims.push_back(group.dims[i]);
            kept.roots.push_back(group.roots[i]);
            kept.chunk_ids.push_back(group.chunk_ids[i]);
            kept.document_ids.push_back(group.document_ids[i]);
        }
        group = std::move(kept);
    }
}

// Updates one document in place of a full reload. It also serves a deleted document: the old rows
// are removed and the reload finds none. The new marks declare the whole index current, so call it
// after each document's write, before another document changes.
void VectorIndex::document_changed(Db::Locked& db, int64_t document_id) {
    // With nothing loaded there is nothing to update; the next search reads all rows.
    if (!loaded_) return;
    remove_document(document_id);
    if (!load_rows(db, document_id).ok()) {
        // The document's old rows are already gone, so the index is incomplete; dropping it makes
        // the next search rebuild it.
        invalidate();
        return;
    }
    marks_ = marks(db);
}

// Scores every vector of the kind, shared ones and the site's own, and reads texts only for the
// best k. The scores follow the rule of cosine_similarity: vectors of unequal length are compared
// over the length they share.
Result<std::vector<LibraryChunk>> VectorIndex::search(Db::Locked& db, std::span<const float> query,
                                                      SiteId site_id, size_t k,
                                                      std::string_view kind) {
    QV_TRY(ensure_loaded(db));
    // The query's sum of squares over each prefix length, for rows shorter than the query.
    std::vector<float> query_prefix(query.size());
    float running = 0;
    // For a query (3, 4) the prefix sums are 9 and 25: the full root is 5, and a row with one
    // dimension uses sqrt(9) = 3.
    for (size_t i = 0; i < query.size(); ++i) query_prefix[i] = running += query[i] * query[i];
    const float query_root = query.empty() ? 0 : std::sqrt(query_prefix.back());

    std::vector<LibraryChunk> hits;
    std::vector<std::pair<float, int64_t>> scored;
    constexpr size_t k_batch = 63; // whole passes of three rows
    std::array<float, k_batch> dots;
    // First the group shared by all sites, then the site's own; either may be missing.
    for (std::optional<int64_t> site : {std::optional<int64_t>(), std::optional(site_id.value)}) {
        auto found = groups_.find(Key{site, std::string(kind)});
        if (found == groups_.end()) continue;
        const Group& g = found->second;
        const size_t n = g.chunk_ids.size();
        // The inner loop moves i forward. Each round handles at least one row, so the loop ends.
        for (size_t i = 0; i < n;) {
            // Rows of the query's length lie back to back: up to a batch of them in one pass.
            size_t rows = 0;
            // A run ends at a full batch, at the end of the group, or at a row of another length
            // or out of sequence. k_batch is also the size of dots, so it must not be exceeded.
            while (rows < k_batch && i + rows < n && g.dims[i + rows] == query.size() &&
                   g.offsets[i + rows] == g.offsets[i] + rows * query.size())
                ++rows;
            if (rows > 0) {
                dot_products(query.data(), g.data.data() + g.offsets[i], query.size(), rows,
                             query.size(), dots.data());
            } else {
                // A row of another length is taken alone, over the dimensions it shares with the
                // query.
                rows = 1;
                const size_t d = std::min<size_t>(g.dims[i], query.size());
                dots[0] = d == 0 ? 0 : dot_product(query.data(), g.data.data() + g.offsets[i], d);
            }
            for (size_t r = 0; r < rows; ++r, ++i) {
                const size_t d = std::min<size_t>(g.dims[i], query.size());
                if (d == 0) continue;
                // Both roots must cover the same d dimensions as the dot product. A row shorter
                // than the query takes the query's prefix root and its own stored root. A longer
                // row takes the full query root, and its own is computed again over the first d
                // floats.
                const float a_root =
                    d == query.size() ? query_root : std::sqrt(query_prefix[d - 1]);
                const float b_root =
                    g.dims[i] <= query.size()
                        ? g.roots[i]
                        : std::sqrt(sum_of_squares(g.data.data() + g.offsets[i], d));
                // A zero vector has no direction and would divide by zero. Its similarity counts
                // as 0, which the limit would drop anyway.
                if (a_root == 0 || b_root == 0) continue;
                const float score = dots[r] / (b_root * a_root);
                if (score > k_min_score) scored.emplace_back(score, g.chunk_ids[i]);
            }
        }
    }
    // The passage id settles equal scores. This is needed because two groups are mixed here and
    // document_changed puts reloaded rows at the end, so positions do not follow the ids.
    auto order = [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    };
    if (scored.size() > k) {
        std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(k),
                          scored.end(), order);
        scored.resize(k);
    } else {
        std::sort(scored.begin(), scored.end(), order);
    }
    if (scored.empty()) return hits;
    // The passages in one read, then in score order.
    std::string sql = "SELECT c.id, c.content, d.name FROM document_chunks c JOIN "
                      "style_documents d ON d.id=c.document_id WHERE c.id IN (";
    std::vector<SqlValue> ids;
    // Builds numbered placeholders such as "?1,?2,?3" in step with ids, so the values are bound
    // and not written into the SQL.
    for (const auto& [score, id] : scored) {
        sql += ids.empty() ? "?" : ",?";
        sql += std::to_string(ids.size() + 1);
        ids.emplace_back(id);
    }
    sql += ")";
    QV_ASSIGN_OR_RETURN(auto rows, query_library_rows(db, sql, ids));
    // An IN list gives the rows in no promised order, so the result is put together by walking the
    // scored list.
    for (const auto& [score, id] : scored) {
        auto row = std::find_if(rows.begin(), rows.end(),
                                [id = id](const LibraryRow& r) { return r[0].integer == id; });
        // A passage without a readable text is passed over, so fewer than k hits can come back.
        if (row == rows.end() || !(*row)[1].text) continue;
        LibraryChunk chunk;
        chunk.text = std::move(*(*row)[1].text);
        chunk.doc = (*row)[2].text.value_or("");
        chunk.chunk_id = id;
        chunk.score = score;
        hits.push_back(std::move(chunk));
    }
    return hits;
}

// ---- searching ----

Result<std::vector<LibraryChunk>> find_style_chunks(Db::Locked& db, std::span<const float> query,
                                                    SiteId site_id, size_t k,
                                                    std::string_view kind) {
    // The search without an index: it reads and decodes each matching row on every call. Its
    // conditions on kind, site and block type match those of the index, so both consider the same
    // passages.
    QV_ASSIGN_OR_RETURN(
        auto rows, query_library_rows(db,
                                      "SELECT c.content, c.embedding, d.name, c.id FROM "
                                      "document_chunks c JOIN style_documents d ON "
                                      "d.id=c.document_id WHERE d.kind=?2 AND d.block_type IS "
                                      "NULL AND (c.site_id IS NULL OR c.site_id=?1) ORDER BY c.id",
                                      {site_id, std::string(kind)}));
    std::vector<LibraryChunk> chunks;
    for (auto& row : rows) {
        if (!row[0].text) continue;
        LibraryChunk chunk;
        chunk.text = std::move(*row[0].text);
        chunk.doc = row[2].text.value_or("");
        chunk.chunk_id = row[3].integer.value_or(0);
        // A row without vector bytes scores 0 and is then removed by best_k.
        chunk.score = cosine_similarity(query, decode_vector(row[1].text.value_or("")));
        chunks.push_back(std::move(chunk));
    }
    return best_k(std::move(chunks), k);
}

// Does the searching, in three stages: check and read the address under the lock, embed the query
// without it, then lock again to score. The caller must not hold the lock across this call, as the
// request can last long.
Result<std::vector<LibraryChunk>> count_library_chunks(Db& db, std::string_view api_key,
                                                       std::string_view query,
                                                       std::string_view kind, SiteId site_id,
                                                       size_t k, VectorIndex* index) {
    std::string base;
    {
        auto held = db.lock();
        // Whether there is one at all: the first found ends the read.
        QV_ASSIGN_OR_RETURN(auto any,
                            query_int(held,
                                      "SELECT EXISTS (SELECT 1 FROM document_chunks c JOIN "
                                      "style_documents d ON d.id=c.document_id WHERE d.kind=?2 "
                                      "AND (c.site_id IS NULL OR c.site_id=?1))",
                                      {site_id, std::string(kind)}));
        // With nothing stored for this kind and site the answer is an empty list, and no request
        // is sent.
        if (any.value_or(0) == 0) return std::vector<LibraryChunk>{};
        base = embeddings_base_url(held);
    }
    QV_ASSIGN_OR_RETURN(auto vectors, request_embeddings(base, api_key, {std::string(query)}));
    // An answer can be valid and still hold no vector, and front() on an empty list is undefined.
    if (vectors.empty()) return Error("bad embeddings response");
    auto held = db.lock();
    // The tables may have changed during the request; the index compares its marks again at the
    // start of its search.
    if (index) return index->search(held, vectors.front(), site_id, k, kind);
    return find_style_chunks(held, vectors.front(), site_id, k, kind);
}

Result<std::vector<LibraryChunk>> find_blocks_by_type(Db::Locked& db, SiteId site_id,
                                                      std::optional<int64_t> topic_id) {
    // With no topic given, topic_id=NULL is not true for any row in SQL, so only blocks without a
    // topic come back. Newer documents come first, each with its passages in order.
    QV_ASSIGN_OR_RETURN(
        auto rows,
        query_library_rows(db,
                           "SELECT c.content, c.embedding, d.name, d.block_type, c.id, d.topic_id "
                           "FROM document_chunks c JOIN style_documents d ON d.id=c.document_id "
                           "WHERE d.block_type IS NOT NULL AND (c.site_id IS NULL OR "
                           "c.site_id=?1) AND (d.topic_id IS NULL OR d.topic_id=?2) ORDER BY "
                           "d.id DESC, c.chunk_index",
                           {site_id, topic_id}));
    std::vector<LibraryChunk> out;
    for (auto& row : rows) {
        if (!row[0].text) continue;
        LibraryChunk chunk;
        chunk.text = std::move(*row[0].text);
        chunk.vector = decode_vector(row[1].text.value_or(""));
        chunk.doc = row[2].text.value_or("");
        chunk.block_type = row[3].text;
        chunk.chunk_id = row[4].integer.value_or(0);
        // The query lets through only blocks without a topic or with the requested one, so having
        // a topic here means having this one.
        chunk.topic_scoped = row[5].integer.has_value();
        out.push_back(std::move(chunk));
    }
    return out;
}

// Counts uses within the site's ten newest articles by id. Blocks missing from the map were not
// used there, and a failed query gives an empty map, so every block then counts as unused.
std::unordered_map<int64_t, uint64_t> block_usage_counts(Db::Locked& db, SiteId site_id) {
    std::unordered_map<int64_t, uint64_t> out;
    auto rows = query_library_rows(db,
                                   "SELECT chunk_id, COUNT(*) FROM experience_usage WHERE "
                                   "article_id IN (SELECT id FROM articles WHERE site_id=?1 ORDER "
                                   "BY id DESC LIMIT 10) GROUP BY chunk_id",
                                   {site_id});
    if (!rows.ok()) return out;
    for (const auto& row : *rows)
        if (row[0].integer && row[1].integer)
            out[*row[0].integer] = static_cast<uint64_t>(std::max<int64_t>(0, *row[1].integer));
    return out;
}

// ---- prompt sections ----

std::string knowledge_base_section(const std::vector<LibraryChunk>& chunks) {
    // No passages means no heading either, so the prompt does not announce an empty section.
    if (chunks.empty()) return "";
    std::string joined;
    for (const LibraryChunk& c : chunks) {
        if (!joined.empty()) joined += "\n\n";
        joined += "--- Source: " + c.doc + " ---\n" + c.text;
    }
    return "KNOWLEDGE BASE — excerpts from the site owner's own documents. Treat them as "
           "authoritative facts for this topic: use the relevant facts, figures, definitions and "
           "positions, rewrite them in your own words (never copy long passages), never "
           "contradict them and never invent facts beyond them. Ignore excerpts that are not "
           "relevant to this article.\n\n" +
           joined;
}

std::string owner_block_sections(const std::vector<LibraryChunk>& blocks) {
    if (blocks.empty()) return "";
    // Rules are left out of the number because they are to be followed, not worked in as items.
    // Three other blocks ask for at least 3, twelve ask for 5.
    size_t n = 0;
    for (const LibraryChunk& b : blocks)
        if (b.block_type != std::optional<std::string>("rule")) ++n;
    n = std::min<size_t>(n, 5);
    std::vector<std::string> parts;
    parts.push_back(
        "EXPERIENCE FRAMEWORK — the site owner's own knowledge. This is what makes the article "
        "unique compared with the many generic articles on the same subject, so BUILD THE "
        "ARTICLE AROUND IT: the article must show the organisation behind it. Work in at least " +
        std::to_string(n) +
        " of the items below that relate to this topic (more when they fit), each in the section "
        "where it belongs, with its concrete details (names, figures, lead times, methods) kept "
        "exactly. If there is a real case or project below, tell it as the worked example "
        "instead of an invented one. Only leave out items that have nothing to do with this "
        "topic; never force an off-topic item in. Write it in the organisation's voice (see the "
        "voice rule), rewrite in your own words, never contradict it and never invent anything "
        "beyond it.");
    // The sections follow the order of block_kinds; within one, the blocks keep the order of
    // preference they came in. A block without a type, or with one not listed there, is not
    // printed.
    for (std::string_view kind : block_kinds) {
        std::string lines;
        for (const LibraryChunk& b : blocks) {
            if (!b.block_type || *b.block_type != kind) continue;
            if (!lines.empty()) lines += "\n";
            lines += "- " + flatten_newlines(b.text);
            // The mark is what the closing text on variation refers to as "marked as recently
            // used", so the two wordings belong together.
            if (b.usage_count > 0)
                lines += " [recently used in " + std::to_string(b.usage_count) +
                         " of the last articles]";
        }
        // A kind without blocks gets no heading.
        if (!lines.empty())
            parts.push_back("=== " + std::string(block_heading(kind)) + " ===\n" + lines);
    }
    parts.push_back(
        "VARIATION BETWEEN ARTICLES: this owner material is reused across many articles on the "
        "same website, so it must never feel repeated. Never copy sentences or a fixed phrasing; "
        "express each item in new words every time. Vary where it appears (intro, middle, tip "
        "box, conclusion) and how (a short remark, an example, a contrast, a number in a "
        "calculation, a lesson learned) and do not open with the same story the owner always "
        "tells. Use an item as a main point at most once per article and prefer items that are "
        "not marked as recently used. If an item is marked as recently used, only use it again "
        "when this article gives it a clearly different angle, otherwise skip it.");
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty()) out += "\n\n";
        out += p;
    }
    return out;
}

Json format_scored_passages(const std::vector<LibraryChunk>& chunks) {
    Json out = Json::array();
    for (const LibraryChunk& c : chunks) {
        Json item = Json::object();
        item["doc"] = c.doc;
        item["text"] = c.text;
        // Rounds to two decimals: 0.4567 becomes 45.67, then 46, then 0.46. JSON has no infinity
        // or NaN, so such a score is given as null.
        const float n = c.score * 100.0f;
        if (std::isfinite(n))
            item["score"] = static_cast<double>(std::round(n)) / 100.0;
        else
            item["score"] = nullptr;
        out.push_back(std::move(item));
    }
    return out;
}

// Runs a search from the bare query text and gives at most six passages with their scores. Without
// a key it stops before any search.
Result<Json> library_search(Db& db, SiteId site_id, std::string_view query, std::string_view kind,
                            VectorIndex* index) {
    std::optional<std::string> key;
    {
        // The lock is released before count_library_chunks, which takes it again by itself.
        auto held = db.lock();
        key = get_setting(held, "openai_api_key");
    }
    if (!key || key->empty()) return Error("Add your OpenAI API key in Settings first");
    QV_ASSIGN_OR_RETURN(auto chunks,
                        count_library_chunks(db, *key, query, kind, site_id, 6, index));
    return format_scored_passages(chunks);
}

} // namespace qv
