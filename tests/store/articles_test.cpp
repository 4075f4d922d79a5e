// Articles: the list, editing with its re-score, deleting, and the quality rows.

#include "store/articles.h"

#include "platform/text_buffers.h"
#include "store/store_fixture.h"

namespace qv::testing {
namespace {

// Only the second article gets a quality check and a queue item, so its row shows the joined
// fields filled while the first shows them null. Creation order is first, then second, so the list
// must come back reversed.
TEST_F(StoreTest, ListArticles_NewestFirstWithSiteAndQueueState) {
    SiteId site = add_site("Blog");
    ArticleId first = add_article(site, "draft", "First");
    ArticleId second = add_article(site, "scheduled", "Second");
    // The body is non-empty, so the missing content key below means the list leaves the column
    // out, not that there was nothing to show.
    sql("UPDATE articles SET content='long body' WHERE id=?1", {second});
    sql("INSERT INTO quality_checks (article_id, check_type, score, passed) VALUES (?1,'seo',20,0)",
        {second});
    sql("INSERT INTO queue_items (article_id, site_id, article_ref, status, last_error, due_at) "
        "VALUES (?1, ?2, 'ref', 'queued', NULL, '2026-03-06T09:00:00+00:00')",
        {second, site});
    auto list = list_articles(*db);
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0]["id"], second);
    EXPECT_EQ((*list)[0]["site_name"], "Blog");
    EXPECT_EQ((*list)[0]["failed_checks"], 1);
    EXPECT_EQ((*list)[0]["queue_status"], "queued");
    EXPECT_EQ((*list)[0]["queue_due_at"], "2026-03-06T09:00:00+00:00");
    EXPECT_FALSE((*list)[0].contains("content"));
    EXPECT_EQ((*list)[1]["id"], first);
    EXPECT_TRUE((*list)[1]["queue_status"].is_null());
    EXPECT_TRUE((*list)[1]["queue_error"].is_null());
    // The exact field count catches a column added to the list query by accident. Change it
    // together with the row layout.
    EXPECT_EQ((*list)[0].size(), 14u);
}

// The list has two producers: list_articles builds Json rows and list_articles_text builds the
// text. Their output must match byte for byte, so the data holds what is easiest to render
// differently: quotes, backslashes, control bytes, broken UTF-8, nulls and awkward numbers.
TEST_F(StoreTest, ListArticlesTextIsTheDumpOfTheListRows) {
    SiteId site = add_site("Caf\xc3\xa9 \"Blog\"");
    SiteId other = add_site("bad \xff\xc3 name\x01");
    ArticleId plain = add_article(site, "draft", "");
    // The title mixes a tab, a backslash, a three-byte sequence cut short, an encoded surrogate
    // (invalid in UTF-8) and a valid four-byte character.
    ArticleId awkward =
        add_article(other, "scheduled", "Tab\there \\ \xe2\x82 \xed\xa0\x80 \xf0\x9f\x98\x80");
    ArticleId numbers = add_article(site, "published", "Numbers");
    sql("UPDATE articles SET quality_score=0.1, focus_keyword='k\xc3\xa9y\n' WHERE id=?1", {plain});
    sql("UPDATE articles SET quality_score=71.25, publish_at='' WHERE id=?1", {awkward});
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Whatever the
    // column ends up storing, both paths must print it alike.
    sql("UPDATE articles SET quality_score=9007199254740993, published_at=NULL WHERE id=?1",
        {numbers});
    sql("INSERT INTO quality_checks (article_id, check_type, score, passed) VALUES (?1,'seo',20,0)",
        {awkward});
    // The length 9 counts every byte of the error: three letters, a space, a quote, 0x80, a quote,
    // a space and 0x1f.
    sql("INSERT INTO queue_items (article_id, site_id, article_ref, status, last_error, due_at) "
        "VALUES (?1, ?2, 'ref', 'failed', ?3, NULL)",
        {awkward, other, std::string("err \"\x80\" \x1f", 9)});

    auto rows = list_articles(*db);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 3u);
    Json array = Json::array();
    for (auto& row : *rows) array.push_back(std::move(row));
    auto text = list_articles_text(*db);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, json_dump(array));
}

TEST_F(StoreTest, ListArticlesTextWrittenIntoAKeptBufferIsTheDumpOfTheListRows) {
    // Past the rows the answer is sized from, the text moves into a buffer an earlier answer
    // left, here one full of other bytes.
    SiteId site = add_site("Kept");
    for (int i = 0; i < 300; ++i) add_article(site, i % 3 ? "draft" : "published", "");
    std::string earlier(size_t{2} << 20, 'x');
    // Moving a string this large hands over its heap block, so the address still identifies the
    // buffer after it is given back.
    const char* kept = earlier.data();
    give_back_text_buffer(std::move(earlier));

    auto rows = list_articles(*db);
    ASSERT_TRUE(rows.ok());
    Json array = Json::array();
    for (auto& row : *rows) array.push_back(std::move(row));
    auto text = list_articles_text(*db);
    ASSERT_TRUE(text.ok());
    // Equal addresses show the text was written into the kept buffer without outgrowing it. The 2
    // MiB leave about 6990 bytes for each of the 300 rows, so far more or longer rows would force
    // a new allocation and fail here.
    EXPECT_EQ(text->data(), kept); // kept for half a second: this test takes milliseconds
    EXPECT_EQ(*text, json_dump(array));
}

TEST_F(StoreTest, ListArticlesTextInPiecesIsTheSameTextEachPieceEndingAfterARow) {
    // Long titles make a piece of k_text_piece_bytes every few rows.
    SiteId site = add_site("Pieces");
    const std::string title(9000, 'x');
    // Forty titles of over 9000 bytes give at least 360,000 bytes of text. The quote in each title
    // makes escaping part of the comparison too.
    for (int i = 0; i < 40; ++i) add_article(site, "draft", title + " \"" + std::to_string(i));
    auto whole = list_articles_text(*db);
    ASSERT_TRUE(whole.ok());

    std::vector<std::string> pieces;
    auto rest =
        list_articles_text(*db, [&](std::string&& piece) { pieces.push_back(std::move(piece)); });
    ASSERT_TRUE(rest.ok());
    ASSERT_GE(pieces.size(), 3u);
    std::string joined;
    for (const std::string& piece : pieces) {
        // A piece is cut only after the row that brings it to the threshold, so it may run over
        // k_text_piece_bytes but never falls short.
        EXPECT_GE(piece.size(), k_text_piece_bytes);
        EXPECT_EQ(piece.back(), '}'); // a whole row ends each piece
        joined += piece;
    }
    // The comma between rows opens the next stretch of text instead of closing the piece before
    // it. This also needs rows left over after the last piece, so a new title length or row count
    // can break it.
    EXPECT_EQ(rest->front(), ',');
    EXPECT_EQ(joined + *rest, *whole);

    // A list shorter than one piece is all in the rest.
    sql("DELETE FROM articles");
    pieces.clear();
    rest =
        list_articles_text(*db, [&](std::string&& piece) { pieces.push_back(std::move(piece)); });
    ASSERT_TRUE(rest.ok());
    EXPECT_TRUE(pieces.empty());
    // With no rows, no piece is handed out and both brackets arrive in the rest.
    EXPECT_EQ(*rest, "[]");
}

TEST_F(StoreTest, LoadArticleContent_TextOrAnError) {
    SiteId site = add_site();
    ArticleId id = add_article(site);
    sql("UPDATE articles SET content='<p>Body</p>' WHERE id=?1", {id});
    // load_article_content takes the held lock instead of the database, so both reads below run
    // under this one lock.
    auto held = db->lock();
    EXPECT_EQ(*load_article_content(held, id), "<p>Body</p>");
    EXPECT_FALSE(load_article_content(held, ArticleId(999)).ok());
}

TEST_F(StoreTest, GetArticle_RowOrNotFound) {
    SiteId site = add_site();
    ArticleId id = add_article(site);
    auto found = get_article(*db, id);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ((*found)["faq_items"], "[]");
    auto missing = get_article(*db, ArticleId(999));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Article not found");
}

TEST_F(StoreTest, GetQuality_SortedByCheckType) {
    SiteId site = add_site();
    ArticleId article = add_article(site);
    // The checks go in as seo, readability, eeat, the reverse of the alphabetical order expected
    // back, so insertion order cannot pass for sorting.
    sql("INSERT INTO quality_checks (article_id, check_type, score, passed, details) VALUES "
        "(?1,'seo',70.5,1,'{\"a\":1}'),(?1,'readability',40,0,'{}'),(?1,'eeat',90,1,'{}')",
        {article});
    auto rows = get_quality(*db, article);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[0]["check_type"], "eeat");
    EXPECT_EQ((*rows)[2]["check_type"], "seo");
    EXPECT_EQ((*rows)[2]["details"], "{\"a\":1}");
    EXPECT_EQ((*rows)[2]["score"], 70.5);
    EXPECT_EQ((*rows)[2].size(), 5u);
    // An article without checks, even an unknown one, gives an empty list, where get_article
    // answers an unknown id with an error.
    EXPECT_TRUE(get_quality(*db, ArticleId(999))->empty());
}

} // namespace
} // namespace qv::testing
