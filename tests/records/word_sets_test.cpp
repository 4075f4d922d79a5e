/*
 * Checks word extraction, embedding decoding, building-block output and document splitting. The
 * two word collectors add lower-cased words to a set owned by the caller and differ in their
 * minimum length and in how they treat short numbers. Length limits are counted in characters,
 * which the accented samples prove against a byte count. The splitter and the line formatter also
 * have a cap on how many items they return, and what lies beyond it is dropped.
 */
#include "records/word_sets.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qv {
namespace {

TEST(WordSets, CollectWordSetKeepsLongWordsAndShortNumbers) {
    struct Case {
        std::string text;
        WordSet words;
    };
    // Words need five characters, but plain ASCII numbers pass from two digits, so "42" stays
    // while "7" and the mixed "ab1c" go. Punctuation splits words: "12.5" becomes "12" and "5",
    // and the single digit is dropped.
    const Case cases[] = {
        {"Beautiful-house 2024:DOG", {"beautiful", "house", "2024"}},
        {"42 7 cat ab1c", {"42"}},
        {"12.5 kilos", {"12", "kilos"}},
        {"Hello hello HELLO", {"hello"}},
        {"\u00C9t\u00E9 \u00C9COLE", {"\u00E9cole"}}, // "été" has only 3 characters
        {"!!! --- ...", {}},
        {"", {}},
        {"12345 123456", {"12345", "123456"}},
        // Unicode digits are numeric, so they form words, but short ones get no exception.
        {"\u0662\u0660\u0662\u0664 \u0661\u0662\u0663\u0664\u0665",
         {"\u0661\u0662\u0663\u0664\u0665"}},
        {"stra\u00DFe na\u00EFve", {"stra\u00DFe", "na\u00EFve"}},
        {"word\u00A0other", {"other"}}, // a no-break space separates; "word" has 4 characters
    };
    for (const auto& c : cases) {
        WordSet words;
        collect_word_set(c.text, words);
        EXPECT_EQ(words, c.words) << c.text;
    }
}

TEST(WordSets, CollectWordSetAddsToTheWordsAlreadyThere) {
    // The set is extended, not cleared, so one set can gather words from several texts. Both
    // spellings of "fresh" fold into one entry.
    WordSet words = {"existing"};
    collect_word_set("Fresh fresh", words);
    EXPECT_EQ(words, (WordSet{"existing", "fresh"}));
}

TEST(WordSets, TermSetTakesWordsOfFourOrMoreCharacters) {
    WordSet terms;
    // Four characters are enough here, so "bike" and "shop" pass where collect_word_set would
    // refuse them. Numbers get no exception: "42" is dropped.
    collect_term_set("Bike shop 42 1234 Repair", terms);
    EXPECT_EQ(terms, (WordSet{"bike", "shop", "1234", "repair"}));
}

std::vector<unsigned char> bytes_of(std::initializer_list<float> values) {
    std::vector<unsigned char> bytes;
    for (float v : values) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        // Shifting from the lowest byte up gives little-endian output whatever the byte order of
        // the machine running the test.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    }
    return bytes;
}

TEST(WordSets, EmbeddingBytesDecodeLittleEndianIgnoringARemainder) {
    // Two floats take 8 bytes and two stray bytes make 10. The remainder is ignored rather than
    // treated as an error or padded into a third value.
    auto bytes = bytes_of({1.0f, -2.5f});
    bytes.push_back(0x7F);
    bytes.push_back(0x01);
    EXPECT_EQ(bytes.size(), 10u);
    EXPECT_EQ(decode_embedding_bytes(bytes), (std::vector<float>{1.0f, -2.5f}));
    // 1.0f is 00 00 80 3F in little-endian order.
    const unsigned char one[] = {0x00, 0x00, 0x80, 0x3F};
    EXPECT_EQ(decode_embedding_bytes(one), std::vector<float>{1.0f});
    const unsigned char three[] = {1, 2, 3};
    EXPECT_TRUE(decode_embedding_bytes(three).empty());
    EXPECT_TRUE(decode_embedding_bytes({}).empty());
}

TEST(WordSets, TextBlocksAndBlockLinesShowAMissingTypeAsNullAndEmpty) {
    // Neither block gets a type until one is assigned, so the second shows the unset case. The
    // newline is kept in the JSON text but becomes a space in the line form, which holds each
    // block on one line.
    std::vector<BuildingBlock> blocks(2);
    blocks[0].id = 4;
    blocks[0].content = "We tested it\nfor a year";
    blocks[0].block_type = "experience";
    blocks[1].id = 9;
    blocks[1].content = "No type";
    EXPECT_EQ(json_dump(build_text_blocks(blocks)),
              "[{\"id\":4,\"text\":\"We tested it\\nfor a year\",\"type\":\"experience\"},"
              "{\"id\":9,\"text\":\"No type\",\"type\":null}]");
    EXPECT_EQ(format_block_lines(blocks),
              (std::vector<std::string>{"[experience] We tested it for a year", "[] No type"}));
}

TEST(WordSets, BlockLinesCutContentAndStopAtSixty) {
    std::vector<BuildingBlock> blocks(61);
    // The 239 letters and the accented one make 240 characters but 241 bytes. A cut at 240 bytes
    // would split the last letter in half.
    blocks[0].content = std::string(239, 'a') + "\u00E9\n" + "tail";
    auto lines = format_block_lines(blocks);
    ASSERT_EQ(lines.size(), 60u);
    EXPECT_EQ(lines[0], "[] " + std::string(239, 'a') + "\u00E9");
}

TEST(WordSets, DocumentPiecesAreFourteenThousandCharacters) {
    auto pieces = split_document_pieces(std::string(14001, 'x'), 8);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].size(), 14000u);
    EXPECT_EQ(pieces[1], "x");

    // 200,000 characters would need 15 pieces. The cap of ten keeps the first 140,000 and drops
    // the rest, so a caller that needs the whole text must allow enough pieces.
    pieces = split_document_pieces(std::string(200000, 'y'), 10);
    ASSERT_EQ(pieces.size(), 10u);
    size_t total = 0;
    for (const auto& p : pieces) total += p.size();
    EXPECT_EQ(total, 140000u);

    // Characters, not bytes: two-byte letters fill a piece with 28,000 bytes.
    std::string accented;
    for (int i = 0; i < 14001; ++i) accented += "\u00E9";
    pieces = split_document_pieces(accented, 10);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].size(), 28000u);
    EXPECT_EQ(pieces[1], "\u00E9");

    // Empty text gives no piece at all rather than one empty piece, and a cap of zero gives none
    // either.
    EXPECT_TRUE(split_document_pieces("", 10).empty());
    EXPECT_TRUE(split_document_pieces("text", 0).empty());
}

} // namespace
} // namespace qv
