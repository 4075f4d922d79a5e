// The repeated-paragraph count of information_density against the plain comparison of every
// pair of paragraphs, written out here: over the corpus and over generated articles whose
// paragraphs draw on a few long words, so that many pairs lie near the threshold.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/text.h"
#include "quality/categories.h"
#include "quality/corpus.h"
#include "quality/markup.h"
#include "quality/quality.h"
#include "quality/text_analysis.h"
#include "records/html_text.h"

namespace qv {
namespace {

// What the category counts, the slow way: for each paragraph that no earlier one flagged, every
// later one that shares more than 60 % of the smaller set of long words is flagged.
size_t every_pair_count(std::string_view html) {
    // The paragraphs: substantial <p> elements, or without any, the blocks between blank lines.
    std::vector<std::string> texts;
    const std::vector<std::string_view> elements = paragraph_elements(html);
    for (std::string_view inner : elements) {
        std::string text = strip_html_for_checks(inner);
        if (code_point_count(text) > 20) texts.push_back(std::move(text));
    }
    if (elements.empty()) {
        static const Regex blank_line = compile_check_pattern("\\n\\s*\\n");
        for (const std::string& piece : blank_line.split(strip_html_for_checks(html))) {
            std::string_view trimmed = trim_text(piece);
            if (code_point_count(trimmed) > 20)
                texts.push_back(strip_html_for_checks(std::string(trimmed)));
        }
    }
    if (texts.size() < 3) return 0; // too few paragraphs: the category measures nothing
    std::unordered_map<std::string, uint32_t> ids;
    std::vector<std::vector<uint32_t>> sets;
    for (const std::string& text : texts) {
        std::vector<uint32_t> set;
        for_each_whitespace_piece(to_lower(text), [&](std::string_view piece) {
            if (code_point_count(piece) < 6) return;
            set.push_back(ids.try_emplace(std::string(piece), ids.size()).first->second);
        });
        std::sort(set.begin(), set.end());
        set.erase(std::unique(set.begin(), set.end()), set.end());
        sets.push_back(std::move(set));
    }
    std::vector<bool> flagged(sets.size(), false);
    size_t count = 0;
    for (size_t a = 0; a < sets.size(); ++a) {
        if (sets[a].empty() || flagged[a]) continue;
        for (size_t b = a + 1; b < sets.size(); ++b) {
            if (sets[b].empty() || flagged[b]) continue;
            std::vector<uint32_t> shared;
            std::set_intersection(sets[a].begin(), sets[a].end(), sets[b].begin(), sets[b].end(),
                                  std::back_inserter(shared));
            const double similarity = static_cast<double>(shared.size()) /
                                      static_cast<double>(std::min(sets[a].size(), sets[b].size()));
            if (similarity > 0.6) {
                flagged[b] = true;
                ++count;
            }
        }
    }
    return count;
}

size_t category_count(const std::string& html) {
    const QualityCategory c = information_density_check(html);
    // With too few paragraphs the details hold no such member; looking up a missing key in a
    // const object is undefined.
    const auto found = c.details.find("repetitive_paragraphs");
    return found != c.details.end() ? found->at("count").get<size_t>() : 0;
}

// One paragraph of the numbered words `picks`, each followed by a short word.
std::string lemma_paragraph(const std::vector<size_t>& picks) {
    std::string html = "<p>";
    for (size_t w : picks) html += "lemma" + std::to_string(w) + " en ";
    return html + "zinnetje zonder</p>\n";
}

TEST(RepeatedParagraphs, CorpusCountsMatchEveryPairComparison) {
    const auto articles = testing::corpus_articles();
    ASSERT_FALSE(articles.empty());
    for (const auto& article : articles) {
        // The corpus articles repeated, and with a paragraph of their own copied in: counts
        // well above zero as well.
        const std::string doubled = article.html + article.html;
        for (const std::string* html : {&article.html, &doubled})
            EXPECT_EQ(category_count(*html), every_pair_count(*html)) << article.name;
    }
}

// An article of `paragraphs` paragraphs of lemma words. For each, a length is drawn first; then,
// one time in `one_in` once there is an earlier paragraph, the words are `varied` from a drawn
// earlier paragraph's words, else they are `fresh` words of that length.
template <typename Length, typename Fresh, typename Varied>
std::string drawn_article(std::mt19937& random, size_t paragraphs, unsigned one_in, Length&& length,
                          Fresh&& fresh, Varied&& varied) {
    std::vector<std::vector<size_t>> drawn;
    std::string html;
    for (size_t p = 0; p < paragraphs; ++p) {
        const size_t words = length();
        std::vector<size_t> picks;
        if (!drawn.empty() && random() % one_in == 0)
            picks = varied(drawn[random() % drawn.size()]);
        else
            picks = fresh(words);
        html += lemma_paragraph(picks);
        drawn.push_back(std::move(picks));
    }
    return html;
}

TEST(RepeatedParagraphs, GeneratedArticlesMatchEveryPairComparison) {
    // Few long words, so paragraphs overlap in every degree; short words and markup in between
    // do not count. Sizes from one word to forty, and empty sets among them.
    const std::vector<std::string> long_words = {
        "koffiebonen", "branding", "espresso", "grinder",   "roasting", "aroma",
        "temperature", "pressure", "ethiopia", "colombia",  "natural",  "washed",
        "sweetness",   "acidity",  "airtight", "container", "storage",  "filter",
        "kettle",      "brewing",  "crema",    "bitterness"};
    const std::vector<std::string> short_words = {"de", "het", "een", "the", "and", "met"};
    std::mt19937 random(20261215);
    size_t flagged_total = 0;
    for (int article = 0; article < 400; ++article) {
        const size_t vocabulary = 3 + random() % (long_words.size() - 2);
        const size_t paragraphs = 3 + random() % 60;
        std::string html;
        for (size_t p = 0; p < paragraphs; ++p) {
            html += "<p>";
            const size_t length = 1 + random() % 40;
            for (size_t w = 0; w < length; ++w) {
                if (random() % 3 == 0)
                    html += short_words[random() % short_words.size()];
                else
                    html += long_words[random() % vocabulary];
                html += w % 7 == 6 ? " <b>x</b> " : " ";
            }
            html += "zinnetje zonder</p>\n";
        }
        const size_t expected = every_pair_count(html);
        flagged_total += expected;
        ASSERT_EQ(category_count(html), expected) << html;
    }
    EXPECT_GT(flagged_total, 1000u); // the cases reach the threshold often
}

TEST(RepeatedParagraphs, LargeVocabulariesMatchEveryPairComparison) {
    // Hundreds of long words drawn unevenly, so that sets hold both the few frequent words and
    // rare ones; half the paragraphs reuse most of an earlier one's words, so that pairs lie
    // on both sides of the threshold.
    std::mt19937 random(20261216);
    size_t flagged_total = 0;
    for (int article = 0; article < 60; ++article) {
        const size_t vocabulary = 200 + random() % 800;
        const size_t paragraphs = 3 + random() % 150;
        auto draw = [&] {
            const double u = static_cast<double>(random()) / static_cast<double>(random.max());
            return static_cast<size_t>(static_cast<double>(vocabulary) * u * u * u);
        };
        const std::string html = drawn_article(
            random, paragraphs, 2, [&] { return 1 + random() % 60; },
            [&](size_t length) {
                std::vector<size_t> picks;
                for (size_t w = 0; w < length; ++w) picks.push_back(draw());
                return picks;
            },
            [&](const std::vector<size_t>& source) {
                std::vector<size_t> picks;
                for (size_t w : source)
                    if (random() % 10 < 7) picks.push_back(w);
                for (size_t extra = random() % 8; extra > 0; --extra) picks.push_back(draw());
                return picks;
            });
        const size_t expected = every_pair_count(html);
        flagged_total += expected;
        ASSERT_EQ(category_count(html), expected) << html;
    }
    EXPECT_GT(flagged_total, 500u);
}

TEST(RepeatedParagraphs, AFewHundredWordsMatchEveryPairComparison) {
    // A few more long words than the frequent ones kept as bits, most paragraphs drawing on the
    // frequent ones, as long generated articles do: the kept sets are then swept, and pairs near
    // the threshold reach it or miss it by the rarer words. Some paragraphs take an earlier
    // one's rare words and part of its frequent ones.
    std::mt19937 random(20261217);
    size_t flagged_total = 0;
    for (int article = 0; article < 40; ++article) {
        const size_t frequent = 200 + random() % 40;
        const size_t vocabulary = frequent + 20 + random() % 80;
        const size_t paragraphs = 100 + random() % 300;
        const std::string html = drawn_article(
            random, paragraphs, 3, [&] { return 4 + random() % 20; },
            [&](size_t length) {
                std::vector<size_t> picks;
                for (size_t w = 0; w < length; ++w)
                    picks.push_back(random() % 8 == 0
                                        ? frequent + random() % (vocabulary - frequent)
                                        : static_cast<size_t>(random() % 30));
                return picks;
            },
            [&](const std::vector<size_t>& source) {
                std::vector<size_t> picks;
                for (size_t w : source)
                    if (w >= frequent || random() % 10 < 5) picks.push_back(w);
                for (size_t extra = random() % 6; extra > 0; --extra)
                    picks.push_back(random() % frequent);
                return picks;
            });
        const size_t expected = every_pair_count(html);
        flagged_total += expected;
        ASSERT_EQ(category_count(html), expected) << html;
    }
    EXPECT_GT(flagged_total, 1000u);
}

TEST(RepeatedParagraphs, RareWordsThatJustReachTheThresholdCount) {
    // Long paragraphs of a few hundred frequent words, so that the kept sets are swept, and then
    // pairs that share three rare words and so many frequent ones that the rare words make up
    // exactly what the threshold needs.
    std::mt19937 random(20261218);
    auto lemma = [](size_t w) { return "lemma" + std::to_string(w) + " "; };
    std::string html;
    for (int p = 0; p < 300; ++p) {
        html += "<p>";
        for (int w = 0; w < 30; ++w) html += lemma(random() % 260);
        html += "</p>\n";
    }
    for (size_t pair = 0; pair < 4; ++pair) {
        const std::string rare =
            lemma(1000 + 3 * pair) + lemma(1001 + 3 * pair) + lemma(1002 + 3 * pair);
        // Ten words each, four of the seven frequent ones shared: 3 + 4 of 10 is more than 60 %.
        std::string first = "<p>" + rare, second = "<p>" + rare;
        for (size_t w = 0; w < 7; ++w) {
            first += lemma(40 * pair + w);
            second += lemma(40 * pair + (w < 4 ? w : 20 + w));
        }
        html += first + "</p>\n" + second + "</p>\n";
    }
    const size_t expected = every_pair_count(html);
    EXPECT_GE(expected, 4u);
    EXPECT_EQ(category_count(html), expected);
}

TEST(RepeatedParagraphs, WordsInAnyCaseAndEntitiesMatchEveryPairComparison) {
    // The words are compared lower-cased: each stands in capitals, title case or lower case, as
    // an entity now and then, and in scripts whose lower case changes lengths or depends on the
    // neighbours (a capital sigma at a word's end, a dotted capital I), with bare text between
    // the paragraphs and a paragraph whose text the article's text holds only in another form.
    const std::vector<std::string> words = {
        "koffiebonen", "CAFÉ-CRÈME",     "Caf&eacute;s", "ΟΔΥΣΣΕΑΣ",  "οδυσσεας",   "İSTANBUL",
        "istanbul",    "Straße",         "STRASSE",      "ĲSSELMEER", "ijsselmeer", "Ångström",
        "espresso",    "Tee&amp;Kaffee", "ÜBERALL",      "überall",   "ΣΟΦΙΣΤΗΣ",   "Kelvinsign"};
    auto form = [](const std::string& word, unsigned pick) {
        std::string out = word;
        if (pick % 3 == 0)
            for (char& c : out)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (pick % 3 == 1 && !out.empty() && out[0] >= 'a' && out[0] <= 'z')
            out[0] = static_cast<char>(out[0] - 'a' + 'A');
        return out;
    };
    std::mt19937 random(20261218);
    size_t flagged_total = 0;
    for (int article = 0; article < 150; ++article) {
        std::string html;
        const size_t paragraphs = 3 + random() % 30;
        for (size_t p = 0; p < paragraphs; ++p) {
            if (random() % 5 == 0) html += "los stuk tekst &amp; meer\n\n";
            html += random() % 7 == 0 ? "<p><b>" : "<p>";
            const size_t length = 3 + random() % 12;
            for (size_t w = 0; w < length; ++w) {
                html += form(words[random() % (4 + article % (words.size() - 3))],
                             static_cast<unsigned>(random()));
                html += random() % 4 == 0 ? "&nbsp;" : " ";
            }
            html += "woord</b></p>\n";
        }
        const size_t expected = every_pair_count(html);
        flagged_total += expected;
        ASSERT_EQ(category_count(html), expected) << html;
    }
    EXPECT_GT(flagged_total, 300u);
}

TEST(RepeatedParagraphs, ManyKeptParagraphsOfAFewHundredWordsMatchEveryPairComparison) {
    // Far more than 64 paragraphs kept, from a vocabulary of up to about a thousand long words,
    // so that a new paragraph is counted against 64 kept ones at a time: lengths from one word
    // to well over a hundred (counts and needs past 64), short paragraphs after long ones, kept
    // counts that fill no whole block, the vocabulary on both sides of a thousand and some, and
    // paragraphs made from an early or a late one that reach the threshold or miss it by one
    // word, as the smaller or the larger of the two.
    struct Case {
        size_t vocabulary;
        size_t paragraphs;
        size_t longest;
        unsigned one_in; // paragraphs made from an earlier one
    };
    const std::vector<Case> cases = {
        {60, 400, 12, 3},  {300, 500, 40, 3},  {300, 300, 3, 4},   {500, 250, 140, 2},
        {700, 300, 90, 2}, {1000, 260, 60, 2}, {1100, 260, 60, 2}, {250, 700, 25, 5},
    };
    std::mt19937 random(20261219);
    size_t flagged_total = 0;
    for (const Case& c : cases) {
        for (int article = 0; article < 4; ++article) {
            // Uneven draws, as words are: a few frequent ones and a long tail.
            auto draw = [&] {
                const double u = static_cast<double>(random()) / static_cast<double>(random.max());
                return static_cast<size_t>(static_cast<double>(c.vocabulary) * u * u);
            };
            auto fresh = [&](size_t length, const std::vector<size_t>& avoid) {
                std::vector<size_t> picks;
                while (picks.size() < length) {
                    const size_t w = draw();
                    if (std::find(avoid.begin(), avoid.end(), w) == avoid.end() &&
                        std::find(picks.begin(), picks.end(), w) == picks.end())
                        picks.push_back(w);
                }
                return picks;
            };
            auto needed = [](size_t size) { return size * 3 / 5 + 1; };
            const std::string html = drawn_article(
                random, c.paragraphs, c.one_in, [&] { return 1 + random() % c.longest; },
                [&](size_t length) { return fresh(std::min(length, c.vocabulary / 2), {}); },
                [&](const std::vector<size_t>& source) {
                    // `shared` of the source's words and new ones up to a length drawn around
                    // the source's: the threshold of the smaller set, or one word short of it.
                    std::vector<size_t> words = source;
                    std::shuffle(words.begin(), words.end(), random);
                    const size_t s = words.size();
                    const size_t length = std::max<size_t>(1, s / 2 + random() % (s + 2));
                    const size_t need = needed(std::min(s, length));
                    const size_t shared =
                        std::min({s, length, random() % 2 == 0 ? need : need - 1});
                    std::vector<size_t> picks(words.begin(),
                                              words.begin() + static_cast<std::ptrdiff_t>(shared));
                    for (size_t w : fresh(length - shared, source)) picks.push_back(w);
                    return picks;
                });
            const size_t expected = every_pair_count(html);
            flagged_total += expected;
            ASSERT_EQ(category_count(html), expected)
                << "vocabulary " << c.vocabulary << ", article " << article;
        }
    }
    EXPECT_GT(flagged_total, 1000u);
}

TEST(RepeatedParagraphs, ShortParagraphsThatShareOneWordAreNoRepeats) {
    // The hostile megabyte's opening: every paragraph shares "zonder" and nothing else.
    std::string html;
    for (int i = 0; i < 3000; ++i)
        html += "<p>kort stuk kenmerk" + std::to_string(i) + " eigenschap" + std::to_string(i) +
                " zonder einde</p>\n\n";
    EXPECT_EQ(category_count(html), 0u);
    html += "<p>kort stuk kenmerk7 eigenschap7 zonder einde</p>\n\n";
    EXPECT_EQ(category_count(html), 1u);
}

} // namespace
} // namespace qv
