#pragma once
// The bounds by which the quality scorer keeps only sentences and paragraphs long enough to
// judge, and the pick of the existing article that a suggested one overlaps most.

#include "records/record_types.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qv {

// A paragraph with its position among the non-empty pieces of its text.
struct NumberedParagraph {
    size_t position = 0;
    std::string text;
};

// The non-empty pieces, trimmed by trim_text, whose length is more than 5 bytes.
std::vector<std::string> keep_long_sentences(std::span<const std::string> pieces);

// The non-empty pieces, trimmed by trim_text, whose length is more than 20 bytes.
std::vector<std::string> keep_long_paragraphs(std::span<const std::string> pieces);

// Every non-empty piece takes the next position; those of more than 20 characters after
// trim_text are kept, so the kept positions can have gaps.
std::vector<NumberedParagraph> number_long_paragraphs(std::span<const std::string> pieces);

// An existing article with the verdict of comparing it with a suggestion.
template <class Article> struct ClosestArticle {
    const Article* article = nullptr;
    OverlapVerdict verdict;
};

// The article with the highest verdict, and among equal verdicts the highest score, the later
// one winning a tie; none when every verdict is None. `compare(article)` gives the verdict of
// the suggestion's focus keyword and title against that article.
template <class Article, class Compare>
std::optional<ClosestArticle<Article>> pick_closest_article(const std::vector<Article>& articles,
                                                            Compare compare) {
    std::optional<ClosestArticle<Article>> best;
    for (const Article& article : articles) {
        OverlapVerdict verdict = compare(article);
        if (verdict.level == OverlapLevel::None) continue;
        if (!best || verdict.level > best->verdict.level ||
            (verdict.level == best->verdict.level && verdict.score >= best->verdict.score))
            best = ClosestArticle<Article>{&article, verdict};
    }
    return best;
}

} // namespace qv
