/*
 * Turns a loosely shaped JSON value into an ImagePlan and offers the HTML functions that place
 * pictures. Reading goes through two helpers, one yielding a single text and one yielding a list,
 * so wrong types end as empty fields instead of errors. Placement works with byte offsets behind
 * closing H2 tags: one function finds them, another spreads pictures over them, and the insertion
 * functions splice in the figure markup. These functions share no changing state; their regexes
 * are built once, on first use.
 */
#include "images/image_plan.h"

#include <algorithm>
#include <array>

#include "platform/ascii.h"
#include "platform/http.h"
#include "platform/regex.h"
#include "platform/text.h"

namespace qv {

namespace {

// One list item as text. An object gives its "prompt", and "caption" is looked up only when there
// is no "prompt" member. Anything else becomes an empty text, so the item still holds its place.
std::string element_text(const Json& element) {
    if (element.is_string()) return trim(element.get<std::string>());
    if (element.is_object()) {
        const Json* picked = json_find(element, "prompt");
        if (!picked) picked = json_find(element, "caption");
        if (picked && picked->is_string()) return trim(picked->get<std::string>());
    }
    return {};
}

} // namespace

std::string plan_text(const Json* value) {
    if (!value) return {};
    if (value->is_string()) return trim(value->get<std::string>());
    if (value->is_array()) {
        // The first text item decides, even when trimming leaves it empty; items of other types
        // before it are passed over.
        for (const Json& element : *value)
            if (element.is_string()) return trim(element.get<std::string>());
    }
    return {};
}

std::vector<std::string> plan_list(const Json* value) {
    std::vector<std::string> out;
    if (!value) return out;
    if (value->is_string()) {
        std::string text = trim(value->get<std::string>());
        if (!text.empty()) out.push_back(std::move(text));
    } else if (value->is_array()) {
        // Pushes a result for every element, even an empty one. Dropping an unusable prompt at
        // index 1 would move prompt 2 onto caption 1.
        for (const Json& element : *value) out.push_back(element_text(element));
    }
    return out;
}

ImagePlan read_image_plan(const Json& value) {
    ImagePlan plan;
    if (value.is_string()) {
        plan.query = trim(value.get<std::string>());
    } else if (value.is_array()) {
        // A bare list is read by position: ["red tulips", "spring garden"] gives the query and
        // then the fallback query. Prompts and category stay empty.
        const auto items = plan_list(&value);
        if (!items.empty()) plan.query = items[0];
        if (items.size() > 1) plan.fallback_query = items[1];
    } else if (value.is_object()) {
        plan.query = plan_text(json_find(value, "pixabay_query"));
        if (plan.query.empty()) {
            // Tried in this order until one member holds a non-empty text. Its next non-empty text
            // becomes the fallback query, so {"queries": ["", "tulips", "garden"]} gives "tulips"
            // and "garden". Later names are then not read.
            for (const char* name : {"query", "search_terms", "queries", "primary_query"}) {
                const auto items = plan_list(json_find(value, name));
                auto first = std::find_if(items.begin(), items.end(),
                                          [](const std::string& s) { return !s.empty(); });
                if (first == items.end()) continue;
                plan.query = *first;
                auto next = std::find_if(first + 1, items.end(),
                                         [](const std::string& s) { return !s.empty(); });
                if (next != items.end()) plan.fallback_query = *next;
                break;
            }
        }
        std::string fallback = plan_text(json_find(value, "pixabay_fallback_query"));
        // An explicit fallback replaces one taken from the loop above, but an empty one must not
        // wipe it out.
        if (!fallback.empty()) plan.fallback_query = std::move(fallback);
        plan.category = plan_text(json_find(value, "pixabay_category"));
        if (plan.category.empty()) plan.category = plan_text(json_find(value, "category"));
        plan.featured_prompt = plan_text(json_find(value, "featured_prompt"));
        if (plan.featured_prompt.empty())
            plan.featured_prompt = plan_text(json_find(value, "prompt"));
        plan.body_prompts = plan_list(json_find(value, "body_prompts"));
        plan.body_captions = plan_list(json_find(value, "body_captions"));
    }
    return plan;
}

std::string figure_html(std::string_view source, std::string_view alt, std::string_view caption) {
    std::string out = "\n<figure class=\"article-image\"><img src=\"" + escape_html(source) +
                      "\" alt=\"" + escape_html(alt) + "\" loading=\"lazy\" />";
    // An empty caption leaves out the figcaption element altogether.
    if (!caption.empty()) out += "<figcaption>" + escape_html(caption) + "</figcaption>";
    return out + "</figure>\n";
}

size_t count_img_tags(std::string_view html) {
    static const Regex img = Regex::built_in("(?i)<img\\b");
    return img.find_all(html).size();
}

std::vector<size_t> h2_sections(std::string_view html, bool skip_closing) {
    static const Regex h2 = Regex::built_in("(?is)<h2[^>]*>(.*?)</h2>");
    static constexpr std::array<std::string_view, 5> k_closing = {
        "faq", "veelgestelde", "conclusie", "conclusion", "samenvatting"};
    std::vector<size_t> out;
    for (const Match& m : h2.find_all(html)) {
        if (skip_closing) {
            // Lower-cased because the closing words are compared as lower-case parts of the
            // heading, so "Conclusion and tips" is skipped too.
            const std::string body = ascii_lower(m.group(1) ? m.group(1)->text : "");
            if (std::any_of(k_closing.begin(), k_closing.end(), [&body](std::string_view word) {
                    return body.find(word) != std::string::npos;
                }))
                continue;
        }
        out.push_back(m.end());
    }
    return out;
}

std::vector<std::pair<size_t, size_t>> pick_sections(std::string_view html, size_t pictures) {
    const std::vector<size_t> sections = h2_sections(html, true);
    std::vector<std::pair<size_t, size_t>> out;
    if (pictures == 0 || sections.empty()) return out;
    // The step is at least 2, so neighbouring sections never both get a picture and the first
    // eligible one gets none. Seven sections and three pictures give step 2 and indexes 1, 3 and
    // 5. Three sections and three pictures place only one, at index 1, and a single section places
    // none.
    const size_t step = std::max<size_t>(sections.size() / pictures, 2);
    for (size_t index = step - 1, picture = 0; index < sections.size() && picture < pictures;
         index += step, ++picture)
        out.emplace_back(sections[index], picture);
    return out;
}

std::string insert_at(std::string_view text, size_t offset, std::string_view insert) {
    // Clamped because substr throws when its start lies beyond the end; a too large offset
    // therefore appends.
    offset = std::min(offset, text.size());
    std::string out(text.substr(0, offset));
    out += insert;
    out += text.substr(offset);
    return out;
}

std::string insert_after_paragraph(std::string_view html, size_t section, std::string_view source,
                                   std::string_view alt, std::string_view caption) {
    const std::string figure = figure_html(source, alt, caption);
    // Counts FAQ and closing headings as well, so `section` is not an index into the list
    // pick_sections works from. With three headings, section 5 is clamped to index 2.
    const std::vector<size_t> offsets = h2_sections(html, false);
    if (!offsets.empty())
        return insert_at(html, offsets[std::min(section, offsets.size() - 1)], figure);
    static const Regex paragraph_end = Regex::built_in("(?i)</p>");
    if (auto m = paragraph_end.find(html)) return insert_at(html, m->end(), figure);
    return std::string(html) + figure;
}

// The last text is returned unchecked, so the result is empty when all three are.
std::string first_non_empty(const std::string& a, const std::string& b, const std::string& c) {
    if (!a.empty()) return a;
    if (!b.empty()) return b;
    return c;
}

ArticleImage image_record(std::string source, std::string alt, std::string caption) {
    ArticleImage image{std::move(alt), std::move(caption), std::nullopt, std::nullopt};
    // Each source lands in exactly one of the two optionals, which ArticleImage::source() relies
    // on when it dereferences url. Even an empty source is stored, as url.
    if (source.size() >= 5 && source.starts_with("data:"))
        image.data_uri = std::move(source);
    else
        image.url = std::move(source);
    return image;
}

std::string url_encode_query(std::string_view text) {
    return url_encode_component(text);
}

std::optional<std::string> pixabay_hit_url(const Json& hit) {
    if (!hit.is_object()) return std::nullopt;
    // A member that is missing, empty or not a text moves on to the next name.
    for (const char* name : {"largeImageURL", "webformatURL"}) {
        const Json* value = json_find(hit, name);
        if (value && value->is_string() && !value->get<std::string>().empty())
            return value->get<std::string>();
    }
    return std::nullopt;
}

} // namespace qv
