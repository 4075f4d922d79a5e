// A second, independent reading of the Flesch-Douma rule, written without the scorer's text
// functions or its regex layer, run over the corpus of Dutch and English articles. Both must
// arrive at the same word, sentence and syllable counts and the same score.

#include <gtest/gtest.h>

#include <regex>

#include "platform/json.h"
#include "quality/categories.h"
#include "quality/corpus.h"
#include "quality/text_analysis.h"

namespace qv {
namespace {

namespace reference {

// One code point of well-formed UTF-8 (the corpus is); advances `i`.
char32_t decode(const std::string& s, size_t& i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return s[i++];
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    char32_t v = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) v = (v << 6) | (b(i + k) & 0x3F);
    i += extra + 1;
    return v;
}

bool white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string plain_text(const std::string& html) {
    static const std::regex tags("<!--[\\s\\S]*?-->|</?[A-Za-z!?][^>]*>");
    return std::regex_replace(html, tags, "");
}

size_t sentence_count(const std::string& text) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == '\0';
    };
    auto mark = [](char c) { return c == '.' || c == '!' || c == '?'; };
    size_t count = 0;
    size_t start = 0;
    auto piece = [&](size_t end) {
        size_t b = start, e = end;
        while (b < e && blank(text[b])) ++b;
        while (e > b && blank(text[e - 1])) --e;
        if (e - b > 5) ++count;
    };
    size_t i = 0;
    while (i < text.size()) {
        if (!mark(text[i])) {
            ++i;
            continue;
        }
        piece(i);
        while (i < text.size() && mark(text[i])) ++i;
        start = i;
    }
    piece(text.size());
    return count;
}

// The Latin letters the rule keeps: A-Z, a-z and the Latin-1 lower-case letters from U+00E0 to
// U+00FF except the division sign and ø.
bool kept(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= 0xE0 && c <= 0xFF && c != 0xF7 && c != 0xF8);
}

bool vowel(char32_t c) {
    if (c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y') return true;
    return (c >= 0xE0 && c <= 0xE6) || (c >= 0xE8 && c <= 0xEF) || (c >= 0xF2 && c <= 0xF6) ||
           (c >= 0xF9 && c <= 0xFD);
}

size_t syllables(const std::u32string& word) {
    std::u32string letters;
    for (char32_t c : word)
        if (kept(c)) letters += (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (letters.size() < 3) return 1;
    size_t groups = 0;
    for (size_t i = 0; i < letters.size(); ++i)
        if (vowel(letters[i]) && (i == 0 || !vowel(letters[i - 1]))) ++groups;
    return groups == 0 ? 1 : groups;
}

struct Figures {
    size_t words = 0, sentences = 0, syllables = 0;
    double score = 0;
};

Figures reading_ease(const std::string& html) {
    const std::string text = plain_text(html);
    Figures f;
    f.sentences = sentence_count(text);
    std::u32string word;
    auto end_word = [&] {
        if (word.empty()) return;
        ++f.words;
        f.syllables += syllables(word);
        word.clear();
    };
    for (size_t i = 0; i < text.size();) {
        char32_t c = decode(text, i);
        if (white_space(c))
            end_word();
        else
            word += c;
    }
    end_word();
    if (f.words > 0) {
        double w = static_cast<double>(f.words);
        double s = static_cast<double>(f.sentences == 0 ? 1 : f.sentences);
        f.score = 206.835 - 0.93 * (w / s) - 77 * (static_cast<double>(f.syllables) / w);
    }
    return f;
}

} // namespace reference

TEST(ReadingEaseReference, AgreesOnEveryArticleOfTheCorpus) {
    const auto articles = testing::corpus_articles();
    ASSERT_GE(articles.size(), 20u);
    size_t dutch = 0, english = 0, words = 0;
    for (const auto& article : articles) {
        dutch += article.name.rfind("nl-", 0) == 0;
        english += article.name.rfind("en-", 0) == 0;
        const reference::Figures expected = reference::reading_ease(article.html);
        const ReadingEase actual = reading_ease(strip_html_for_checks(article.html));
        EXPECT_EQ(actual.words, expected.words) << article.name;
        EXPECT_EQ(actual.sentences, expected.sentences) << article.name;
        EXPECT_EQ(actual.syllables, expected.syllables) << article.name;
        EXPECT_EQ(actual.score, expected.score) << article.name;
        // And what the category stores is that score to one decimal.
        const Json stored = readability_check(article.html).details["flesch_douma"]["score"];
        EXPECT_EQ(stored.get<double>(), std::round(expected.score * 10) / 10) << article.name;
        words += expected.words;
    }
    EXPECT_GE(dutch, 10u);
    EXPECT_GE(english, 10u);
    EXPECT_GT(words, 4000u);
}

} // namespace
} // namespace qv
