#pragma once
// Searching the library by similarity, loading a site's building blocks with their recent use,
// and the two prompt sections that carry the owner's material.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "library/embeddings.h"
#include "library/vector_kernel.h"
#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// The eight building-block kinds, in the order they are walked everywhere.
inline constexpr std::array<std::string_view, 8> block_kinds = {
    "experience", "specialty", "tip", "viewpoint", "fact", "faq", "feedback", "rule"};

// One library passage as searched and as written into prompts.
struct LibraryChunk {
    std::string doc;
    std::string text;
    std::optional<std::string> block_type;
    int64_t chunk_id = 0;
    uint64_t usage_count = 0;
    float score = 0;
    bool topic_scoped = false;
    Vector vector; // only in the records of find_blocks_by_type
};

// Every stored vector of the style and knowledge documents (building blocks left out), held in
// memory per site and kind, each group's floats laid out back to back, so a search is one pass
// over contiguous memory. The database stays the source of truth: a search first looks whether
// any row of the documents or their passages changed since the index was brought up to date
// (the connection's change log, which costs nothing per passage) and reloads when another
// writer changed them; the library's own writes update the groups in place. Every member
// expects the database lock held.
class VectorIndex {
public:
    // The up to k best passages scoring above 0.2, best first; equal scores by passage id.
    Result<std::vector<LibraryChunk>> search(Db::Locked& db, std::span<const float> query,
                                             SiteId site_id, size_t k, std::string_view kind);
    // After a document was added, rescoped or deleted: its passages as now stored.
    void document_changed(Db::Locked& db, int64_t document_id);
    // Drops everything; the next search loads again.
    void invalidate();

private:
    struct Group {
        std::vector<float, VectorMemory<float>> data; // on huge pages once large
        std::vector<size_t> offsets;
        std::vector<uint32_t> dims;
        // The square root of the sum of squares over the whole vector, taken once here
        // instead of at every search.
        std::vector<float> roots;
        std::vector<int64_t> chunk_ids;
        std::vector<int64_t> document_ids;
    };
    struct Key {
        std::optional<int64_t> site;
        std::string kind;
        bool operator<(const Key& o) const {
            return site != o.site ? site < o.site : kind < o.kind;
        }
    };
    Result<void> ensure_loaded(Db::Locked& db);
    Result<void> load_rows(Db::Locked& db, std::optional<int64_t> document_id);
    void remove_document(int64_t document_id);
    // Where the documents' and the passages' changes stood.
    struct Marks {
        RowChanges::Mark documents, chunks;
        bool operator==(const Marks&) const = default;
    };
    static Marks marks(Db::Locked& db);

    bool loaded_ = false;
    Marks marks_;
    std::map<Key, Group> groups_;
};

// The up to k best style or knowledge passages for the query (no building blocks). A library
// without passages of that kind makes no request. Locks by itself, never across the request.
// `index` may be null: the passages are then read and scored from the database.
Result<std::vector<LibraryChunk>> count_library_chunks(Db& db, std::string_view api_key,
                                                       std::string_view query,
                                                       std::string_view kind, SiteId site_id,
                                                       size_t k, VectorIndex* index = nullptr);

// Scores the site's own and the shared passages of the kind against the query vector, straight
// from the database. The caller holds the lock.
Result<std::vector<LibraryChunk>> find_style_chunks(Db::Locked& db, std::span<const float> query,
                                                    SiteId site_id, size_t k,
                                                    std::string_view kind);

// Every building-block passage visible for the site (and topic), newest document first, with
// vectors. Without a topic, blocks scoped to a topic are left out. The caller holds the lock.
Result<std::vector<LibraryChunk>> find_blocks_by_type(Db::Locked& db, SiteId site_id,
                                                      std::optional<int64_t> topic_id);

// How many of the site's last 10 articles used each passage; empty on any failure.
std::unordered_map<int64_t, uint64_t> block_usage_counts(Db::Locked& db, SiteId site_id);

std::string knowledge_base_section(const std::vector<LibraryChunk>& chunks);
std::string owner_block_sections(const std::vector<LibraryChunk>& blocks);

// The library_search answer: [{doc, score (two decimals), text}].
Json format_scored_passages(const std::vector<LibraryChunk>& chunks);

// The command: the six best passages of the kind for the site, or
// "Add your OpenAI API key in Settings first".
Result<Json> library_search(Db& db, SiteId site_id, std::string_view query, std::string_view kind,
                            VectorIndex* index = nullptr);

} // namespace qv
