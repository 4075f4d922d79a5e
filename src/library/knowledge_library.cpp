/*
 * Builds the parts of a writing prompt that come from the owner's library and links the quality
 * check to the own-experience functions. writing_prompt_sections reads the API key, searches style
 * and knowledge passages through the shared vector index, then loads the building blocks, ranks
 * them if they are long and stores the chosen ones on the brief. Those stored items are what the
 * experience check later compares with the article. Lookup failures leave a section empty or the
 * ranking simpler instead of failing the whole prompt. The database lock is taken in short scopes
 * that end before a request goes out.
 */
#include "library/knowledge_library.h"

#include <algorithm>
#include <set>

#include "library/experience_usage.h"
#include "store/store.h"

namespace qv {
namespace {

constexpr size_t k_style_passages = 5;
constexpr size_t k_knowledge_passages = 6;
// Compared with <, so blocks of 12000 bytes together are passed on whole and 12001 bytes start the
// ranking.
constexpr size_t k_rank_from_bytes = 12001;
constexpr size_t k_max_blocks = 14;

std::string joined_sorted(const std::set<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

std::string style_reference(const std::vector<LibraryChunk>& chunks) {
    std::string excerpts;
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (i > 0) excerpts += "\n\n";
        excerpts += "--- Excerpt " + std::to_string(i + 1) + " ---\n" + chunks[i].text;
    }
    return "=== STYLE REFERENCE ===\n" + excerpts + "\n=== END STYLE REFERENCE ===";
}

// The blocks worth handing to the writer, in their order of preference.
std::vector<LibraryChunk> select_blocks(Db& db, std::vector<LibraryChunk> blocks,
                                        const std::optional<std::string>& key,
                                        const std::string& query) {
    // A small set goes to the writer complete and in its incoming order, without an embeddings
    // request. The cap of k_max_blocks and the score limit do not apply on this path.
    size_t bytes = 0;
    for (const LibraryChunk& b : blocks) bytes += b.text.size();
    if (bytes < k_rank_from_bytes) return blocks;

    std::optional<Vector> query_vector;
    if (key) {
        std::string base;
        {
            // Just the address is read under the lock; the scope closes before the request, which
            // can take long.
            auto held = db.lock();
            base = embeddings_base_url(held);
        }
        auto vectors = request_embeddings(base, *key, {query});
        // A failed or empty answer leaves query_vector unset, and the ranking falls back to topic
        // and usage.
        if (vectors.ok() && !vectors->empty()) query_vector = std::move(vectors->front());
    }
    for (LibraryChunk& b : blocks) {
        b.score = query_vector ? cosine_similarity(b.vector, *query_vector) : 0.0f;
        b.vector.clear();
    }
    if (query_vector) {
        auto weight = [](const LibraryChunk& b) {
            // Each recent use costs 0.03, up to 0.15 at five uses, and a block tied to the topic
            // gains a full point. A score of 0.50 with two uses weighs 0.44 and comes after an
            // unused block at 0.45.
            return b.score - 0.03f * static_cast<float>(std::min<uint64_t>(b.usage_count, 5)) +
                   (b.topic_scoped ? 1.0f : 0.0f);
        };
        // The sort is stable, so blocks of equal weight keep the order of find_blocks_by_type,
        // newest document first.
        std::stable_sort(blocks.begin(), blocks.end(),
                         [&](const auto& a, const auto& b) { return weight(a) > weight(b); });
    } else {
        // Without scores, blocks for this topic come first and the less used ones lead within each
        // part.
        std::stable_sort(blocks.begin(), blocks.end(), [](const auto& a, const auto& b) {
            if (a.topic_scoped != b.topic_scoped) return a.topic_scoped;
            return a.usage_count < b.usage_count;
        });
    }
    std::vector<LibraryChunk> kept;
    for (LibraryChunk& b : blocks) {
        if (kept.size() == k_max_blocks) break;
        // The limit looks at the plain similarity, not at the weight, so recent use can move a
        // block down but not push it under 0.15. Topic blocks and rules pass whatever their score.
        if (!query_vector || b.score > 0.15f || b.topic_scoped ||
            b.block_type == std::optional<std::string>("rule"))
            kept.push_back(std::move(b));
    }
    return kept;
}

} // namespace

LibraryPromptSections KnowledgeLibrary::writing_prompt_sections(Db& db,
                                                                const LibraryPromptRequest& r) {
    LibraryPromptSections out;
    std::optional<std::string> key;
    {
        // The scope ends here because count_library_chunks below locks by itself and sends a
        // request.
        auto held = db.lock();
        key = openai_key(held);
    }
    // Both passage searches need the key to embed their query; the building blocks further down do
    // without it.
    if (r.use_style && key) {
        auto found = count_library_chunks(db, *key, r.short_query, "style", r.site_id,
                                          k_style_passages, &index_);
        if (found.ok() && !found->empty()) out.style_reference = style_reference(*found);
    }
    if (r.use_knowledge && key) {
        auto found = count_library_chunks(db, *key, r.experience_query, "knowledge", r.site_id,
                                          k_knowledge_passages, &index_);
        if (found.ok() && !found->empty()) {
            std::set<std::string> names;
            // The set names each document once, however many of its passages were found, and gives
            // the names sorted.
            for (const LibraryChunk& c : *found) names.insert(c.doc);
            out.log_lines.push_back("knowledge library: " + std::to_string(found->size()) +
                                    " passage(s) from " + joined_sorted(names));
            out.knowledge = knowledge_base_section(*found);
        }
    }
    if (r.use_knowledge) {
        std::vector<LibraryChunk> blocks;
        {
            // Blocks and their usage counts are read under one holding of the lock, so they belong
            // to the same state of the database. It is released before select_blocks, which may
            // send a request.
            auto held = db.lock();
            auto found = find_blocks_by_type(held, r.site_id, r.topic_id);
            if (found.ok()) blocks = std::move(*found);
            const auto uses = block_usage_counts(held, r.site_id);
            for (LibraryChunk& b : blocks) {
                auto hit = uses.find(b.chunk_id);
                b.usage_count = hit == uses.end() ? 0 : hit->second;
            }
        }
        blocks = select_blocks(db, std::move(blocks), key, r.experience_query);
        if (!blocks.empty()) {
            std::set<std::string> types;
            for (LibraryChunk& b : blocks) {
                // select_blocks returns a small set early with its vectors still filled, so they
                // are dropped here; nothing below needs them.
                b.vector.clear();
                if (b.block_type) types.insert(*b.block_type);
            }
            out.log_lines.push_back("experience framework: " + std::to_string(blocks.size()) +
                                    " block(s) (" + joined_sorted(types) + ")");
            out.experience = owner_block_sections(blocks);
            // Stores the blocks after selection, so the later check measures the article against
            // what the writer really got.
            set_brief_experience_used(db, r.brief_id, blocks);
        }
    }
    return out;
}

std::vector<Json> KnowledgeLibrary::get_brief_experience_used(Db& db, BriefId brief_id) {
    // The qv:: is needed: inside the class the plain name finds this method, which would call
    // itself without end.
    return qv::get_brief_experience_used(db, brief_id);
}

std::optional<ExperienceFeedback>
KnowledgeLibrary::feedback_blocks_for_article(const std::vector<Json>& items,
                                              std::string_view content) {
    auto check = check_experience_usage(items, content);
    if (!check) return std::nullopt;
    return ExperienceFeedback{static_cast<double>(check->score), check->details};
}

void KnowledgeLibrary::record_experience_usage(Db& db, ArticleId article_id,
                                               const std::vector<int64_t>& chunk_ids) {
    // Qualified for the same reason as above, to reach the free function and not this method.
    qv::record_experience_usage(db, article_id, chunk_ids);
}

} // namespace qv
