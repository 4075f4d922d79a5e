// Library documents: cutting into passages, embedding in batches, storing vectors, and the
// commands that add, replace, rescope, read back and delete documents and building blocks.

#include <gtest/gtest.h>

#include "fakes/scoped_env.h"
#include "library/documents.h"
#include "library/embeddings.h"
#include "library/library_rows.h"
#include "library_fixture.h"
#include "platform/crypto.h"

namespace qv {
namespace {

using testing::LibraryTest;
using testing::numbered_words;

// Neighbouring passages share 100 words, so a sentence at a cut stays whole in one of them.
// Cutting stops once a passage reaches the last word: 600 words give one passage, with no second
// one from word 501, and 1300 words end with the short passage from 1001 to 1300.
TEST(ChunkText, WindowsOf600WordsStartEvery500) {
    struct Case {
        size_t words;
        std::vector<std::pair<size_t, size_t>> passages; // first and last word, 1-based
    };
    const std::vector<Case> cases = {
        {600, {{1, 600}}},
        {700, {{1, 600}, {501, 700}}},
        {1300, {{1, 600}, {501, 1100}, {1001, 1300}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        // The blanks and line breaks around the words must neither count as words nor end up in a
        // passage.
        const auto passages = chunk_text("  " + numbered_words(1, c.words) + "\n\n");
        ASSERT_EQ(passages.size(), c.passages.size());
        for (size_t i = 0; i < passages.size(); ++i)
            EXPECT_EQ(passages[i], numbered_words(c.passages[i].first, c.passages[i].second));
    }
    // Line breaks and runs of blanks (also a no-break space) become single blanks.
    EXPECT_EQ(chunk_text("alpha\n\n beta\u00a0\u00a0gamma delta epsilon zeta eta theta iota kappa"),
              std::vector<std::string>{"alpha beta gamma delta epsilon zeta eta theta iota kappa"});
    // Ten 4-letter words joined are 49 characters: no passage.
    EXPECT_TRUE(chunk_text("abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd").empty());
}

TEST(VectorFormat, LittleEndianFloatsWithoutHeader) {
    // 1.0f is 0x3f800000, stored with the low byte first. The length 4 has to be given because the
    // text starts with a zero byte, where a plain C string would end.
    EXPECT_EQ(encode_vector(std::vector<float>{1.0f}), std::string("\x00\x00\x80\x3f", 4));
    // Seven bytes hold one whole float and three bytes more; the incomplete rest is dropped.
    const Vector decoded = decode_vector(std::string("\x00\x00\x80\x3f\x00\x00\x00", 7));
    EXPECT_EQ(decoded, Vector{1.0f});
    const Vector v = {0.5f, -2.0f, 3.25f};
    EXPECT_EQ(decode_vector(encode_vector(v)), v);
}

TEST_F(LibraryTest, AddStyleDocument_ThreePassagesInOneRequestWithStoredVectors) {
    // The command answers with the number of passages, not with the id of the document.
    EXPECT_EQ(add_document(site, "guide.md", numbered_words(1, 1300), "style"), 3);
    ASSERT_EQ(embedding_requests(), 1u);
    const Json sent = Json::parse(fake.requests().back().body);
    EXPECT_EQ(sent["model"], "text-embedding-3-small");
    EXPECT_EQ(sent.size(), 2u); // model and input only
    ASSERT_EQ(sent["input"].size(), 3u);
    // The inputs go out in passage order, which is how the vectors in the answer can be matched to
    // their passages.
    EXPECT_EQ(sent["input"][1], numbered_words(501, 1100));
    EXPECT_EQ(fake.requests().back().header("Authorization"), "Bearer sk-test");

    const auto docs = rows("SELECT * FROM style_documents");
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]["chunk_count"], 3);
    EXPECT_EQ(docs[0]["kind"], "style");
    EXPECT_EQ(docs[0]["site_id"], site);
    // The fake sends vectors of nine floats, 4 bytes each, so a complete one takes 36 bytes. The
    // passages carry the site as well as the document does.
    EXPECT_EQ(number("SELECT COUNT(*) FROM document_chunks WHERE length(embedding) = 4 * 9 AND "
                     "site_id=?1",
                     {site}),
              3);
    EXPECT_EQ(app.data_changed(), 1);
}

TEST_F(LibraryTest, AddStyleDocument_FewerVectorsLeaveTheLastPassagesEmpty) {
    // The fake now returns at most 15 vectors for a request, however many passages it was sent.
    vector_cap = 15;
    // 10101 words: passage 20 covers 9501 to 10100, and the one word left over forces passage 21,
    // from 10001 to 10101.
    EXPECT_EQ(add_document(site, "long.txt", numbered_words(1, 20 * 500 + 101)), 21);
    EXPECT_EQ(embedding_requests(), 2u); // 20 passages, then 1
    const auto chunks =
        rows("SELECT chunk_index, length(embedding) AS bytes FROM document_chunks ORDER BY "
             "chunk_index");
    ASSERT_EQ(chunks.size(), 21u);
    for (const Json& c : chunks) {
        const int64_t index = c["chunk_index"].get<int64_t>();
        // The first request fills passages 0 to 14 and leaves 15 to 19 with an empty embedding.
        // Passage 20 travels alone in the second request and gets its vector, so a short answer
        // must not shift the vectors of a later batch.
        EXPECT_EQ(c["bytes"], index < 15 || index == 20 ? 36 : 0) << index;
    }
}

TEST_F(LibraryTest, AddStyleDocument_RefusalsStoreNothing) {
    // The document may only be written once its embeddings have arrived; otherwise this failed
    // request would leave a row behind for the count at the end.
    status = 401;
    EXPECT_EQ(error("add_style_document",
                    {{"siteId", site}, {"name", "a"}, {"text", numbered_words(1, 100)}}),
              "OpenAI embeddings 401 Unauthorized: Incorrect API key");
    status = 200;
    // 19 characters are too few for a passage, so nothing is left to store.
    EXPECT_EQ(error("add_style_document",
                    {{"siteId", site}, {"name", "a"}, {"text", "abcd abcd abcd abcd"}}),
              "Document has no usable text");
    // This text is also too short for a passage, yet the block type is what gets reported, so the
    // type is checked first.
    EXPECT_EQ(error("add_style_document",
                    {{"siteId", site}, {"name", "a"}, {"text", "some text"}, {"blockType", "Tip"}}),
              "Unknown block type");
    set("openai_api_key", "   ");
    // A key made of blanks counts as no key.
    EXPECT_EQ(error("add_style_document",
                    {{"siteId", site}, {"name", "a"}, {"text", numbered_words(1, 100)}}),
              "Add your OpenAI API key in Settings first");
    EXPECT_EQ(number("SELECT COUNT(*) FROM style_documents"), 0);
    EXPECT_EQ(app.data_changed(), 0);
}

TEST_F(LibraryTest, DocumentsAreEmbeddedAtTheConfiguredAddressOnly) {
    // The owner's address is the fake; the public endpoint must never be asked.
    FakeServer other;
    // A request that followed this variable would reach the second server and appear in its list,
    // so the empty list below proves that the configured address won.
    testing::ScopedEnv public_base{"QUORVANE_OPENAI_BASE", other.base_url()};
    EXPECT_EQ(add_document(site, "a.md", numbered_words(1, 100)), 1);
    EXPECT_EQ(embedding_requests(), 1u);
    EXPECT_TRUE(other.requests().empty());
}

// Two rules differ from ordinary documents here: a building block is stored even without a key,
// and its topic decides the site. The call names one site but a topic of the other, and both the
// document and its passage end up under the topic's site.
TEST_F(LibraryTest, BuildingBlocks_StoredWithoutKeyAndUnderTheTopicsSite) {
    set("openai_api_key", "");
    const int64_t topic =
        sql("INSERT INTO topics (site_id, name) VALUES (?1, 'Roofs')", {other_site});
    EXPECT_EQ(value("add_experience_block", {{"siteId", site},
                                             {"topicId", topic},
                                             {"blockType", "tip"},
                                             {"name", "Tip: wait"},
                                             {"text", "  Wait a day.  "}}),
              1);
    const Json doc = rows("SELECT * FROM style_documents").at(0);
    EXPECT_EQ(doc["site_id"], other_site);
    EXPECT_EQ(doc["topic_id"], topic);
    EXPECT_EQ(doc["kind"], "knowledge");
    EXPECT_EQ(doc["block_type"], "tip");
    const Json chunk = rows("SELECT content, site_id, length(embedding) AS bytes FROM "
                            "document_chunks")
                           .at(0);
    // The text is trimmed and kept as one passage, although its 11 characters would be too short
    // for chunk_text.
    EXPECT_EQ(chunk["content"], "Wait a day.");
    EXPECT_EQ(chunk["site_id"], other_site);
    // Without a key the embedding is empty and not NULL, as length() would give NULL for that.
    EXPECT_EQ(chunk["bytes"], 0);
    EXPECT_EQ(error("add_experience_block", {{"siteId", nullptr},
                                             {"topicId", nullptr},
                                             {"blockType", "tip"},
                                             {"name", "x"},
                                             {"text", " \n "}}),
              "Document has no usable text");
    // The command wants the exact name: neither capitals nor blanks are forgiven, and "knowledge"
    // is a kind of document and not a type of block.
    for (const char* wrong : {"knowledge", "Tip", " tip", ""})
        EXPECT_EQ(error("add_experience_block", {{"siteId", nullptr},
                                                 {"topicId", nullptr},
                                                 {"blockType", wrong},
                                                 {"name", "x"},
                                                 {"text", "text"}}),
                  "Unknown block type");
}

TEST_F(LibraryTest, UpdateExperienceBlock_ReplacesTheBlockInOneStep) {
    const int64_t topic = sql("INSERT INTO topics (site_id, name) VALUES (?1, 'Roofs')", {site});
    value("add_experience_block", {{"siteId", site},
                                   {"topicId", topic},
                                   {"blockType", "faq"},
                                   {"name", "Q"},
                                   {"text", "Old answer about coffee."}});
    const int64_t old_id = number("SELECT id FROM style_documents");
    const int64_t article = sql("INSERT INTO articles (site_id, title) VALUES (?1, 'A')", {site});
    // A usage row points at a passage of the old block, which is about to be replaced.
    sql("INSERT INTO experience_usage (chunk_id, article_id) SELECT id, ?1 FROM document_chunks",
        {article});

    EXPECT_EQ(error("update_experience_block", {{"id", old_id}, {"name", "Q"}, {"text", "  "}}),
              "Document has no usable text");
    // The new text cannot be embedded now, and the old block must survive that. Removing it before
    // the embedding succeeds for good would lose the user's text.
    status = 500;
    EXPECT_FALSE(call("update_experience_block",
                      {{"id", old_id}, {"name", "Q2"}, {"text", "New answer about tea."}})
                     .ok);
    EXPECT_EQ(number("SELECT COUNT(*) FROM style_documents WHERE id=?1", {old_id}), 1);
    status = 200;

    EXPECT_EQ(value("update_experience_block",
                    {{"id", old_id}, {"name", "Q2"}, {"text", "New answer about tea."}}),
              1);
    const auto docs = rows("SELECT * FROM style_documents");
    ASSERT_EQ(docs.size(), 1u);
    // An update stores a new document and removes the old one, so an id held from before is no
    // longer valid afterwards.
    EXPECT_NE(docs[0]["id"], old_id);
    EXPECT_EQ(docs[0]["name"], "Q2");
    // The call passes only id, name and text; type, site and topic are taken over from the old
    // block.
    EXPECT_EQ(docs[0]["block_type"], "faq");
    EXPECT_EQ(docs[0]["site_id"], site);
    EXPECT_EQ(docs[0]["topic_id"], topic);
    // The usage row went with the old passage and is not carried over to the new one.
    EXPECT_EQ(number("SELECT COUNT(*) FROM experience_usage"), 0);

    const int64_t style = add_document(site, "s.md", numbered_words(1, 100), "style");
    ASSERT_EQ(style, 1);
    const int64_t style_id = number("SELECT MAX(id) FROM style_documents");
    // The id exists, but the document has no block type, so it is not found as a block and stays
    // out of reach of this command.
    EXPECT_EQ(error("update_experience_block", {{"id", style_id}, {"name", "x"}, {"text", "y z"}}),
              "Query returned no rows");
}

TEST_F(LibraryTest, ScopeListReadBackAndDelete) {
    const int64_t topic5 =
        sql("INSERT INTO topics (site_id, name) VALUES (?1, 'Other topic')", {other_site});
    // 1200 words make three passages: 1 to 600, 501 to 1100 and 1001 to 1200. The checks below
    // rely on that number.
    add_document(site, "mine.md", numbered_words(1, 1200));
    add_document(std::nullopt, "shared.md", numbered_words(1, 100));
    add_document(other_site, "theirs.md", numbered_words(1, 100));
    const int64_t mine = number("SELECT id FROM style_documents WHERE name='mine.md'");

    const Json listed = value("list_style_documents", {{"siteId", site}});
    // A site sees its own documents and the shared ones without a site, but not theirs.md.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["name"], "shared.md"); // newest first
    EXPECT_EQ(listed[0]["site_name"], nullptr);
    EXPECT_EQ(listed[1]["site_name"], "Site A");
    EXPECT_EQ(value("list_style_documents", Json::object()).size(), 3u);
    EXPECT_EQ(value("list_style_documents", {{"kind", "style"}}).size(), 0u);

    // Passages come back in index order, whatever the row order.
    sql("UPDATE document_chunks SET chunk_index = 2 - chunk_index WHERE document_id=?1", {mine});
    // 2 - index swaps the first and the last passage, so index order now runs against the order of
    // insertion. The passages are joined with a blank line and their overlap is kept: words 501 to
    // 600 and 1001 to 1100 appear twice.
    const Json text = value("get_block_text", {{"id", mine}});
    EXPECT_EQ(text, numbered_words(1001, 1200) + "\n\n" + numbered_words(501, 1100) + "\n\n" +
                        numbered_words(1, 600));

    // The topic belongs to the other site and wins over the siteId passed with it. The three
    // passages must move along with the document, as each holds its own copy of the site.
    EXPECT_EQ(value("set_block_scope", {{"id", mine}, {"siteId", site}, {"topicId", topic5}}),
              nullptr);
    EXPECT_EQ(number("SELECT COUNT(*) FROM document_chunks WHERE document_id=?1 AND site_id=?2",
                     {mine, other_site}),
              3);
    EXPECT_EQ(number("SELECT site_id FROM style_documents WHERE id=?1", {mine}), other_site);
    // Leaving out both fields clears both, which turns the document into a shared one.
    value("set_block_scope", {{"id", mine}});
    EXPECT_EQ(rows("SELECT site_id, topic_id FROM style_documents WHERE id=?1", {mine}).at(0),
              (Json{{"site_id", nullptr}, {"topic_id", nullptr}}));
    EXPECT_EQ(number("SELECT COUNT(*) FROM document_chunks WHERE document_id=?1 AND site_id IS "
                     "NULL",
                     {mine}),
              3);

    const int64_t article = sql("INSERT INTO articles (site_id, title) VALUES (?1, 'A')", {site});
    sql("INSERT INTO experience_usage (chunk_id, article_id) SELECT id, ?1 FROM document_chunks "
        "WHERE document_id=?2",
        {article, mine});
    // Deleting a document also takes its passages and their usage rows.
    EXPECT_EQ(value("delete_style_document", {{"id", mine}}), nullptr);
    EXPECT_EQ(number("SELECT COUNT(*) FROM document_chunks WHERE document_id=?1", {mine}), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM experience_usage"), 0);
    // Deleting an id that does not exist is no error.
    EXPECT_EQ(value("delete_style_document", {{"id", 9999}}), nullptr);
}

TEST_F(LibraryTest, ReadDocumentText_TextWinsAndUploadsAreCapped) {
    // The data is not valid base64, which would fail if it were decoded; with a text given it is
    // not needed.
    EXPECT_EQ(
        value("read_document_text", {{"name", "a.pdf"}, {"text", "plain"}, {"dataBase64", "!!"}}),
        "plain");
    // One byte above the limit once decoded. The content is no PDF either, so the size has to be
    // checked before the file is read as one, or another error would appear.
    const std::string big = base64_encode(std::string(k_max_upload_bytes + 1, 'x'));
    EXPECT_EQ(error("read_document_text", {{"name", "scan.pdf"}, {"dataBase64", big}}),
              "scan.pdf is larger than 10 MB");
    EXPECT_EQ(error("add_style_pdf", {{"siteId", site}, {"name", "scan.pdf"}, {"dataBase64", big}}),
              "PDF is larger than 10 MB");
    EXPECT_FALSE(call("read_document_text", {{"name", "a.pdf"}, {"dataBase64", "not base64!"}}).ok);
}

TEST(SiteBaseUrl, SchemeAddedUnlessLowerCaseHttp) {
    // Blanks around the address are trimmed, while a slash at its end stays, as the next line
    // shows.
    EXPECT_EQ(site_base_url("  example.com "), "https://example.com");
    EXPECT_EQ(site_base_url("http://example.com/"), "http://example.com/");
    EXPECT_EQ(site_base_url("HTTPS://example.com"), "https://HTTPS://example.com");
}

// More lenient than the commands, which refuse " tip" and "Tip": here blanks and case do not
// matter. The word itself must still fit, so the plural "Tips" gives nothing.
TEST(NormalizeBlockType, ModelKindsTrimmedAndLowerCased) {
    EXPECT_EQ(normalize_block_type("  FAQ\n"), "faq");
    EXPECT_EQ(normalize_block_type("Tips"), std::nullopt);
    EXPECT_EQ(normalize_block_type("knowledge"), std::nullopt);
}

} // namespace
} // namespace qv
