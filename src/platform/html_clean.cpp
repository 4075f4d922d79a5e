#include "platform/html_clean.h"

#include <gumbo.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ascii.h"
#include "platform/utf8.h"

namespace qv {

namespace {

enum class Action { Keep, Unwrap, Drop };

// What an address attribute may point at.
enum class Address { None, Link, Image, Cite, Schema };

struct AttributeRule {
    std::string_view name;
    Address address = Address::None;
};

constexpr AttributeRule k_everywhere[] = {{"class"}, {"title"}};
constexpr AttributeRule k_microdata[] = {
    {"itemscope"}, {"itemtype", Address::Schema}, {"itemprop"}};

Action action_for(const GumboNode& node) {
    const GumboElement& element = node.v.element;
    if (element.tag_namespace != GUMBO_NAMESPACE_HTML) return Action::Drop;
    switch (element.tag) {
    case GUMBO_TAG_A:
    case GUMBO_TAG_ABBR:
    case GUMBO_TAG_B:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_CITE:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DEL:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DFN:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_I:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INS:
    case GUMBO_TAG_KBD:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_MARK:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_Q:
    case GUMBO_TAG_S:
    case GUMBO_TAG_SAMP:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_SUB:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_SUP:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TIME:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_U:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_VAR:
        return Action::Keep;
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_CANVAS:
    case GUMBO_TAG_DATALIST:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_ISINDEX:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_MATH:
    case GUMBO_TAG_META:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_OPTGROUP:
    case GUMBO_TAG_OPTION:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_XMP:
        return Action::Drop;
    default:
        return Action::Unwrap;
    }
}

// The attributes an element of `tag` may carry besides the ones allowed everywhere.
std::vector<AttributeRule> element_attributes(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_A:
        return {{"href", Address::Link}, {"rel"}, {"target"}};
    case GUMBO_TAG_IMG:
        return {{"src", Address::Image}, {"alt"}, {"width"}, {"height"}, {"loading"}};
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_Q:
        return {{"cite", Address::Cite}};
    case GUMBO_TAG_OL:
        return {{"start"}, {"reversed"}, {"type"}};
    case GUMBO_TAG_LI:
        return {{"value"}};
    case GUMBO_TAG_TD:
        return {{"colspan"}, {"rowspan"}};
    case GUMBO_TAG_TH:
        return {{"colspan"}, {"rowspan"}, {"scope"}};
    case GUMBO_TAG_COL:
    case GUMBO_TAG_COLGROUP:
        return {{"span"}};
    case GUMBO_TAG_TIME:
        return {{"datetime"}};
    case GUMBO_TAG_SOURCE:
        return {{"name"}, {"query"}};
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6: {
        std::vector<AttributeRule> rules(std::begin(k_microdata), std::end(k_microdata));
        rules.push_back({"id"});
        return rules;
    }
    case GUMBO_TAG_DETAILS: {
        std::vector<AttributeRule> rules(std::begin(k_microdata), std::end(k_microdata));
        rules.push_back({"open"});
        return rules;
    }
    case GUMBO_TAG_P:
    case GUMBO_TAG_SUMMARY:
        return {std::begin(k_microdata), std::end(k_microdata)};
    default:
        return {};
    }
}

// One table per tag, made once: the lookups run for every attribute of every element.
const std::vector<AttributeRule>& attributes_of(GumboTag tag) {
    static const std::array<std::vector<AttributeRule>, GUMBO_TAG_LAST + 1> table = [] {
        std::array<std::vector<AttributeRule>, GUMBO_TAG_LAST + 1> rules;
        for (int t = 0; t <= GUMBO_TAG_LAST; ++t)
            rules[t] = element_attributes(static_cast<GumboTag>(t));
        return rules;
    }();
    return table[tag];
}

std::optional<Address> allowed_attribute(GumboTag tag, std::string_view name) {
    for (const AttributeRule& rule : k_everywhere)
        if (rule.name == name) return rule.address;
    for (const AttributeRule& rule : attributes_of(tag))
        if (rule.name == name) return rule.address;
    return std::nullopt;
}

bool scheme_char(char c) {
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The start of an address as a browser reads it for its scheme: C0 controls and spaces at the
// front are skipped and tabs and line breaks anywhere are ignored, so "java\tscript:" is still a
// script address. Only the start matters, so a data URI of megabytes is not copied.
std::string address_start(std::string_view value) {
    constexpr size_t k_enough = 64;
    size_t i = 0;
    while (i < value.size() && static_cast<unsigned char>(value[i]) <= 0x20) ++i;
    std::string start;
    for (; i < value.size() && start.size() < k_enough; ++i) {
        const char c = value[i];
        if (c == '\t' || c == '\n' || c == '\r') continue;
        start += ascii_lower(c);
    }
    return start;
}

// The lower-case scheme of an address, or none for a relative address or a fragment.
std::optional<std::string_view> scheme_of(std::string_view start) {
    if (start.empty() || !is_ascii_letter(start[0])) return std::nullopt;
    size_t i = 1;
    while (i < start.size() && scheme_char(start[i])) ++i;
    if (i < start.size() && start[i] == ':') return start.substr(0, i);
    return std::nullopt;
}

// Only raster pictures: an SVG picture can carry script once a site stores it as a file.
bool raster_data_uri(std::string_view start) {
    constexpr std::string_view k_prefix = "data:image/";
    if (!start.starts_with(k_prefix)) return false;
    std::string_view subtype = start.substr(k_prefix.size());
    subtype = subtype.substr(0, subtype.find_first_of(";,"));
    for (std::string_view raster : {"png", "jpeg", "jpg", "gif", "webp", "avif"})
        if (subtype == raster) return true;
    return false;
}

bool address_allowed(Address kind, std::string_view value) {
    const std::string start = address_start(value);
    const std::optional<std::string_view> scheme = scheme_of(start);
    const bool web = scheme && (*scheme == "http" || *scheme == "https");
    switch (kind) {
    case Address::None:
        return true;
    case Address::Link:
        return !scheme || web || *scheme == "mailto";
    case Address::Image:
        return !scheme || web || raster_data_uri(start);
    case Address::Cite:
        return !scheme || web;
    case Address::Schema:
        return web;
    }
    return false;
}

void append_escaped(std::string& out, std::string_view text, bool attribute) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '"' && attribute) {
            out += "&quot;";
        } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
            out += "&nbsp;";
            ++i;
        } else {
            out += c;
        }
    }
}

std::string_view piece(const GumboStringPiece& p) {
    return {p.data, p.length};
}

// True when `raw`, as written in the source, reads back as `decoded`: it holds no markup and,
// without an entity in it, is the decoded text itself (a line-break pair or a NUL that the
// parser changed rules it out).
bool raw_reads_back(std::string_view raw, std::string_view decoded) {
    if (raw.empty() || raw.find_first_of(std::string_view("<>\0", 3)) != std::string_view::npos)
        return false;
    return raw.find('&') != std::string_view::npos || raw == decoded;
}

void append_text(std::string& out, const GumboText& text) {
    const std::string_view raw = piece(text.original_text);
    const std::string_view decoded = text.text;
    if (raw_reads_back(raw, decoded))
        out += raw;
    else
        append_escaped(out, decoded, false);
}

void append_attribute(std::string& out, const GumboAttribute& attribute) {
    out += ' ';
    out += attribute.name;
    const std::string_view raw = piece(attribute.original_value);
    const std::string_view value = attribute.value;
    const bool quoted = raw.size() >= 2 && raw.front() == '"' && raw.back() == '"';
    // A bare name ("itemscope") has no value to write.
    if (value.empty() && !quoted && (raw.empty() || (raw.front() != '\'' && raw.front() != '"')))
        return;
    out += '=';
    if (quoted &&
        (raw.size() == 2 ? value.empty() : raw_reads_back(raw.substr(1, raw.size() - 2), value))) {
        out += raw;
        return;
    }
    out += '"';
    append_escaped(out, value, true);
    out += '"';
}

bool is_void(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_SOURCE:
        return true;
    default:
        return false;
    }
}

// A tbody or colgroup that the parser added around table rows or columns stays implied: the
// next reader adds it again, and the text keeps the shape it was written in.
bool implied_wrapper(const GumboNode& node) {
    const GumboTag tag = node.v.element.tag;
    return (node.parse_flags & GUMBO_INSERTION_IMPLIED) != 0 &&
           (tag == GUMBO_TAG_TBODY || tag == GUMBO_TAG_COLGROUP);
}

// The start tag of a kept element, or none when the element must go after all: a link without
// an address becomes its content, an image without a source goes.
std::optional<std::string> start_tag(const GumboNode& node, Action& action) {
    const GumboElement& element = node.v.element;
    std::string tag = "<";
    tag += gumbo_normalized_tagname(element.tag);
    bool has_address = false;
    for (unsigned i = 0; i < element.attributes.length; ++i) {
        const auto& attribute = *static_cast<const GumboAttribute*>(element.attributes.data[i]);
        const auto kind = allowed_attribute(element.tag, attribute.name);
        if (!kind || !address_allowed(*kind, attribute.value)) continue;
        if (*kind == Address::Link || *kind == Address::Image) has_address = true;
        append_attribute(tag, attribute);
    }
    if (element.tag == GUMBO_TAG_A && !has_address) {
        action = Action::Unwrap;
        return std::nullopt;
    }
    if (element.tag == GUMBO_TAG_IMG && !has_address) {
        action = Action::Drop;
        return std::nullopt;
    }
    const std::string_view original = piece(element.original_tag);
    if (is_void(element.tag) && original.ends_with("/>")) {
        const char before = original.size() >= 3 ? original[original.size() - 3] : ' ';
        if (before == ' ' || before == '\t' || before == '\n' || before == '\r' || before == '\f')
            tag += ' ';
        tag += '/';
    }
    tag += '>';
    return tag;
}

struct Frame {
    const GumboVector* children;
    unsigned next;
    std::string close;
};

// Writes the allowed part of the tree under `root`. The walk keeps its own stack, so deeply
// nested input cannot exhaust the thread's.
std::string serialise(const GumboNode& root) {
    std::string out;
    std::vector<Frame> stack;
    stack.push_back({&root.v.element.children, 0, {}});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.children->length) {
            out += frame.close;
            stack.pop_back();
            continue;
        }
        const auto& node = *static_cast<const GumboNode*>(frame.children->data[frame.next++]);
        switch (node.type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
            append_text(out, node.v.text);
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            Action action = action_for(node);
            std::optional<std::string> tag;
            if (action == Action::Keep && !implied_wrapper(node)) {
                tag = start_tag(node, action);
                if (tag) out += *tag;
            }
            if (action == Action::Drop) break;
            const GumboElement& element = node.v.element;
            if (action == Action::Keep && is_void(element.tag)) break;
            std::string close;
            if (tag) {
                // The parser drops one line break right after <pre>: write one back when the
                // content itself begins with a line break.
                if (element.tag == GUMBO_TAG_PRE && element.children.length > 0) {
                    const auto& first = *static_cast<const GumboNode*>(element.children.data[0]);
                    if ((first.type == GUMBO_NODE_TEXT || first.type == GUMBO_NODE_WHITESPACE) &&
                        first.v.text.text[0] == '\n')
                        out += '\n';
                }
                close = std::string("</") + gumbo_normalized_tagname(element.tag) + ">";
            }
            stack.push_back({&element.children, 0, std::move(close)});
            break;
        }
        case GUMBO_NODE_DOCUMENT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_COMMENT:
            break;
        }
    }
    return out;
}

} // namespace

std::string clean_article_html(std::string_view html) {
    if (html.empty()) return {};
    std::string valid;
    if (!is_valid_utf8(html)) {
        valid = valid_utf8(html);
        html = valid;
    }
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_DIV;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    options.max_errors = 0; // parse errors are expected in model output and never read
    auto destroy = [&options](GumboOutput* output) { gumbo_destroy_output(&options, output); };
    std::unique_ptr<GumboOutput, decltype(destroy)> output(
        gumbo_parse_with_options(&options, html.data(), html.size()), destroy);
    if (!output || !output->root) return {};
    return serialise(*output->root);
}

} // namespace qv
