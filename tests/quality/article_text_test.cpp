// The one reading of an article body that the checks share: each part equals what the text
// functions give for the same text, across every character and for texts whose lower case is
// longer, shorter or depends on its neighbours.

#include "quality/article_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/regex.h"
#include "platform/text.h"
#include "platform/utf8.h"
#include "quality/corpus.h"
#include "quality/quality.h"
#include "quality/text_analysis.h"
#include "quality/varied_articles.h"

namespace qv {
namespace {

// The unsafe macro writes without checking room or validity. Four bytes are enough for any code
// point up to 0x10FFFF, and the caller must leave out surrogates, which have no valid UTF-8 form.
std::string utf8(char32_t c) {
    char buffer[4];
    int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(c));
    return std::string(buffer, static_cast<size_t>(length));
}

// count_words as its contract reads, one code point at a time through ICU.
size_t words_by_code_point(std::string_view text) {
    size_t words = 0;
    bool in_word = false;
    const auto length = static_cast<int32_t>(text.size());
    // There is no step in the loop header because U8_NEXT moves i past the bytes it reads.
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        // Apostrophes and hyphens leave in_word as it was: "re-use-it" is one word and a lone "-"
        // is none. Any other character that is neither letter nor mark ends the word, so "a1b"
        // counts as two.
        if (c == '\'' || c == '-') continue;
        // U8_NEXT gives a negative value for ill-formed bytes; the c >= 0 test keeps that out of
        // the category lookup and lets such bytes end a word.
        const bool letter = c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
        if (letter && !in_word) ++words;
        in_word = letter;
    }
    return words;
}

// Every character but the surrogates, in texts of a few thousand, each character between
// spaces and capitals so that each one is lower-cased beside others.
TEST(ArticleText, LowerCaseEqualsToLowerForEveryCharacter) {
    std::string text;
    // Compares one batch by every route and then empties text, so the loop below can go on filling
    // the same string.
    auto check = [&] {
        const ArticleText article(text);
        ASSERT_EQ(article.text(), text); // no "<" in it, so nothing is stripped
        const std::string lower = to_lower(text);
        EXPECT_EQ(article.lower(), lower) << text.substr(0, 40);
        EXPECT_EQ(lower_case(text), lower) << text.substr(0, 40);
        const size_t words = words_by_code_point(text);
        EXPECT_EQ(count_words(text), words) << text.substr(0, 40);
        // A count that stops early stops at the word that reaches its limit.
        for (size_t enough : {size_t{1}, size_t{10}, words, words + 1})
            EXPECT_EQ(count_words(text, enough), std::min(words, enough)) << text.substr(0, 40);
        // Compared with a count over the lowered text, not with words, so the test does not assume
        // that lowering leaves the number of words unchanged.
        EXPECT_EQ(article.lower_words(), count_words(lower)) << text.substr(0, 40);
        text.clear();
    };
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates cannot be encoded, and a "<" could open a tag that gets stripped, after which
        // the article's text would no longer equal the input.
        if ((c >= 0xD800 && c <= 0xDFFF) || c == '<') continue;
        text += utf8(c);
        // The remainder picks what follows each character: a space, a capital A or nothing. From
        // "a" (97, remainder 1) on this gives "aAbc dAef ", so characters stand at word ends,
        // before a capital and directly beside each other.
        text += c % 3 == 0 ? " " : c % 3 == 1 ? "A" : "";
        if (text.size() > 6000) check();
    }
    // Checks the last batch, which is usually shorter than the size that triggers a check inside
    // the loop.
    check();
}

// Lowering the whole text and cutting pieces out of it is not enough. Unicode skips a full stop
// when it looks for a letter after a sigma, so in "ΟΔΟΣ.ΑΛΛΑ" the sigma becomes σ, while "ΟΔΟΣ."
// on its own ends in ς. Each piece must come out as if it had been lowered by itself.
TEST(ArticleText, PiecesLowerCaseAsTheyWouldAlone) {
    const std::vector<std::string> texts = {
        "Een GEWONE tekst. Met ZINNEN! En vragen? Ja.\n\nTweede ALINEA hier met woorden.",
        // Longer lower case (İ gives two characters), shorter (the Kelvin sign gives "k"),
        // and longer in bytes (Ⱥ gives a three-byte letter).
        "İSTANBUL İS GROOT. ȺȾ EN Ⱥ. KELVIN K. DIE STRAẞE. Ǆ ǅ.\n\n  İİİ İ Maar ook dit.",
        // A sigma that is final alone and medial in the text.
        "ΟΔΟΣ.ΑΛΛΑ ΟΔΟΣ. ΚΑΛΟΣ ΔΡΟΜΟΣ.Α ΚΑΙ ΤΕΛΟΣ\n\nΣ. ΑΣ'Α ΝΕΟΣ ΔΡΟΜΟΣ ΕΔΩ ΚΑΙ ΤΩΡΑ.",
        "",
        "...",
    };
    for (const std::string& text : texts) {
        const ArticleText article(text);
        // Among these texts just the one with a capital sigma may report false. Letters whose
        // lower case has another length still count as lowered in place, so the flag is about
        // dependence on neighbours, not about size.
        EXPECT_EQ(article.lowers_in_place(), text.find("Σ") == std::string::npos) << text;
        std::vector<std::string> sentences(article.sentences().begin(), article.sentences().end());
        EXPECT_EQ(sentences, split_sentences(text));
        std::vector<std::string> paragraphs(article.paragraphs().begin(),
                                            article.paragraphs().end());
        EXPECT_EQ(paragraphs, split_paragraphs(text));
        // Sentences and paragraphs go through the same checks, so one stretch of text is asked for
        // both as part of a paragraph and as a sentence.
        std::vector<std::string_view> pieces = article.sentences();
        pieces.insert(pieces.end(), article.paragraphs().begin(), article.paragraphs().end());
        for (std::string_view piece : pieces) {
            std::string storage;
            EXPECT_EQ(article.lower_piece(piece, storage), to_lower(piece)) << piece;
            // 0 asks for nothing and 20 is more than any piece here holds, so both ends of the
            // range are covered. The expected side is not lowered again: first_words already
            // returns lower case.
            for (size_t n : {0, 1, 2, 4, 20})
                EXPECT_EQ(article.first_words_lower(piece, n), first_words(piece, n)) << piece;
            EXPECT_EQ(count_sentences(piece), split_sentences(piece).size());
        }
        EXPECT_EQ(article.words(), count_words(text));
        EXPECT_EQ(article.lower_words(), count_words(to_lower(text)));
        // Asserted, not just expected, because the loop below indexes both lists with the same k.
        ASSERT_EQ(article.sentence_words().size(), sentences.size());
        for (size_t k = 0; k < sentences.size(); ++k)
            EXPECT_EQ(article.sentence_words()[k], count_words(sentences[k])) << sentences[k];
    }
}

TEST(SentenceMarkPieces, TheCountAndTheFirstAgreeWithThePieces) {
    // Half of the entries are sentence marks, so runs of marks and marks at the start or end of a
    // text come up often. The entries are whole characters, which keeps every mix valid UTF-8.
    const std::vector<std::string> bytes = {".", "!", "?", "..", "a", " ", "\xC3\xA9", "\n"};
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(20261219);
    for (int i = 0; i < 5000; ++i) {
        std::string text;
        // The length is drawn once, from 0 to 11 entries, so the empty text is among the cases.
        for (size_t n = random() % 12; n > 0; --n) text += bytes[random() % bytes.size()];
        const std::vector<std::string_view> pieces = sentence_mark_pieces(text);
        // The reference count goes by length alone: a piece that holds just a space is not empty
        // and counts.
        const auto non_empty = static_cast<size_t>(std::count_if(
            pieces.begin(), pieces.end(), [](std::string_view p) { return !p.empty(); }));
        ASSERT_EQ(non_empty_sentence_mark_pieces(text), non_empty) << text;
        const ArticleText article(text);
        ASSERT_EQ(article.non_empty_mark_pieces(), non_empty) << text;
        // Counting bytes is enough, since the byte for "?" does not occur inside a longer UTF-8
        // character.
        ASSERT_EQ(article.question_marks(),
                  static_cast<size_t>(std::count(text.begin(), text.end(), '?')))
            << text;
        const auto first = std::find_if(pieces.begin(), pieces.end(),
                                        [](std::string_view p) { return !p.empty(); });
        // When there is no non-empty piece the answer is an empty view, not an error. The
        // comparison is by content, so it does not prove which place in the text the view points
        // to.
        ASSERT_EQ(first_non_empty_sentence_mark_piece(text),
                  first == pieces.end() ? std::string_view() : *first)
            << text;
    }
}

// Texts of blank lines in every form, blanks outside ASCII, sentence marks, apostrophes, hyphens
// and accented words, and markup with heading tags of any case, in random mixes: the paragraphs,
// each sentence's words and the heading tags equal what the patterns and count_words find.
TEST(ArticleText, ParagraphsSentenceWordsAndHeadingTagsEqualThePatternsOnAnyMix) {
    // No entry contains "<", so a text made from these alone has nothing to strip and must come
    // back unchanged, blanks at its ends included. One literal is split before its "e" because a
    // \x escape takes in every hex digit that follows, and "e" is one.
    const std::vector<std::string> pieces = {"\n",
                                             "\r\n",
                                             "\r",
                                             " ",
                                             "\t",
                                             "\v",
                                             "\f",
                                             "\xC2\xA0",
                                             "\xC2\x85",
                                             "\xE2\x80\xA8",
                                             "\xE3\x80\x80",
                                             "\xE2\x80\x8B",
                                             "word",
                                             "\xC3\xA9t\xC3\xA9",
                                             "'",
                                             "-",
                                             ".",
                                             "!?",
                                             "x",
                                             "1",
                                             "Stra\xC3\x9F"
                                             "e",
                                             "\xCE\xA3",
                                             "a longer run of words here"};
    // Near misses stand beside the real headings. The patterns end at the digit, so an unclosed
    // "<H2" still counts as one, while "<h1>", "<h5>", "<hr>" and a bare "<h" count for none of
    // the three levels.
    const std::vector<std::string> tags = {"<h2>", "<H3 class=x>", "<h4>", "<h1>", "<h5>",
                                           "<hr>", "<p>",          "<",    "<H2",  "<h"};
    // Static, so that the patterns are compiled once for the test; (?i) makes "<H3 class=x>" count
    // with "<h3".
    static const Regex h2 = compile_check_pattern("(?i)<h2");
    static const Regex h3 = compile_check_pattern("(?i)<h3");
    static const Regex h4 = compile_check_pattern("(?i)<h4");
    std::mt19937 random(20261217);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (size_t n = random() % 40; n > 0; --n) text += pieces[random() % pieces.size()];
        const ArticleText article(text);
        ASSERT_EQ(article.text(), text);
        const std::vector<std::string> paragraphs(article.paragraphs().begin(),
                                                  article.paragraphs().end());
        ASSERT_EQ(paragraphs, split_paragraphs(text)) << text;
        ASSERT_EQ(article.sentence_words().size(), article.sentences().size());
        for (size_t k = 0; k < article.sentences().size(); ++k)
            ASSERT_EQ(article.sentence_words()[k], count_words(article.sentences()[k])) << text;
        ASSERT_EQ(article.words(), count_words(text));

        std::string html;
        // Each step picks a tag or a text entry with even chance, up to 11 in all, so tags also
        // end up cut off by text or directly against each other.
        for (size_t n = random() % 12; n > 0; --n)
            html += random() % 2 ? tags[random() % tags.size()] : pieces[random() % pieces.size()];
        const ArticleText markup(html);
        // Counted in the raw markup, since the tags are gone from the stripped text. The order is
        // level 2, 3, 4, and heading_tags must use the same one.
        const std::array<size_t, 3> want = {h2.find_all(html).size(), h3.find_all(html).size(),
                                            h4.find_all(html).size()};
        ASSERT_EQ(markup.heading_tags(), want) << html;
    }
}

TEST(ArticleText, PartsEqualTheTextFunctionsOverTheCorpora) {
    std::vector<std::string> htmls;
    for (const auto& a : testing::corpus_articles()) htmls.push_back(a.html);
    // The seed goes up with each vocabulary, so every generated article has its own and the set is
    // the same on each run.
    uint64_t seed = 1;
    for (const testing::Vocabulary& w : testing::vocabularies())
        htmls.push_back(testing::varied_article_html(w, seed++));
    for (const std::string& html : htmls) {
        const ArticleText article(html);
        const std::string text = strip_html_for_checks(html);
        EXPECT_EQ(article.text(), text);
        EXPECT_EQ(article.lower(), to_lower(text));
        std::vector<std::string> sentences(article.sentences().begin(), article.sentences().end());
        EXPECT_EQ(sentences, split_sentences(text));
        std::vector<std::string> paragraphs(article.paragraphs().begin(),
                                            article.paragraphs().end());
        EXPECT_EQ(paragraphs, split_paragraphs(text));
        const std::string lower = to_lower(text);
        // The list number is cast straight to BodyPhrases, so the enum's values must run from 0
        // without gaps up to k_body_phrase_lists.
        for (size_t k = 0; k < k_body_phrase_lists; ++k) {
            const auto list = static_cast<BodyPhrases>(k);
            const std::span<const std::string_view> phrases = body_phrase_list(list);
            const std::span<const size_t> counts = article.phrase_counts(list);
            // The counts stand in the order of the phrases, one for each; the sizes must agree
            // before both are indexed with i.
            ASSERT_EQ(counts.size(), phrases.size());
            for (size_t i = 0; i < phrases.size(); ++i)
                EXPECT_EQ(counts[i], count_occurrences(lower, phrases[i])) << phrases[i];
        }
    }
}

// In ASCII text both forms of a pattern find the same matches at the same places.
TEST(BoundaryPattern, BothFormsAgreeOnAsciiText) {
    // The set mixes alternatives with and without boundaries, a lazy repeat, and a word with an
    // accent that cannot match in ASCII text but must not upset either form.
    const char* patterns[] = {
        "\\b[A-Z]{2,}\\b|[a-zA-Z]+-[a-zA-Z]+",
        "(?i)\\bje\\b|\\byou\\b|\\byour\\b|\\bwe\\b|\\bu\\b|\\btú\\b",
        "\\b[A-Z]{2,6}\\b",
        "(?i)\\b(?:volgens|according to)\\s+(?:.*?)?\\bmoz\\b",
        "\\b(2026|2025)\\b|\\b20[0-9]{2}\\b",
        "(?i)\\b(google|kennel\\s*club|who|mit)\\b",
    };
    // Underscores and digits are word characters, so "NHS_x", "AB1" and "_CD" hold no
    // free-standing capitals. For the year pattern the third text gives four matches: 2025, 2024,
    // 2025 and 2023; "2026x", "12026" and "2019_" give none because a boundary is missing on one
    // side.
    std::vector<std::string> texts = {
        "SEO and API, e-mail or re-use-it; NHS_x AB1 _CD EF- -GH x-y. YOU, you're, Your, WE.",
        "according to the Moz blog, MOZ moz_ mozilla; Google-like WHO? kennelclub Kennel  Club.",
        "2025 2026x 12026 2019_ 2024-2025 in 2023. MIT, mit, smith.",
    };
    uint64_t seed = 3;
    for (const char* code : {"en", "en", "nl"}) {
        const std::string text =
            strip_html_for_checks(testing::varied_article_html(testing::vocabulary(code), seed++));
        // The comparison holds for ASCII text only, so a generated article with any other byte is
        // left out.
        if (std::all_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            texts.push_back(text);
    }
    // Three texts are written by hand, so a fourth proves that at least one generated article
    // passed the filter.
    ASSERT_GE(texts.size(), 4u); // the English articles are ASCII
    for (const char* pattern : patterns) {
        const BoundaryPattern both(pattern);
        for (const std::string& text : texts) {
            std::vector<std::pair<size_t, size_t>> unicode, ascii;
            // Both ends of each match are kept, so the forms must agree on place and length as
            // well as on the number of matches.
            for (const Match& m : both.over(false).find_all(text))
                unicode.emplace_back(m.begin(), m.end());
            for (const Match& m : both.over(true).find_all(text))
                ascii.emplace_back(m.begin(), m.end());
            EXPECT_EQ(ascii, unicode) << pattern << " in " << text.substr(0, 60);
        }
        // Equal matches are not enough: the ASCII form must also report itself linear for every
        // pattern here, the lazy repeat included, and the other form must not.
        EXPECT_TRUE(both.over(true).is_linear());
        EXPECT_FALSE(both.over(false).is_linear());
    }
}

TEST(CleanUtf8, EqualsValidUtf8OnAnyBytes) {
    // The literal with the three equal bytes is split before "a" because "a" is a hex digit and
    // would be read as part of the escape.
    std::vector<std::string> texts = {
        "",
        "plain",
        "\xFF",
        "a\xC3",
        "\xC3(",
        "\xE2\x82 x",
        "\xE2\x82\xAC ok",
        "\xF0\x9F\x98",
        "\xED\xA0\x80",
        "\xC0\xAF",
        "\xF4\x90\x80\x80",
        "\x80\x80\x80"
        "a\xBF",
        "é\xFFé",
    };
    // Random bytes, mostly outside ASCII, so well-formed and ill-formed runs meet in every way.
    testing::SeededRandom random(11);
    const unsigned char pool[] = {'a',  ' ',  0x80, 0x9F, 0xA0, 0xBF, 0xC2, 0xC3, 0xDF, 0xE0,
                                  0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0x82, 0xAC};
    // These join the handwritten texts, so one loop compares both kinds. The number drawn must
    // stay under the argument of below, because it is used to index pool.
    for (int k = 0; k < 3000; ++k) {
        std::string s;
        for (size_t n = random.below(12); n > 0; --n)
            s += static_cast<char>(pool[random.below(sizeof pool)]);
        texts.push_back(s);
    }
    for (const std::string& s : texts) EXPECT_EQ(clean_utf8(s), valid_utf8(s)) << s;
}

} // namespace
} // namespace qv
