#include "audit/page_analysis.h"

#include "audit/analysis_detail.h"
#include "audit/url_rules.h"
#include "onboarding/page_text.h"
#include "platform/ascii.h"
#include "platform/json.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "platform/url.h"
#include "platform/utf8.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <unicode/utf8.h>

namespace qv {

// Every expression runs on RE2, in time linear in the page. A word boundary after a tag name
// would send a pattern to the backtracking engine, so "<meta\b[^>]*>" is written as the same
// language without one: the name followed by ">" or by a character that is no word character.
struct RoastPatterns::Compiled {
    Regex title = Regex::built_in("(?is)<title[^>]*>(.*?)</title>");
    Regex heading = Regex::built_in("(?is)<h([1-6])[^>]*>(.*?)</h[1-6]>");
    Regex meta = Regex::built_in("(?is)<meta(?:[^\\w>][^>]*)?>");
    Regex link = Regex::built_in("(?is)<link(?:[^\\w>][^>]*)?>");
    Regex image = Regex::built_in("(?is)<img(?:[^\\w>][^>]*)?>");
    Regex anchor = Regex::built_in("(?is)<a(?:[^\\w>][^>]*)?>");
    Regex script = Regex::built_in("(?is)<script(?:[^\\w>][^>]*)?>");
    Regex html = Regex::built_in("(?is)<html(?:[^\\w>][^>]*)?>");
    Regex resource = Regex::built_in("(?is)<(?:img|script|link|iframe)(?:[^\\w>][^>]*)?>");
    Regex json_ld = Regex::built_in(
        "(?is)<script[^>]*type\\s*=\\s*[\"']?application/ld\\+json[\"']?[^>]*>(.*?)</script>");
    Regex any_tag = Regex::built_in("(?s)<[^>]*>");
    // async or defer after white space or a quote, as a whole word
    Regex async_or_defer = Regex::built_in("(?i)[\\s\\x22\\x27](?:async|defer)(?:\\W|$)");
};

RoastPatterns::RoastPatterns(std::unique_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}
RoastPatterns::RoastPatterns(RoastPatterns&&) noexcept = default;
RoastPatterns& RoastPatterns::operator=(RoastPatterns&&) noexcept = default;
RoastPatterns::~RoastPatterns() = default;

RoastPatterns compile_roast_patterns() {
    return RoastPatterns(std::make_unique<RoastPatterns::Compiled>());
}

namespace audit_detail {

std::vector<std::string> split_words(std::string_view text) {
    std::string storage;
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

// The attribute expression of one name, compiled once per thread; none when it did not compile.
const std::optional<Regex>& attribute_pattern(std::string_view name) {
    thread_local std::unordered_map<std::string, std::optional<Regex>> cache;
    auto found = cache.find(std::string(name));
    if (found != cache.end()) return found->second;
    std::string pattern = "(?is)(?:^|[\\s\"'/])";
    pattern += name;
    pattern += "\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>\"']+))";
    auto compiled = Regex::compile(pattern);
    std::optional<Regex> entry;
    if (compiled.ok()) entry = std::move(compiled).value();
    return cache.emplace(std::string(name), std::move(entry)).first->second;
}

// True when an ASCII tag text does not hold the name (plain lower-case letters, digits and
// "-_:") in any letter case, so the attribute expression cannot match; most lookups of an absent
// attribute end here. Text with other bytes goes to the expression, whose case folding also maps a
// few non-ASCII letters (the Kelvin sign, the long s) to ASCII ones.
bool cannot_hold(std::string_view tag, std::string_view name) {
    for (unsigned char c : name) {
        const bool literal =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':';
        if (!literal) return false; // the expression decides
    }
    for (unsigned char c : tag)
        if (c >= 0x80) return false;
    if (name.empty() || tag.size() < name.size()) return !name.empty();
    for (size_t at = 0; at + name.size() <= tag.size(); ++at) {
        size_t i = 0;
        while (i < name.size() && ascii_lower(tag[at + i]) == name[i]) ++i;
        if (i == name.size()) return false;
    }
    return true;
}

std::string clean_text(std::string_view text, const Regex& any_tag) {
    std::string out = any_tag.replace_all(text, " ");
    // In this order, each on the result of the one before: "&amp;quot;" ends as a double quote.
    out = replace_all(std::move(out), "&nbsp;", " ");
    out = replace_all(std::move(out), "&amp;", "&");
    out = replace_all(std::move(out), "&quot;", "\"");
    out = replace_all(std::move(out), "&#39;", "'");
    out = replace_all(std::move(out), "&#8217;", "'");
    out = replace_all(std::move(out), "&rsquo;", "'");
    // The replacement above has made the text valid UTF-8.
    std::string joined;
    audit_detail::for_each_word(out, [&](std::string_view word) {
        if (!joined.empty()) joined += ' ';
        joined += word;
        return true;
    });
    return joined;
}

std::string attribute_or_empty(std::string_view tag, std::string_view name) {
    return tag_attribute(tag, name).value_or("");
}

std::string lower_attribute(std::string_view tag, std::string_view name) {
    return to_lower(attribute_or_empty(tag, name));
}

// The text before the first "</head>" in any letter case; empty when the page has none.
std::string_view head_section(std::string_view html) {
    constexpr std::string_view closing = "</head>";
    for (size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
        if (equals_ignoring_ascii_case(html.substr(at, closing.size()), closing))
            return html.substr(0, at);
    }
    return {};
}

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

bool is_asset_or_utility_path(const std::string& lower_path) {
    static constexpr std::array<std::string_view, 11> endings = {
        ".jpg", ".jpeg", ".png", ".gif", ".webp", ".svg", ".pdf", ".zip", ".css", ".js", ".xml"};
    for (std::string_view ending : endings)
        if (lower_path.ends_with(ending)) return true;
    return lower_path.find("wp-admin") != std::string::npos ||
           lower_path.find("/feed") != std::string::npos;
}

void read_meta_tags(std::string_view html, const RoastPatterns::Compiled& p, RoastPage& page) {
    for (const Match& match : p.meta.find_all(html)) {
        const std::string& tag = match.text();
        const std::string name = lower_attribute(tag, "name");
        const std::string property = lower_attribute(tag, "property");
        if (name == "robots" || name == "googlebot") {
            page.meta_robots += ' ';
            page.meta_robots += lower_attribute(tag, "content");
        } else if (name == "viewport") {
            page.has_viewport = true;
        } else if (name == "description") {
            page.meta_description = clean_text(attribute_or_empty(tag, "content"), p.any_tag);
        }
        if (property == "og:title" || property == "og:image") page.has_og = true;
    }
}

void read_link_tags(std::string_view html, const RoastPatterns::Compiled& p, RoastPage& page) {
    for (const Match& match : p.link.find_all(html)) {
        const std::string& tag = match.text();
        for (const std::string& token : split_words(lower_attribute(tag, "rel"))) {
            if (token == "canonical") {
                page.canonical = attribute_or_empty(tag, "href");
                break;
            }
        }
        if (tag_attribute(tag, "hreflang")) ++page.hreflang_links;
    }
}

void read_headings(std::string_view html, const RoastPatterns::Compiled& p, RoastPage& page) {
    std::optional<int> previous_level;
    for (const Match& match : p.heading.find_all(html)) {
        const int level = match.group(1)->text[0] - '0';
        const std::string& content = match.group(2)->text;
        std::string text = clean_text(content, p.any_tag);
        if (text.empty() && level == 1) {
            // A heading that holds only an image, usually the site's logo.
            if (auto image = p.image.find(content)) {
                if (auto alt = tag_attribute(image->text(), "alt")) text = "[logo] " + *alt;
            }
        }
        if (text.empty()) continue;
        if (level == 1) page.h1.push_back(text);
        if (level == 2) page.h2.push_back(text);
        if (previous_level && level > *previous_level + 1) page.heading_skip = true;
        previous_level = level;
    }
}

void read_images(std::string_view html, const RoastPatterns::Compiled& p, RoastPage& page) {
    for (const Match& match : p.image.find_all(html)) {
        ++page.images;
        if (attribute_or_empty(match.text(), "alt").empty()) ++page.images_no_alt;
    }
}

void read_anchors(std::string_view html, std::string_view page_url, std::string_view site_host,
                  const RoastPatterns::Compiled& p, RoastPage& page) {
    const std::optional<Url> base = parse_url(page_url);
    std::unordered_set<std::string> seen;
    for (const Match& match : p.anchor.find_all(html)) {
        auto attribute = tag_attribute(match.text(), "href");
        if (!attribute) continue;
        const std::string href = trim(*attribute);
        if (href.empty() || href.starts_with("#") || href.starts_with("mailto:") ||
            href.starts_with("tel:") || href.starts_with("javascript:"))
            continue;
        if (!base) continue;
        std::optional<Url> target = parse_url(href, &*base);
        if (!target) continue;
        if (target->scheme() != "http" && target->scheme() != "https") continue;
        if (audit_detail::host_of(*target) != site_host) {
            ++page.external_links;
            continue;
        }
        if (is_asset_or_utility_path(to_lower(target->pathname()))) continue;
        std::string form = audit_detail::compare_form(std::move(*target));
        if (seen.insert(form).second) page.internal_links.push_back(std::move(form));
    }
}

void read_structured_data(std::string_view html, const RoastPatterns::Compiled& p,
                          RoastPage& page) {
    for (const Match& match : p.json_ld.find_all(html)) {
        auto block = parse_json(trim(match.group(1)->text));
        if (!block.ok()) continue;
        append_block_types(block.value(), page.schema_types);
    }
}

void count_mixed_content(std::string_view html, std::string_view page_url,
                         const RoastPatterns::Compiled& p, RoastPage& page) {
    if (!page_url.starts_with("https://")) return;
    for (const Match& match : p.resource.find_all(html)) {
        auto source = tag_attribute(match.text(), "src");
        if (!source) source = tag_attribute(match.text(), "href");
        if (source && source->starts_with("http://")) ++page.mixed_content;
    }
}

void count_blocking_scripts(std::string_view html, const RoastPatterns::Compiled& p,
                            RoastPage& page) {
    for (const Match& match : p.script.find_all(head_section(html))) {
        const std::string& tag = match.text();
        if (!tag_attribute(tag, "src")) continue;
        if (p.async_or_defer.is_match(tag)) continue;
        if (tag_attribute(tag, "type") == "module") continue;
        ++page.blocking_scripts;
    }
}

} // namespace

std::optional<std::string> tag_attribute(std::string_view tag, std::string_view name) {
    if (cannot_hold(tag, name)) return std::nullopt;
    const std::optional<Regex>& pattern = attribute_pattern(name);
    if (!pattern) return std::nullopt;
    auto match = pattern->find(tag);
    if (!match) return std::nullopt;
    for (size_t group = 1; group <= 3; ++group)
        if (match->group(group)) return trim(match->group(group)->text);
    return std::nullopt;
}

std::string clean_html_text(std::string_view text, const RoastPatterns& patterns) {
    return clean_text(text, patterns.compiled().any_tag);
}

RoastPage analyse_page_html(std::string_view html, std::string_view page_url,
                            std::string_view site_host, const RoastPatterns& patterns) {
    const RoastPatterns::Compiled& p = patterns.compiled();
    RoastPage page;
    page.url = std::string(page_url);

    if (auto title = p.title.find(html)) page.title = clean_text(title->group(1)->text, p.any_tag);
    read_meta_tags(html, p, page);
    // An ASCII page without a tag's opening is not searched for that tag (it would find none).
    const bool ascii = is_ascii(html);
    auto may_hold = [&](std::string_view name) {
        return !ascii || holds_tag_opening_ignoring_ascii_case(html, name);
    };
    if (may_hold("link")) read_link_tags(html, p, page);
    read_headings(html, p, page);
    if (may_hold("img")) read_images(html, p, page);
    read_anchors(html, page_url, site_host, p, page);
    const bool scripts = may_hold("script");
    if (scripts) read_structured_data(html, p, page);
    if (auto tag = p.html.find(html)) page.lang = attribute_or_empty(tag->text(), "lang");
    if (scripts || may_hold("img") || may_hold("link") || may_hold("iframe"))
        count_mixed_content(html, page_url, p, page);
    if (scripts) count_blocking_scripts(html, p, page);

    // The visible text holds the title once more and the description line beside the body;
    // the count leaves out one copy of each.
    std::string visible = visible_page_text(html);
    if (!is_valid_utf8(visible)) visible = valid_utf8(visible);
    // The excerpt is put together in a buffer of the thread's and kept at its own size: a string
    // grown word by word holds up to twice its length, and the crawl keeps every page's excerpt.
    thread_local std::string excerpt;
    excerpt.clear();
    uint64_t words = 0;
    audit_detail::for_each_word(visible, [&](std::string_view word) {
        if (words < k_excerpt_words) {
            if (words > 0) excerpt += ' ';
            excerpt += word;
        }
        ++words;
        return true;
    });
    page.text_excerpt = excerpt;
    const uint64_t own = word_count(page.title) + word_count(page.meta_description);
    page.word_count = words > own ? words - own : 0;
    return page;
}

std::string audit_text_field(const RoastPage& page) {
    std::string text =
        page.h1.empty() || page.h1.front().starts_with("[logo]") ? page.title : page.h1.front();
    size_t cut = std::string::npos;
    for (std::string_view mark : {"|", "\u2013", "\u2014"}) cut = std::min(cut, text.find(mark));
    if (cut != std::string::npos) text.resize(cut);
    return trim(text);
}

bool is_indexable(const RoastPage& page) {
    return page.status == 200 && page.meta_robots.find("noindex") == std::string::npos &&
           to_lower(page.x_robots_tag).find("noindex") == std::string::npos;
}

} // namespace qv
