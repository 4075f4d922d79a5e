/*
 * Turns pasted text or an uploaded PDF into stored passages: the text is cut into overlapping word
 * windows, the windows are embedded in batches, and one document row with its chunk rows is
 * written in a single transaction. The add and update commands fill a NewDocument and pass it to
 * add_library_document, building blocks by way of check_block_type. The database lock is taken in
 * short scopes and is free again before an embeddings request and before the data-changed event.
 * The vector index is told of a change only after the write succeeded, still under the lock of
 * that write.
 */
#include "library/documents.h"

#include <unicode/utf8.h>

#include "library/embeddings.h"
#include "library/library_rows.h"
#include "platform/crypto.h"
#include "platform/pdf_text.h"
#include "platform/text.h"
#include "store/store.h"

namespace qv {
namespace {

constexpr size_t k_window = 600;
// Smaller than k_window, so neighbouring passages share 100 words and a sentence at a cut is whole
// in one of them if it fits the overlap.
constexpr size_t k_step = 500;
constexpr size_t k_batch = 20;

// The views point into `text`, which must outlive them. `start` is the byte offset of the open
// word, or -1 between words, so runs of white space yield no empty words.
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    int32_t start = -1;
    while (i < length) {
        const int32_t at = i;
        UChar32 c = 0;
        // Moves `i` past one whole code point; `at` keeps the offset where it began, which is
        // where a word ends. Ill-formed bytes give a negative `c` and count as part of a word.
        U8_NEXT(text.data(), i, length, c);
        const bool space = c >= 0 && is_white_space(static_cast<char32_t>(c));
        if (space) {
            if (start >= 0) words.push_back(text.substr(start, at - start));
            start = -1;
        } else if (start < 0) {
            start = at;
        }
    }
    // A text that does not end in white space still has its last word open here.
    if (start >= 0) words.push_back(text.substr(start));
    return words;
}

bool is_block_kind(std::string_view kind) {
    for (std::string_view k : block_kinds)
        if (k == kind) return true;
    return false;
}

// Locks only for the read, so the callers can go on to functions that take the lock themselves.
std::optional<std::string> stored_key(Db& db) {
    auto held = db.lock();
    return openai_key(held);
}

} // namespace

std::vector<std::string> chunk_text(std::string_view text) {
    const std::vector<std::string_view> words = split_words(text);
    std::vector<std::string> out;
    for (size_t start = 0; start < words.size(); start += k_step) {
        const size_t end = std::min(words.size(), start + k_window);
        std::string passage;
        for (size_t i = start; i < end; ++i) {
            if (i > start) passage += ' ';
            passage += words[i];
        }
        // Only a text that fits one window can fall short here: a second window is reached only
        // when more than 100 words remain for it, and the blanks between them already pass 50.
        if (code_point_count(passage) > 50) out.push_back(std::move(passage));
        // Without this stop, 1,100 words would give windows at 0 and 500 and then a third at 1,000
        // whose words all lie in the second.
        if (end == words.size()) break;
    }
    return out;
}

// The order matters: resolve the site, cut the text, embed, and only then open the transaction. A
// failed request therefore returns while the old documents are still in place.
Result<int64_t> add_library_document(Db& db, const NewDocument& document, VectorIndex* index) {
    std::optional<int64_t> site =
        document.site_id ? std::optional(document.site_id->value) : std::nullopt;
    if (document.topic_id) {
        auto held = db.lock();
        auto topic_site =
            query_int(held, "SELECT site_id FROM topics WHERE id=?1", {*document.topic_id});
        // The topic's own site wins over the one passed in; if the lookup fails or finds no site,
        // the passed one stays.
        if (topic_site.ok() && topic_site->has_value()) site = **topic_site;
    }
    std::vector<std::string> passages = chunk_text(document.text);
    if (passages.empty()) {
        const std::string trimmed = trim(document.text);
        // A building block may be as short as a few words, so its trimmed text becomes the single
        // passage. Other documents need at least one passage from chunk_text.
        if (!document.block_type || trimmed.empty()) return Error("Document has no usable text");
        passages.push_back(trimmed);
    }

    // Runs parallel to `passages`: vector i belongs to passage i. It stays empty for a block
    // stored without a key.
    std::vector<Vector> vectors;
    if (document.api_key) {
        std::string base;
        {
            // The inner scope gives the lock back before the requests below, which may take
            // minutes.
            auto held = db.lock();
            base = embeddings_base_url(held);
        }
        // With 45 passages the requests carry 20, 20 and 5 texts. An error in one of them ends the
        // whole call.
        for (size_t start = 0; start < passages.size(); start += k_batch) {
            const size_t end = std::min(passages.size(), start + k_batch);
            std::vector<std::string> batch(passages.begin() + static_cast<std::ptrdiff_t>(start),
                                           passages.begin() + static_cast<std::ptrdiff_t>(end));
            QV_ASSIGN_OR_RETURN(auto got, request_embeddings(base, *document.api_key, batch));
            // A short answer leaves the rest of its own batch without vectors; the next batch's
            // vectors still belong to the next batch's passages.
            got.resize(batch.size());
            for (auto& v : got) vectors.push_back(std::move(v));
        }
    } else if (!document.block_type) {
        return Error("OpenAI key missing");
    }

    // Held to the end of the function, so the index is updated before another holder of the lock
    // can see the new rows.
    auto held = db.lock();
    int64_t document_id = 0;
    std::vector<int64_t> removed;
    QV_TRY(in_transaction(held, [&](Db::Locked& tx) -> Result<void> {
        if (document.replace_site_style_pdfs && site) {
            // The ids are read before the delete because the index needs them afterwards. Both
            // statements must keep the same WHERE clause, or the index would be told of the wrong
            // documents.
            QV_ASSIGN_OR_RETURN(auto old, query_json_rows(tx,
                                                          "SELECT id FROM style_documents WHERE "
                                                          "site_id=?1 AND kind='style' AND name "
                                                          "LIKE '%.pdf'",
                                                          {*site}));
            for (const Json& row : old) removed.push_back(json_int64(row["id"]).value_or(0));
            QV_TRY(execute(tx,
                           "DELETE FROM style_documents WHERE site_id=?1 AND kind='style' AND "
                           "name LIKE '%.pdf'",
                           {*site}));
        }
        if (document.replaces_document) {
            removed.push_back(*document.replaces_document);
            QV_TRY(execute(tx, "DELETE FROM style_documents WHERE id=?1",
                           {*document.replaces_document}));
        }
        QV_TRY(execute(tx,
                       "INSERT INTO style_documents (site_id, name, chunk_count, kind, "
                       "block_type, topic_id) VALUES (?1,?2,?3,?4,?5,?6)",
                       {site, document.name, static_cast<int64_t>(passages.size()), document.kind,
                        document.block_type, document.topic_id}));
        // Must come directly after the document's insert: a further insert on this connection
        // would change the value SQLite returns.
        QV_ASSIGN_OR_RETURN(auto id, query_int(tx, "SELECT last_insert_rowid()"));
        document_id = id.value_or(0);
        for (size_t i = 0; i < passages.size(); ++i) {
            // A passage without a vector is stored with empty bytes, whether no key was given or
            // the answer was short, since an empty vector also encodes to an empty string.
            const std::string bytes =
                i < vectors.size() ? encode_vector(vectors[i]) : std::string();
            QV_TRY(
                insert_chunk(tx, document_id, site, static_cast<int64_t>(i), passages[i], bytes));
        }
        return Ok();
    }));
    // Reached only when the transaction succeeded; on an error QV_TRY has already returned and the
    // index keeps its state.
    if (index) {
        for (int64_t id : removed) index->document_changed(held, id);
        index->document_changed(held, document_id);
    }
    // This is the passage count, not the id of the new document.
    return static_cast<int64_t>(passages.size());
}

// Overrides whatever kind the caller set: a block is filed as "knowledge" even when it came in
// through a style command. The type must match exactly here; text in free spelling goes through
// normalize_block_type first.
Result<int64_t> check_block_type(Db& db, NewDocument document, VectorIndex* index) {
    if (!document.block_type || !is_block_kind(*document.block_type))
        return Error("Unknown block type");
    document.kind = "knowledge";
    return add_library_document(db, document, index);
}

std::optional<std::string> normalize_block_type(std::string_view text) {
    const std::string kind = to_lower(trim(text));
    if (is_block_kind(kind)) return kind;
    return std::nullopt;
}

// Adds only the scheme: a path or a trailing slash stays as typed, and blank input gives the bare
// scheme.
std::string site_base_url(std::string_view domain) {
    std::string trimmed = trim(domain);
    if (trimmed.starts_with("https://") || trimmed.starts_with("http://")) return trimmed;
    return "https://" + trimmed;
}

Result<int64_t> add_style_document(App& app, Db& db, std::optional<SiteId> site_id,
                                   std::string name, std::string text,
                                   std::optional<std::string> kind,
                                   std::optional<std::string> block_type,
                                   std::optional<int64_t> topic_id, VectorIndex* index) {
    NewDocument document{
        site_id,    topic_id,       std::move(name), std::move(text), kind.value_or("style"),
        block_type, stored_key(db), false,           std::nullopt};
    // A placeholder, since a Result must hold something; both branches below replace it or return.
    Result<int64_t> stored = Error("");
    if (block_type) {
        stored = check_block_type(db, std::move(document), index);
    } else {
        // Checked here to give the user a message that names the Settings page, before
        // add_library_document would answer with its shorter one. Blocks skip this check because
        // they may be stored without vectors.
        if (!document.api_key) return Error("Add your OpenAI API key in Settings first");
        stored = add_library_document(db, document, index);
    }
    if (stored.ok()) emit_data_changed(app);
    return stored;
}

Result<int64_t> add_style_pdf(App& app, Db& db, std::optional<SiteId> site_id, std::string name,
                              std::string_view data_base64, std::optional<std::string> kind,
                              std::optional<std::string> block_type,
                              std::optional<int64_t> topic_id, VectorIndex* index) {
    const std::string the_kind = kind.value_or("style");
    std::optional<std::string> key = stored_key(db);
    // Comes before decoding and PDF reading, so an upload that cannot be embedded costs no work.
    if (!key && !block_type)
        return Error("Add your OpenAI API key in Settings first (used for embeddings)");
    QV_ASSIGN_OR_RETURN(std::string bytes, base64_decode(trim(data_base64)));
    // The limit applies to the decoded bytes. 10,485,760 bytes arrive as about 14 million base64
    // characters, so the length of the argument must not be compared with it.
    if (bytes.size() > k_max_upload_bytes) return Error("PDF is larger than 10 MB");
    QV_ASSIGN_OR_RETURN(std::string text, read_pdf_text(bytes));
    NewDocument document{site_id,    topic_id, std::move(name), std::move(text), the_kind,
                         block_type, key,      false,           std::nullopt};
    // Only a plain style upload for a site replaces that site's earlier style PDFs, and only
    // together with its own insert.
    document.replace_site_style_pdfs = the_kind == "style" && site_id && !block_type;
    auto stored = block_type ? check_block_type(db, std::move(document), index)
                             : add_library_document(db, document, index);
    if (stored.ok()) emit_data_changed(app);
    return stored;
}

// A null filter lets everything through. With a site given, documents that belong to no site are
// listed too, as they are shared by all sites. The LEFT JOINs keep documents without a site or
// topic, and the highest id comes first.
Result<std::vector<Json>> list_style_documents(Db& db, std::optional<std::string> kind,
                                               std::optional<SiteId> site_id) {
    auto held = db.lock();
    return query_json_rows(
        held,
        "SELECT d.id, d.site_id, d.name, d.chunk_count, d.kind, d.block_type, d.topic_id, "
        "d.created_at, s.name AS site_name, tp.name AS topic_name FROM style_documents d LEFT "
        "JOIN sites s ON s.id=d.site_id LEFT JOIN topics tp ON tp.id=d.topic_id WHERE (?1 IS NULL "
        "OR d.kind=?1) AND (?2 IS NULL OR d.site_id IS NULL OR d.site_id=?2) ORDER BY d.id DESC",
        {kind, site_id});
}

// An id that matches no row is not an error: the delete affects nothing, and the event is still
// sent.
Result<void> delete_style_document(App& app, Db& db, int64_t id, VectorIndex* index) {
    {
        auto held = db.lock();
        QV_TRY(execute(held, "DELETE FROM style_documents WHERE id=?1", {id}));
        if (index) index->document_changed(held, id);
    }
    emit_data_changed(app);
    return Ok();
}

// Moves a document to another site or topic without embedding it again, as text and vectors do not
// depend on the scope. Passing neither clears both columns.
Result<void> set_block_scope(App& app, Db& db, int64_t id, std::optional<SiteId> site_id,
                             std::optional<int64_t> topic_id, VectorIndex* index) {
    {
        auto held = db.lock();
        std::optional<int64_t> site = site_id ? std::optional(site_id->value) : std::nullopt;
        if (topic_id) {
            auto topic_site =
                query_int(held, "SELECT site_id FROM topics WHERE id=?1", {*topic_id});
            // A topic decides the site alone: `site_id` is ignored, and a topic for which no site
            // is found leaves the document without one.
            site = topic_site.ok() ? *topic_site : std::nullopt;
        }
        QV_TRY(in_transaction(held, [&](Db::Locked& tx) -> Result<void> {
            QV_TRY(execute(tx, "UPDATE style_documents SET site_id=?1, topic_id=?2 WHERE id=?3",
                           {site, topic_id, id}));
            // Chunks carry their own copy of the site id, so both tables change in one transaction
            // and cannot disagree.
            QV_TRY(execute(tx, "UPDATE document_chunks SET site_id=?1 WHERE document_id=?2",
                           {site, id}));
            return Ok();
        }));
        if (index) index->document_changed(held, id);
    }
    emit_data_changed(app);
    return Ok();
}

// Joins the passages in their stored order with a blank line between them. An unknown id gives an
// empty string, not an error.
Result<std::string> get_block_text(Db& db, int64_t id) {
    auto held = db.lock();
    QV_ASSIGN_OR_RETURN(auto rows, query_library_rows(held,
                                                      "SELECT content FROM document_chunks WHERE "
                                                      "document_id=?1 ORDER BY chunk_index",
                                                      {id}));
    std::string out;
    bool first = true;
    for (const auto& row : rows) {
        if (!row[0].text) continue;
        if (!first) out += "\n\n";
        out += *row[0].text;
        first = false;
    }
    return out;
}

// Reads without storing anything. Text that was passed in wins and is returned unchanged, without
// a look at the data; otherwise the data must be a base64 PDF within the upload limit.
Result<std::string> read_document_text(std::string_view name,
                                       std::optional<std::string_view> data_base64,
                                       std::optional<std::string> text) {
    if (text) return *text;
    QV_ASSIGN_OR_RETURN(std::string bytes, base64_decode(trim(data_base64.value_or(""))));
    if (bytes.size() > k_max_upload_bytes)
        return Error(std::string(name) + " is larger than 10 MB");
    return read_pdf_text(bytes);
}

// Works without an API key: the block type lets add_library_document store the passages with no
// vectors.
Result<int64_t> add_experience_block(App& app, Db& db, std::optional<SiteId> site_id,
                                     std::optional<int64_t> topic_id, std::string block_type,
                                     std::string name, std::string text, VectorIndex* index) {
    NewDocument document{site_id,         topic_id,    std::move(name),
                         std::move(text), "knowledge", std::move(block_type),
                         stored_key(db),  false,       std::nullopt};
    QV_ASSIGN_OR_RETURN(int64_t stored, check_block_type(db, std::move(document), index));
    emit_data_changed(app);
    return stored;
}

// An edit is an insert plus a delete, so the block gets a new id and the old one is no longer
// valid afterwards. Only name and text come from the caller; site, topic and type are carried
// over. The result is the passage count, so callers must look up the new id.
Result<int64_t> update_experience_block(App& app, Db& db, int64_t id, std::string name,
                                        std::string text, VectorIndex* index) {
    Json old;
    {
        auto held = db.lock();
        // The block_type condition keeps ordinary documents out: their ids end in the error below.
        // The scope closes before stored_key and add_library_document, which take the lock
        // themselves.
        QV_ASSIGN_OR_RETURN(auto rows, query_json_rows(held,
                                                       "SELECT site_id, topic_id, block_type FROM "
                                                       "style_documents WHERE id=?1 AND "
                                                       "block_type IS NOT NULL",
                                                       {id}));
        if (rows.empty()) return Error("Query returned no rows");
        old = rows.front();
    }
    NewDocument document;
    if (auto site = json_int64(old["site_id"])) document.site_id = SiteId(*site);
    document.topic_id = json_int64(old["topic_id"]);
    document.name = std::move(name);
    document.text = std::move(text);
    document.block_type = json_optional_str(old, "block_type");
    document.api_key = stored_key(db);
    // The new version and the removal of the old one commit together: no moment with both.
    document.replaces_document = id;
    QV_ASSIGN_OR_RETURN(int64_t stored, check_block_type(db, std::move(document), index));
    emit_data_changed(app);
    return stored;
}

} // namespace qv
