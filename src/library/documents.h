#pragma once
// Library documents: text cut into overlapping passages, embedded and stored with their vectors;
// the commands that add, list, delete, rescope and read back documents and building blocks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/search.h"
#include "platform/app.h"
#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

inline constexpr size_t k_max_upload_bytes = 10'485'760;

// Windows of 600 words starting every 500 words, joined by single blanks; only passages of more
// than 50 characters are kept.
std::vector<std::string> chunk_text(std::string_view text);

struct NewDocument {
    std::optional<SiteId> site_id;
    std::optional<int64_t> topic_id; // its site replaces site_id
    std::string name;
    std::string text;
    std::string kind = "style";
    std::optional<std::string> block_type;
    std::optional<std::string> api_key;
    // Removed in the same transaction as the insert, once the embeddings succeeded: the site's
    // earlier style PDFs (an upload that replaces them), or the old version of an edited block.
    bool replace_site_style_pdfs = false;
    std::optional<int64_t> replaces_document;
};

// The number of passages stored. Errors: "Document has no usable text", "OpenAI key missing",
// the embeddings client's and the database's texts; nothing is written on failure. Locks by
// itself, never across an embeddings request. `index` (may be null) is kept current.
Result<int64_t> add_library_document(Db& db, const NewDocument& document, VectorIndex* index);

// Checks the kind exactly ("Unknown block type") and stores the text as a building block.
Result<int64_t> check_block_type(Db& db, NewDocument document, VectorIndex* index);

// The kind the model named (trimmed, lower-cased), when it is one of the eight.
std::optional<std::string> normalize_block_type(std::string_view text);

// "https://" before the trimmed text unless it starts with "https://" or "http://".
std::string site_base_url(std::string_view domain);

// The commands. Each emits "data-changed" on success where it changes stored data.
Result<int64_t> add_style_document(App& app, Db& db, std::optional<SiteId> site_id,
                                   std::string name, std::string text,
                                   std::optional<std::string> kind,
                                   std::optional<std::string> block_type,
                                   std::optional<int64_t> topic_id, VectorIndex* index);
Result<int64_t> add_style_pdf(App& app, Db& db, std::optional<SiteId> site_id, std::string name,
                              std::string_view data_base64, std::optional<std::string> kind,
                              std::optional<std::string> block_type,
                              std::optional<int64_t> topic_id, VectorIndex* index);
Result<std::vector<Json>> list_style_documents(Db& db, std::optional<std::string> kind,
                                               std::optional<SiteId> site_id);
Result<void> delete_style_document(App& app, Db& db, int64_t id, VectorIndex* index);
Result<void> set_block_scope(App& app, Db& db, int64_t id, std::optional<SiteId> site_id,
                             std::optional<int64_t> topic_id, VectorIndex* index);
Result<std::string> get_block_text(Db& db, int64_t id);
Result<std::string> read_document_text(std::string_view name,
                                       std::optional<std::string_view> data_base64,
                                       std::optional<std::string> text);
Result<int64_t> add_experience_block(App& app, Db& db, std::optional<SiteId> site_id,
                                     std::optional<int64_t> topic_id, std::string block_type,
                                     std::string name, std::string text, VectorIndex* index);
Result<int64_t> update_experience_block(App& app, Db& db, int64_t id, std::string name,
                                        std::string text, VectorIndex* index);

} // namespace qv
