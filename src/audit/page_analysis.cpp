/*
 * Turns the HTML of one page into a `RoastPage`. The text is made valid UTF-8 once, then a row of
 * small readers scan that same view, each filling its own fields: title, meta and link tags,
 * headings, images, anchors, structured data and script counts. The word count comes last because
 * it subtracts the title and description read earlier. Two helpers then judge a finished page: one
 * derives its topic text, the other whether it may be indexed, and both rely on forms the readers
 * store, such as the "[logo]" prefix and lower-case robots values.
 */
#include "audit/page_analysis.h"

#include "audit/analysis_detail.h"
#include "audit/url_rules.h"
#include "onboarding/page_text.h"
#include "platform/ascii.h"
#include "platform/html_tags.h"
#include "platform/json.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "platform/url.h"
#include "platform/utf8.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qv {

namespace audit_detail {

std::vector<std::string> split_words(std::string_view text) {
    std::string storage;
    // `storage` is declared outside this block because `text` may view it until the loop ends; the
    // words are copied out, so the result depends on neither.
    if (!is_valid_utf8(text)) {
        storage = valid_utf8(text);
        text = storage;
    }
    std::vector<std::string> words;
    for_each_word(text, [&](std::string_view word) {
        words.emplace_back(word);
        return true;
    });
    return words;
}

} // namespace audit_detail

namespace {

using audit_detail::split_words;

constexpr uint64_t k_excerpt_words = 400;

// The text made valid UTF-8, as every step of the analysis reads it; a valid text is not copied.
std::string_view valid_text(std::string_view text, std::string& storage) {
    // The view returned points into the argument or into `storage`, so both must outlive it.
    if (is_valid_utf8(text)) return text;
    storage = valid_utf8(text);
    return storage;
}

// Tags go before entities are decoded, and the words are then joined by single spaces, so line
// breaks and decoded "&nbsp;" leave no runs or outer blanks. Text without words gives an empty
// string, which callers use as the test for "nothing visible".
std::string clean_text(std::string_view text) {
    std::string storage;
    std::string out = tags_as_spaces(valid_text(text, storage), true);
    // In this order, each on the result of the one before: "&amp;quot;" ends as a double quote.
    out = replace_all(std::move(out), "&nbsp;", " ");
    out = replace_all(std::move(out), "&amp;", "&");
    out = replace_all(std::move(out), "&quot;", "\"");
    out = replace_all(std::move(out), "&#39;", "'");
    out = replace_all(std::move(out), "&#8217;", "'");
    out = replace_all(std::move(out), "&rsquo;", "'");
    std::string joined;
    audit_detail::for_each_word(out, [&](std::string_view word) {
        if (!joined.empty()) joined += ' ';
        joined += word;
        return true;
    });
    return joined;
}

// Makes a missing attribute and an empty one look the same; callers that must tell them apart use
// `tag_attribute` directly.
std::string attribute_or_empty(std::string_view tag, std::string_view name) {
    return tag_attribute(tag, name).value_or("");
}

std::string lower_attribute(std::string_view tag, std::string_view name) {
    return to_lower(attribute_or_empty(tag, name));
}

// The text before the first "</head>" in any letter case; empty when the page has none.
std::string_view head_section(std::string_view html) {
    constexpr std::string_view closing = "</head>";
    // Near the end of the text `substr` returns fewer bytes than asked, so the comparison simply
    // fails there.
    for (size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
        if (equals_ignoring_ascii_case(html.substr(at, closing.size()), closing))
            return html.substr(0, at);
    }
    return {};
}

// "@type" may be one string or a list: ["Article", "NewsArticle"] adds two entries, in that order.
// Values that are not strings add nothing, nor do items that are not objects.
void append_item_types(const Json& item, std::vector<std::string>& types) {
    if (!item.is_object()) return;
    const Json& type = json_member(item, "@type");
    if (type.is_string()) {
        types.push_back(type.get<std::string>());
    } else if (type.is_array()) {
        for (const Json& element : type)
            if (element.is_string()) types.push_back(element.get<std::string>());
    }
}

// A "@graph" list takes precedence, so a "@type" beside it at the top level is not read. Otherwise
// a list is read item by item and anything else as a single item; lists inside lists are not
// followed.
void append_block_types(const Json& block, std::vector<std::string>& types) {
    const Json& graph = json_member(block, "@graph");
    if (graph.is_array()) {
        for (const Json& item : graph) append_item_types(item, types);
    } else if (block.is_array()) {
        for (const Json& item : block) append_item_types(item, types);
    } else {
        append_item_types(block, types);
    }
}

// Expects a path already in lower case and without its query, since the endings are compared
// exactly at the end of the string.
bool is_asset_or_utility_path(const std::string& lower_path) {
    static constexpr std::array<std::string_view, 11> endings = {
        ".jpg", ".jpeg", ".png", ".gif", ".webp", ".svg", ".pdf", ".zip", ".css", ".js", ".xml"};
    for (std::string_view ending : endings)
        if (lower_path.ends_with(ending)) return true;
    return lower_path.find("wp-admin") != std::string::npos ||
           lower_path.find("/feed") != std::string::npos;
}

// Calls `on_tag` with the text of every opening tag of one of `names`, left to right.
template <typename OnTag>
void for_each_tag(std::string_view html, std::initializer_list<std::string_view> names,
                  OnTag&& on_tag) {
    for (auto tag = find_tag(html, 0, names); tag; tag = find_tag(html, tag->end, names))
        on_tag(tag->of(html));
}

// Robots values of several tags are gathered in one string, each after a space so that neighbours
// do not run together. They are kept in lower case because `is_indexable` searches them as they
// stand. For the description the last tag wins, even when its content is empty.
void read_meta_tags(std::string_view html, RoastPage& page) {
    for_each_tag(html, {"meta"}, [&](std::string_view tag) {
        const std::string name = lower_attribute(tag, "name");
        const std::string property = lower_attribute(tag, "property");
        if (name == "robots" || name == "googlebot") {
            page.meta_robots += ' ';
            page.meta_robots += lower_attribute(tag, "content");
        } else if (name == "viewport") {
            page.has_viewport = true;
        } else if (name == "description") {
            page.meta_description = clean_text(attribute_or_empty(tag, "content"));
        }
        // Tested apart from the chain above, since one tag can carry both a name and a property.
        if (property == "og:title" || property == "og:image") page.has_og = true;
    });
}

void read_link_tags(std::string_view html, RoastPage& page) {
    for_each_tag(html, {"link"}, [&](std::string_view tag) {
        // "rel" holds a list of words, so "canonical" is found beside others, as in "alternate
        // canonical". When several tags carry it, the last one wins.
        for (const std::string& token : split_words(lower_attribute(tag, "rel"))) {
            if (token == "canonical") {
                page.canonical = attribute_or_empty(tag, "href");
                break;
            }
        }
        if (tag_attribute(tag, "hreflang")) ++page.hreflang_links;
    });
}

// Flags a skipped level only on the way down: h2 then h4 sets `heading_skip`, h4 then h2 does not.
// The first heading has nothing before it, so starting at h3 is no skip.
void read_headings(std::string_view html, RoastPage& page) {
    std::optional<int> previous_level;
    for (auto heading = find_heading(html, 0); heading;
         heading = find_heading(html, heading->whole.end)) {
        // In "<h2" the level digit stands two bytes after the "<".
        const int level = html[heading->whole.begin + 2] - '0';
        const std::string_view content = heading->content.of(html);
        std::string text = clean_text(content);
        if (text.empty() && level == 1) {
            // A heading that holds only an image, usually the site's logo.
            if (auto image = find_tag(content, 0, {"img"})) {
                // `audit_text_field` looks for this prefix and falls back to the title, so the two
                // must change together.
                if (auto alt = tag_attribute(image->of(content), "alt")) text = "[logo] " + *alt;
            }
        }
        // An empty heading leaves `previous_level` alone: h1, empty h2, h3 counts as a skip.
        if (text.empty()) continue;
        if (level == 1) page.h1.push_back(text);
        if (level == 2) page.h2.push_back(text);
        if (previous_level && level > *previous_level + 1) page.heading_skip = true;
        previous_level = level;
    }
}

void read_images(std::string_view html, RoastPage& page) {
    for_each_tag(html, {"img"}, [&](std::string_view tag) {
        ++page.images;
        // Attribute values arrive trimmed, so an "alt" of blanks counts like a missing one.
        if (attribute_or_empty(tag, "alt").empty()) ++page.images_no_alt;
    });
}

// Sorts each link by host. External links are counted at every occurrence; internal ones are kept
// once each, in document order, as compare forms, the keys by which the link graph finds pages.
void read_anchors(std::string_view html, std::string_view page_url, std::string_view site_host,
                  RoastPage& page) {
    const std::optional<Url> base = parse_url(page_url);
    std::unordered_set<std::string> seen;
    for_each_tag(html, {"a"}, [&](std::string_view tag) {
        auto attribute = tag_attribute(tag, "href");
        if (!attribute) return;
        const std::string href = trim(*attribute);
        if (href.empty() || href.starts_with("#") || href.starts_with("mailto:") ||
            href.starts_with("tel:") || href.starts_with("javascript:"))
            return;
        // Without a parsed page address there is nothing to resolve against, so no link is
        // recorded, not even an absolute one.
        if (!base) return;
        std::optional<Url> target = parse_url(href, &*base);
        if (!target) return;
        if (target->scheme() != "http" && target->scheme() != "https") return;
        if (audit_detail::host_of(*target) != site_host) {
            ++page.external_links;
            return;
        }
        // Comes after the host check, so a PDF on another host still counts as an external link,
        // while one on this site is left out.
        if (is_asset_or_utility_path(to_lower(target->pathname()))) return;
        std::string form = audit_detail::compare_form(std::move(*target));
        if (seen.insert(form).second) page.internal_links.push_back(std::move(form));
    });
}

void read_structured_data(std::string_view html, RoastPage& page) {
    for (auto script = find_json_ld(html, 0); script;
         script = find_json_ld(html, script->whole.end)) {
        auto block = parse_json(trim(script->content.of(html)));
        // A block that is not valid JSON is passed over and the later ones are still read.
        if (!block.ok()) continue;
        append_block_types(block.value(), page.schema_types);
    }
}

void count_mixed_content(std::string_view html, std::string_view page_url, RoastPage& page) {
    if (!page_url.starts_with("https://")) return;
    for_each_tag(html, {"img", "script", "link", "iframe"}, [&](std::string_view tag) {
        auto source = tag_attribute(tag, "src");
        // "href" is consulted only when the tag has no "src".
        if (!source) source = tag_attribute(tag, "href");
        if (source && source->starts_with("http://")) ++page.mixed_content;
    });
}

// Counts external classic scripts in the head that hold up parsing. A page without "</head>"
// yields an empty section and so a count of zero.
void count_blocking_scripts(std::string_view html, RoastPage& page) {
    // async or defer after white space or a quote, as a whole word
    static const Regex async_or_defer =
        Regex::built_in("(?i)[\\s\\x22\\x27](?:async|defer)(?:\\W|$)");
    for_each_tag(head_section(html), {"script"}, [&](std::string_view tag) {
        if (!tag_attribute(tag, "src")) return;
        if (async_or_defer.is_match(tag)) return;
        // Browsers defer module scripts by default, so they do not block.
        if (tag_attribute(tag, "type") == "module") return;
        ++page.blocking_scripts;
    });
}

} // namespace

// Returns a copy, because the value found may lie in the local `storage`.
std::optional<std::string> tag_attribute(std::string_view tag, std::string_view name) {
    std::string storage;
    auto value = tag_attribute_value(valid_text(tag, storage), name);
    if (!value) return std::nullopt;
    return trim(*value);
}

std::string clean_html_text(std::string_view text) {
    return clean_text(text);
}

RoastPage analyse_page_html(std::string_view raw_html, std::string_view page_url,
                            std::string_view site_host) {
    RoastPage page;
    page.url = std::string(page_url);
    std::string storage;
    const std::string_view html = valid_text(raw_html, storage);

    if (auto title = find_element(html, 0, "title"))
        page.title = clean_text(title->content.of(html));
    read_meta_tags(html, page);
    read_link_tags(html, page);
    read_headings(html, page);
    read_images(html, page);
    read_anchors(html, page_url, site_host, page);
    read_structured_data(html, page);
    if (auto tag = find_tag(html, 0, {"html"}))
        page.lang = attribute_or_empty(tag->of(html), "lang");
    count_mixed_content(html, page_url, page);
    count_blocking_scripts(html, page);

    // The visible text holds the title once more and the description line beside the body;
    // the count leaves out one copy of each.
    const std::string visible = visible_page_text(ValidUtf8{html});
    // The excerpt is put together in a buffer of the thread's and kept at its own size: a string
    // grown word by word holds up to twice its length, and the crawl keeps every page's excerpt.
    thread_local std::string excerpt;
    // The buffer still holds the previous page's excerpt of this thread.
    excerpt.clear();
    uint64_t words = 0;
    audit_detail::for_each_word(visible, [&](std::string_view word) {
        if (words < k_excerpt_words) {
            if (words > 0) excerpt += ' ';
            excerpt += word;
        }
        // Counting goes on past the excerpt's limit, as the total is needed below.
        ++words;
        return true;
    });
    page.text_excerpt = excerpt;
    const uint64_t own = word_count(page.title) + word_count(page.meta_description);
    // The values are unsigned, so the guard prevents wrapping: 520 visible words less 26 of its
    // own give 494, while 10 less 12 give 0.
    page.word_count = words > own ? words - own : 0;
    return page;
}

// Cuts at the earliest bar, en dash or em dash: "Blue Shoes | Shop" becomes "Blue Shoes". Plain
// hyphens do not cut. The result is empty when there is no text before the mark.
std::string audit_text_field(const RoastPage& page) {
    std::string text =
        page.h1.empty() || page.h1.front().starts_with("[logo]") ? page.title : page.h1.front();
    size_t cut = std::string::npos;
    // `npos` is the largest value, so a mark that is absent never wins the minimum.
    for (std::string_view mark : {"|", "\u2013", "\u2014"}) cut = std::min(cut, text.find(mark));
    if (cut != std::string::npos) text.resize(cut);
    return trim(text);
}

// The header value is lowered here, unlike the meta value, which was lowered when read.
bool is_indexable(const RoastPage& page) {
    return page.status == 200 && page.meta_robots.find("noindex") == std::string::npos &&
           to_lower(page.x_robots_tag).find("noindex") == std::string::npos;
}

} // namespace qv
