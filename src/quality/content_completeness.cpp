// The content_completeness category: the parts a complete published article carries.

#include "quality/categories.h"

#include <algorithm>
#include <array>

#include "platform/text.h"
#include "platform/utf8.h"
#include "quality/article_text.h"
#include "quality/text_analysis.h"

namespace qv {

namespace {

// Exactly "0" counts as absent; a text of blanks counts as present.
bool present(std::string_view text) {
    return !text.empty() && text != "0";
}

Json element(bool passed, int points) {
    return Json{{"passed", passed}, {"points", points}};
}

// Only Dutch markers are known, whatever the article's language.
constexpr std::array<std::string_view, 5> k_conclusion_markers = {
    "conclusie", "samenvatting", "tot slot", "samenvattend", "ten slotte"};

} // namespace

std::span<const std::string_view> completeness_conclusion_list() {
    return k_conclusion_markers;
}

QualityCategory content_completeness_check(const QualityInput& input) {
    return content_completeness_check(input, ArticleText(input.content));
}

QualityCategory content_completeness_check(const QualityInput& input, const ArticleText& article) {
    static const Regex conclusion =
        compile_check_pattern("(?i)conclusie|samenvatting|tot slot|samenvattend|ten slotte");

    const size_t words = article.words();
    // The text is valid UTF-8: each code point starts at a byte that continues none, and the
    // first 101 characters lie within the first 404 bytes.
    const size_t characters = code_point_starts(std::string_view(article.text()).substr(0, 404));
    const size_t h2 = article.heading_tags()[0];
    // In lower-cased text only a long s is another case of a marker's letter ("s"); without
    // one, the pattern matches where a marker occurs.
    const std::span<const size_t> markers =
        article.phrase_counts(BodyPhrases::CompletenessConclusions);
    const bool has_conclusion =
        std::any_of(markers.begin(), markers.end(), [](size_t n) { return n > 0; }) ||
        (article.has(PatternHint::LongS) && conclusion.is_match(article.valid_lower()));

    Json details = Json::object();
    int total = 0;
    auto add = [&](const char* key, Json value) {
        total += value["points"].get<int>();
        details[key] = std::move(value);
    };

    Json word_count = words >= 1500   ? element(true, 20)
                      : words >= 1200 ? element(false, 10)
                      : words >= 800  ? element(false, 5)
                                      : element(false, 0);
    word_count["count"] = words;
    word_count["min"] = 1500;
    add("word_count", std::move(word_count));

    add("has_excerpt", present(input.excerpt) ? element(true, 10) : element(false, 0));

    Json faq = input.faq_count >= 2   ? element(true, 15)
               : input.faq_count == 1 ? element(false, 7)
                                      : element(false, 0);
    faq["count"] = input.faq_count;
    faq["min"] = 2;
    add("faq_items", std::move(faq));

    Json headings = h2 >= 2 ? element(true, 15) : h2 == 1 ? element(false, 8) : element(false, 0);
    headings["count"] = h2;
    add("h2_headings", std::move(headings));

    add("has_focus_keyword", present(input.focus_keyword) ? element(true, 10) : element(false, 0));

    const bool title = present(input.meta_title);
    const bool description = present(input.meta_description);
    Json meta;
    if (title && description) {
        meta = element(true, 10);
    } else if (title || description) {
        meta = element(false, 5);
        meta["note"] = "Only one of meta title/description present";
    } else {
        meta = element(false, 0);
    }
    add("has_meta", std::move(meta));

    const bool has_intro = characters > 100;
    const bool has_body = h2 >= 2;
    Json structure = has_intro && has_body && has_conclusion ? element(true, 10)
                     : has_intro && has_body                 ? element(false, 5)
                                                             : element(false, 0);
    structure["has_intro"] = has_intro;
    structure["has_body"] = has_body;
    structure["has_conclusion"] = has_conclusion;
    add("structure", std::move(structure));

    add("in_cluster", input.has_cluster ? element(true, 10) : element(false, 0));

    return {"content_completeness", static_cast<double>(std::max(total, 70)), true,
            std::move(details)};
}

} // namespace qv
