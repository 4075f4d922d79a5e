#pragma once
// Typed records that several subsystems hand to the record helpers: the knowledge-library chunk
// as loaded for ranking, the building block, the overlap candidate and verdict, the model's link
// suggestion, and a byte span into a text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/ids.h"

namespace qv {

// One knowledge-library chunk as loaded for ranking. `embedding` is emptied once the chunk has
// been scored; every other field keeps its value.
struct ScoredChunk {
    std::string name;                      // the document the chunk belongs to
    std::string content;                   // the chunk's text
    std::optional<std::string> block_type; // absent for plain library chunks
    int64_t id = 0;                        // document_chunks row id, 0 where not read
    int64_t uses = 0;                      // uses in the site's last ten articles
    float similarity = 0;                  // cosine similarity to the query vector
    bool topic_tied = false;               // the chunk's document carries a topic
    std::vector<float> embedding;
};

// One building block of a site, as the block finder returns it.
struct BuildingBlock {
    int64_t id = 0;
    std::string name;
    std::string content;
    std::optional<std::string> block_type;
    std::optional<int64_t> topic_id;
    std::vector<float> embedding;
};

// One article or brief that a new brief is compared with.
struct OverlapCandidate {
    std::string kind; // "article", "writing" or "planned"
    int64_t id = 0;   // an article id for "article", else a brief id
    std::optional<BriefId> brief_id;
    std::string status; // an article status for "article", else a brief status
    std::string title;
    std::string focus_keyword;
    std::vector<std::string> secondary_keywords;
};

enum class OverlapLevel { None = 0, Close = 1, Duplicate = 2 };

// The outcome of comparing a new item with one existing article; score from 0 to 1.
struct OverlapVerdict {
    OverlapLevel level = OverlapLevel::None;
    double score = 0;
};

// One link the model proposes: `phrase` in paragraph `paragraph` to candidate `target`.
struct LinkSuggestion {
    std::string phrase;
    uint64_t paragraph = 0;
    uint64_t target = 0;
};

// Byte offsets [begin, end) into a text.
struct ByteSpan {
    size_t begin = 0;
    size_t end = 0;
};

} // namespace qv
