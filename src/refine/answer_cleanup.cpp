/*
 * Cleans up model answers: digs a JSON object out of surrounding text, strips XML wrapping, joins
 * text blocks and unpacks tag matches. The JSON path removes fences, narrows to the outermost
 * braces, and tries a repair only when the plain parse fails.
 */
#include "refine/answer_cleanup.h"

#include "platform/text.h"

namespace qv {

namespace {

constexpr std::string_view k_fence = "```";

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

void erase_all(std::string& text, std::string_view what) {
    // After an erase the rest of the text has moved up to `at`, so the search goes on from there
    // without a step forward.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
}

} // namespace

Result<Json> extract_json_object(std::string_view text) {
    std::string body = trim(text);
    // The longer fences are tested first, as the bare one would match them too and leave the word
    // "json" behind.
    if (body.size() >= 7 && (starts_with(body, "```json") || starts_with(body, "```JSON")))
        body.erase(0, 7);
    else if (starts_with(body, k_fence))
        body.erase(0, k_fence.size());
    body = trim(body);
    while (body.size() >= k_fence.size() &&
           std::string_view(body).substr(body.size() - k_fence.size()) == k_fence)
        body.resize(body.size() - k_fence.size());
    body = trim(body);

    // Takes the first "{" and the last "}", so prose around the object falls away. For `Here:
    // {"a":1,} done` the span is `{"a":1,}`, which fails to parse and is repaired to `{"a":1}`.
    size_t open = body.find('{');
    size_t close = body.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return Error("no JSON object found");
    std::string_view span = std::string_view(body).substr(open, close - open + 1);
    if (auto parsed = parse_json(span); parsed.ok()) return std::move(parsed).value();

    // Models often leave a comma before a closing bracket; the repair deliberately runs over
    // string values too, since it only ever runs on text that did not parse as it stood.
    Regex trailing_comma = Regex::built_in(R"(,\s*([}\]]))");
    std::string repaired = trailing_comma.replace_all(span, "$1");
    return parse_json(repaired);
}

// Only the CDATA markers go; the text between them stays.
std::string strip_xml_wrappers(std::string_view text) {
    std::string out(text);
    erase_all(out, "<![CDATA[");
    erase_all(out, "]]>");
    Regex declaration = Regex::built_in(R"((?i)<\?xml[^?]*\?>)");
    return trim(declaration.replace_all(out, ""));
}

void join_text_blocks(std::span<const Json> blocks, std::string& out) {
    for (const Json& block : blocks) {
        if (!block.is_object()) continue;
        auto type = block.find("type");
        if (type == block.end() || !type->is_string() || *type != "text") continue;
        auto text = block.find("text");
        if (text != block.end() && text->is_string()) out += text->get_ref<const std::string&>();
    }
}

std::pair<std::string, std::string> source_tag_pair(const Match& match) {
    // A group that took no part in the match gives an empty string.
    const auto& name = match.group(1);
    const auto& query = match.group(2);
    return {name ? name->text : std::string(), query ? query->text : std::string()};
}

} // namespace qv
