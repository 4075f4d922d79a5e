// Searching the library: what is searched, what comes back, and the in-memory index kept equal
// to the database through the library's own writes and through writes it did not make.

#include <gtest/gtest.h>

#include "generation/article_run.h"
#include "library/embeddings.h"
#include "library/knowledge_library.h"
#include "library/library_rows.h"
#include "library/search.h"
#include "library_fixture.h"

namespace qv {
namespace {

using testing::LibraryTest;

// A passage of some 60 characters about the given words.
std::string about(const std::string& words) {
    return words + " and some more plain words here to pass fifty characters";
}

class LibrarySearch : public LibraryTest {
protected:
    Json search(const std::string& query, const std::string& kind = "knowledge",
                int64_t for_site = 0) {
        return value("library_search",
                     {{"siteId", for_site ? for_site : site}, {"query", query}, {"kind", kind}});
    }
};

TEST_F(LibrarySearch, EmptyLibraryAsksNothing) {
    EXPECT_EQ(search("coffee grinder"), Json::array());
    EXPECT_EQ(embedding_requests(), 0u);
    set("openai_api_key", "");
    EXPECT_EQ(error("library_search", {{"siteId", site}, {"query", "x"}, {"kind", "knowledge"}}),
              "Add your OpenAI API key in Settings first");
}

TEST_F(LibrarySearch, SixBestAboveTheThreshold_NoBlocksNoOtherSites) {
    // Eight passages that share words with the query, in falling measure.
    const std::vector<std::string> texts = {
        "coffee grinder burr",  "coffee grinder",     "coffee burr",   "grinder burr", "coffee",
        "coffee coffee kettle", "grinder tea kettle", "burr water tea"};
    for (size_t i = 0; i < texts.size(); ++i)
        add_document(i % 2 ? std::optional<int64_t>() : site, "doc" + std::to_string(i),
                     about(texts[i]));
    add_document(site, "garden.md", about("garden garden")); // scores below 0.2
    add_document(other_site, "theirs.md", about("coffee grinder burr"));
    add_document(site, "style.md", about("coffee grinder burr"), "style");
    value("add_experience_block", {{"siteId", site},
                                   {"topicId", nullptr},
                                   {"blockType", "tip"},
                                   {"name", "block"},
                                   {"text", about("coffee grinder burr")}});
    const size_t before = embedding_requests();

    const Json hits = search("coffee grinder burr");
    EXPECT_EQ(embedding_requests(), before + 1);
    ASSERT_EQ(hits.size(), 6u);
    EXPECT_EQ(hits[0]["doc"], "doc0");
    double previous = 2;
    for (const Json& hit : hits) {
        const std::string doc = hit["doc"];
        EXPECT_TRUE(doc.starts_with("doc")) << doc;
        const double score = hit["score"];
        EXPECT_GT(score, 0.2);
        EXPECT_LE(score, previous);
        EXPECT_DOUBLE_EQ(score, std::round(score * 100) / 100); // two decimals
        EXPECT_EQ(hit.size(), 3u);
        previous = score;
    }
    // The style search finds only the style document.
    const Json style = search("coffee grinder burr", "style");
    ASSERT_EQ(style.size(), 1u);
    EXPECT_EQ(style[0]["doc"], "style.md");
    EXPECT_EQ(style[0]["score"], 1.0);
}

// The index answers what a scan of the stored rows answers, after each kind of write.
TEST_F(LibrarySearch, IndexStaysEqualToTheDatabase) {
    auto library = states.find<KnowledgeLibrary>();
    ASSERT_NE(library, nullptr);
    VectorIndex* index = &library->index();
    auto both = [&](const std::string& query) {
        const Vector q = testing::word_vector(query);
        auto held = db->lock();
        auto fast = index->search(held, q, SiteId(site), 6, "knowledge");
        auto slow = find_style_chunks(held, q, SiteId(site), 6, "knowledge");
        EXPECT_TRUE(fast.ok() && slow.ok());
        std::vector<std::pair<int64_t, float>> a, b;
        for (const auto& c : *fast) a.emplace_back(c.chunk_id, c.score);
        for (const auto& c : *slow) b.emplace_back(c.chunk_id, c.score);
        EXPECT_EQ(a.size(), b.size());
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
            EXPECT_EQ(a[i].first, b[i].first) << i;
            EXPECT_NEAR(a[i].second, b[i].second, 1e-5) << i;
        }
        return a.size();
    };
    add_document(site, "a", about("coffee grinder"));
    add_document(std::nullopt, "b", about("coffee kettle"));
    EXPECT_EQ(both("coffee"), 2u); // loads the index
    add_document(site, "c", about("coffee burr"));
    EXPECT_EQ(both("coffee"), 3u);
    const int64_t a = number("SELECT id FROM style_documents WHERE name='a'");
    value("set_block_scope", {{"id", a}, {"siteId", other_site}});
    EXPECT_EQ(both("coffee"), 2u);
    value("delete_style_document",
          {{"id", number("SELECT id FROM style_documents WHERE name='b'")}});
    EXPECT_EQ(both("coffee"), 1u);
    // A write the library did not make: the site's documents go with the site.
    sql("DELETE FROM sites WHERE id=?1", {other_site});
    sql("INSERT INTO style_documents (site_id, name, kind) VALUES (?1, 'raw', 'knowledge')",
        {site});
    EXPECT_EQ(both("coffee"), 1u);
    EXPECT_EQ(both("garden"), 0u);
    // A document made another kind by hand changes no passage row, and is seen all the same.
    sql("UPDATE style_documents SET kind='style' WHERE name='c'");
    EXPECT_EQ(both("coffee"), 0u);
    // Rows written inside a transaction that is rolled back are gone from the index too.
    {
        auto held = db->lock();
        auto undone = in_transaction(held, [&](Db::Locked& tx) -> Result<void> {
            QV_TRY(execute(tx, "UPDATE style_documents SET kind='knowledge' WHERE name='c'"));
            auto seen =
                index->search(tx, testing::word_vector("coffee"), SiteId(site), 6, "knowledge");
            EXPECT_TRUE(seen.ok() && seen->size() == 1);
            return Error("undo");
        });
        EXPECT_FALSE(undone.ok());
    }
    EXPECT_EQ(both("coffee"), 0u);
}

// A group of many rows, most of the query's length (scored several at a time) and some shorter
// or longer (scored one by one) among them: the index ranks them as the scan of the stored rows
// does, with the same scores.
TEST_F(LibrarySearch, IndexRanksManyRowsOfMixedLengthsAsTheDatabase) {
    constexpr size_t dim = 300;
    constexpr size_t count = 40;
    uint32_t seed = 17;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
    };
    std::vector<float> query(dim);
    for (float& x : query) x = next();
    const int64_t document =
        sql("INSERT INTO style_documents (site_id, name, kind) VALUES (?1, 'many', 'knowledge')",
            {site});
    {
        auto held = db->lock();
        for (size_t k = 0; k < count; ++k) {
            // Ever more noise down the rows, so that their scores fall apart from each other.
            const size_t length = k % 7 == 3 ? dim / 2 : k % 11 == 5 ? dim + 40 : dim;
            const float noise = static_cast<float>(k) / static_cast<float>(count);
            std::vector<float> row(length);
            for (size_t i = 0; i < length; ++i)
                row[i] = (i < dim ? query[i] * (1 - noise) : 0.5f) + noise * next();
            ASSERT_TRUE(insert_chunk(held, document, site, static_cast<int64_t>(k),
                                     "passage " + std::to_string(k), encode_vector(row))
                            .ok());
        }
    }
    auto library = states.find<KnowledgeLibrary>();
    ASSERT_NE(library, nullptr);
    auto held = db->lock();
    auto fast = library->index().search(held, query, SiteId(site), count, "knowledge");
    auto slow = find_style_chunks(held, query, SiteId(site), count, "knowledge");
    ASSERT_TRUE(fast.ok() && slow.ok());
    ASSERT_GE(fast->size(), 20u);
    ASSERT_EQ(fast->size(), slow->size());
    for (size_t i = 0; i < fast->size(); ++i) {
        EXPECT_EQ((*fast)[i].chunk_id, (*slow)[i].chunk_id) << i;
        EXPECT_NEAR((*fast)[i].score, (*slow)[i].score, 1e-5) << i;
    }
}

TEST(CosineSimilarity, CommonLengthAndZeroNorms) {
    struct Case {
        Vector a, b;
        float expected;
    };
    const std::vector<Case> cases = {
        {{1, 0}, {1, 0, 5}, 1.0f}, {{0, 0}, {1, 2}, 0.0f}, {{}, {1}, 0.0f},
        {{1, 1}, {-1, -1}, -1.0f}, {{1, 0}, {0, 1}, 0.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(cosine_similarity(c.a, c.b), c.expected);
}

LibraryChunk chunk(std::string doc, std::string text, std::optional<std::string> type = {},
                   int64_t id = 0, uint64_t uses = 0) {
    LibraryChunk c;
    c.doc = std::move(doc);
    c.text = std::move(text);
    c.block_type = std::move(type);
    c.chunk_id = id;
    c.usage_count = uses;
    return c;
}

TEST(PromptSections, KnowledgeBaseAndOwnerBlocks) {
    const LibraryChunk a = chunk("A", "first", {}, 1);
    const LibraryChunk b = chunk("B", "second", {}, 2);
    const std::string kb = knowledge_base_section({a, b});
    EXPECT_TRUE(kb.ends_with("relevant to this article.\n\n--- Source: A ---\nfirst\n\n--- Source: "
                             "B ---\nsecond"))
        << kb;
    EXPECT_EQ(knowledge_base_section({}), "");
    EXPECT_EQ(owner_block_sections({}), "");

    const LibraryChunk tip = chunk("t", "Wait\nand a day", "tip", 3, 2);
    const LibraryChunk rule = chunk("r", "Never promise dates", "rule", 4);
    const std::string owner = owner_block_sections({rule, tip});
    EXPECT_NE(owner.find("Work in at least 1 of the items"), std::string::npos);
    const size_t tips = owner.find("=== OWNER TIPS");
    const size_t rules = owner.find("=== OWNER RULES");
    ASSERT_NE(tips, std::string::npos);
    ASSERT_NE(rules, std::string::npos);
    EXPECT_LT(tips, rules); // kinds in their fixed order, not list order
    EXPECT_NE(owner.find("\n- Wait and a day [recently used in 2 of the last articles]"),
              std::string::npos);
    EXPECT_NE(owner.find(" ===\n- Never promise dates\n\nVARIATION BETWEEN ARTICLES"),
              std::string::npos);
    EXPECT_EQ(owner.find("OWNER EXPERIENCE"), std::string::npos);
    std::vector<LibraryChunk> seven(7, chunk("e", "story", "experience"));
    EXPECT_NE(owner_block_sections(seven).find("at least 5 of"), std::string::npos);
    EXPECT_NE(owner_block_sections({rule}).find("at least 0 of"), std::string::npos);
}

TEST(ScoredPassages, TwoDecimalsHalvesAwayFromZero) {
    std::vector<LibraryChunk> chunks(3);
    chunks[0].score = 0.125f;
    chunks[1].score = 0.2345f;
    chunks[2].score = 1.0f;
    const Json out = format_scored_passages(chunks);
    EXPECT_EQ(out[0]["score"], 0.13);
    EXPECT_EQ(out[1]["score"], 0.23);
    EXPECT_EQ(out[2]["score"], 1.0);
}

// The writing run searches with the index that the commands keep current, so the program holds
// each site's vectors once.
TEST_F(LibrarySearch, TheWritingRunSharesTheCommandsIndex) {
    auto library = states.find<KnowledgeLibrary>();
    auto services = states.find<CoreServices>();
    ASSERT_TRUE(library && services);
    auto* generation = dynamic_cast<PipelineGeneration*>(services->generation.get());
    ASSERT_NE(generation, nullptr);
    EXPECT_EQ(generation->parts.library, library);
}

} // namespace
} // namespace qv
