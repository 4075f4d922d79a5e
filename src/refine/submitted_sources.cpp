/*
 * Builds the JSON schema of the tool call that carries a rewritten article and its sources, and
 * afterwards weaves the sources still missing from the HTML into it as links. For each such source
 * a short list of names is derived from its name and host, and these are tried in order against
 * the text until one can be turned into a link. Each insertion replaces the working text, so later
 * sources are searched for in HTML that already holds the earlier links. A source for which no
 * name fits is handed back to the caller with its claim. Nothing here checks the number of sources
 * the schema asks for.
 */
#include "refine/submitted_sources.h"

#include <optional>

#include "platform/ascii.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "platform/utf8.h"
#include "refine/html_escape.h"
#include "refine/prompt_helpers.h"

namespace qv {

namespace {

// Escapes like RE2's QuoteMeta: every ASCII byte but letters, digits and "_"; both engines read
// an escaped punctuation character as itself.
std::string quote_meta(std::string_view text) {
    std::string out;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up belong to multi-byte UTF-8 characters; a backslash between them would
        // split the character.
        bool plain = u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                     (c >= '0' && c <= '9') || c == '_';
        if (!plain) out += '\\';
        out += c;
    }
    return out;
}

// True when `lower_before` ends inside an element opened by `open` and not closed since.
bool inside_element(std::string_view lower_before, std::string_view open, std::string_view close) {
    // Only the last opening and the last closing matter: in "<a x>one</a> <a y>two" the second "<a
    // " lies after the only "</a>", so the end of the text is inside a link.
    size_t opened = lower_before.rfind(open);
    if (opened == std::string_view::npos) return false;
    size_t closed = lower_before.rfind(close);
    return closed == std::string_view::npos || closed < opened;
}

// Text a reader never sees: inside a tag's own markup (an attribute value), a script or a style.
bool hidden_position(std::string_view lower_before) {
    size_t lt = lower_before.rfind('<');
    size_t gt = lower_before.rfind('>');
    // A last "<" with no ">" after it means the tag is still open, as in `<img alt="`, where a
    // link would break the markup.
    if (lt != std::string_view::npos && (gt == std::string_view::npos || gt < lt)) return true;
    return inside_element(lower_before, "<script", "</script") ||
           inside_element(lower_before, "<style", "</style");
}

std::vector<std::string> candidates_for(const std::string& name, const std::string& url) {
    static const Regex separator = Regex::built_in(R"(\s*[-–|:]\s*)");
    std::vector<std::string> candidates = {name};
    std::vector<std::string> parts = separator.split(name);
    if (parts.size() >= 2 && parts.front() != name) candidates.push_back(parts.front());
    if (auto parsed = host_of_url(url)) {
        std::string_view host = parsed->host;
        while (host.substr(0, 4) == "www.") host.remove_prefix(4);
        std::string label = to_lower(host);
        // Only the part before the first dot is kept, so en.example.org yields "en", which the
        // length check below drops as too short to name a source.
        label = label.substr(0, label.find('.'));
        if (code_point_count(label) >= 3) {
            std::string first = cut_code_points(label, 1);
            // `first` is cut from the lower-case label, so its byte length is the right offset for
            // the rest even when the upper-case form has another length.
            label = to_upper(first) + label.substr(first.size());
            bool known = false;
            for (const std::string& candidate : candidates) known = known || candidate == label;
            if (!known) candidates.push_back(label);
        }
    }
    return candidates;
}

// The link put in place of the first visible occurrence of a candidate, if one fits.
std::optional<std::string> anchored(const std::string& content, const std::string& candidate,
                                    const std::string& url) {
    // The name is matched literally and without regard to case; the word boundaries keep "RIVM"
    // from matching inside a longer word.
    auto pattern = Regex::compile("(?iu)\\b" + quote_meta(candidate) + "\\b");
    if (!pattern.ok()) return std::nullopt;
    size_t from = 0;
    while (auto match = pattern->find(content, from)) {
        std::string lower_before = ascii_lower(std::string_view(content).substr(0, match->begin()));
        if (hidden_position(lower_before)) {
            // The search must move on after a hidden match, by at least one byte even if the match
            // were empty, or the loop would not end.
            from = match->end() > match->begin() ? match->end() : match->begin() + 1;
            continue;
        }
        // Links cannot be nested in HTML. An occurrence inside one ends the search for this
        // candidate, without looking at later occurrences, and the caller goes on to the next
        // candidate. The space in "<a " keeps tags such as "<abbr>" from counting as links.
        if (inside_element(lower_before, "<a ", "</a>")) return std::nullopt;
        std::string href;
        // The URL goes into a double-quoted attribute: a bare quote would end it early, and
        // "?a=1&b=2" has to be written "?a=1&amp;b=2".
        for (char c : url) {
            if (c == '&')
                href += "&amp;";
            else if (c == '"')
                href += "&quot;";
            else
                href += c;
        }
        // The matched text is put back as the article spells it, so a link found through "Rivm"
        // still reads "RIVM" if the text does.
        return content.substr(0, match->begin()) + "<a href=\"" + href +
               "\" target=\"_blank\" rel=\"noopener nofollow\">" + match->text() + "</a>" +
               content.substr(match->end());
    }
    return std::nullopt;
}

} // namespace

Json submit_rewrite_tool() {
    Json item_properties = Json::object();
    item_properties["name"] = {
        {"type", "string"},
        {"description", "Short source name, e.g. 'UC Berkeley' or 'RIVM 2024'"}};
    item_properties["url"] = {{"type", "string"},
                              {"description", "Working URL from web_search results"}};
    item_properties["claim"] = {{"type", "string"},
                                {"description", "The concrete factual claim this source supports"}};

    Json items = Json::object();
    items["type"] = "object";
    items["required"] = Json::array({"name", "url", "claim"});
    items["properties"] = std::move(item_properties);

    Json sources = Json::object();
    sources["type"] = "array";
    // This bound is the same for every article; the higher minimum for YMYL stands only in the
    // descriptions, as the schema has no field to tell such articles apart.
    sources["minItems"] = 5;
    sources["maxItems"] = 8;
    sources["description"] =
        "Every external source cited. HARD MINIMUM 5 entries (7 for YMYL). Each URL MUST appear "
        "inline as <a href> in rewritten_content. Each entry underpins a concrete factual claim "
        "(stat/date/regulation/quote). Must span >= 4 distinct hostnames and cover multiple "
        "source types (government + independent + vendor where applicable). "
        "Aggregator/comparison blogs count as 1 source max.";
    sources["items"] = std::move(items);

    Json content = Json::object();
    content["type"] = "string";
    content["description"] =
        "Full rewritten HTML in the target language, FAQ included. 100% in target language. "
        "Embed each source URL inline as <a href=\"URL\" target=\"_blank\" "
        "rel=\"noopener\">name</a> at the exact point of the claim. No References/Sources list at "
        "the end. No unsourced specific regional/percentage/currency/date claims.";

    Json properties = Json::object();
    properties["sources"] = std::move(sources);
    properties["rewritten_content"] = std::move(content);

    Json schema = Json::object();
    schema["type"] = "object";
    schema["required"] = Json::array({"sources", "rewritten_content"});
    schema["properties"] = std::move(properties);

    Json tool = Json::object();
    tool["name"] = "submit_rewrite";
    tool["description"] =
        "Submit the final rewritten article and sources. rewritten_content is 100% in the target "
        "language. sources MUST contain >= 5 entries (>= 7 for YMYL) spanning >= 4 distinct "
        "hostnames and multiple source types (government + independent + vendor where "
        "applicable). Every source URL MUST appear inline as <a href> in rewritten_content — "
        "counts of sources[] URLs and inline http-anchors must be equal. No unsourced specific "
        "numbers.";
    tool["input_schema"] = std::move(schema);
    return tool;
}

AnchoredSources anchor_submitted_sources(std::string_view content, std::span<const Json> sources) {
    AnchoredSources out;
    // Made valid before any search, since the patterns match in Unicode mode and the match offsets
    // are used to cut this same string.
    out.content = valid_utf8(content);
    for (const Json& source : sources) {
        std::string name = json_str_member(source, "name");
        std::string url = json_str_member(source, "url");
        std::string claim = json_str_member(source, "claim");
        if (url.empty() || name.empty() || out.content.find(url) != std::string::npos) continue;
        if (!refine_detail::is_web_url(url)) continue;
        bool placed = false;
        for (const std::string& candidate : candidates_for(name, url)) {
            // A name that starts with a separator has an empty first part. An empty pattern would
            // match at any word boundary, and a single character at unrelated places.
            if (code_point_count(candidate) < 2) continue;
            if (auto linked = anchored(out.content, candidate, url)) {
                out.content = std::move(*linked);
                ++out.inserted;
                placed = true;
                // One link per source: the remaining candidates are not tried once one has been
                // placed.
                break;
            }
        }
        if (!placed) out.unlinked.push_back(Json{{"name", name}, {"url", url}, {"claim", claim}});
    }
    return out;
}

} // namespace qv
