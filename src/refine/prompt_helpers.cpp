/*
 * Supplies the small operations that prompt building, source search and article editing share. No
 * state is kept between calls, and apart from the article setter, which edits its argument in
 * place, each function returns a new value. Segment counting is built on the URL splitter, so a
 * link the splitter rejects counts as having no path at all.
 */
#include "refine/prompt_helpers.h"

#include "platform/text.h"
#include "records/json_text.h"

namespace qv {

std::string fill_at_placeholders(std::string_view tmpl, const PlaceholderTable& table) {
    constexpr std::string_view k_marker = "@@";
    std::string out;
    out.reserve(tmpl.size() + 1024);
    size_t pos = 0;
    // Each turn either ends at a tail without markers or moves pos past at least one marker. With
    // only B in the table, "@@A@@B@@" first emits "@@" and resumes at "A", then finds "@@B@@",
    // giving "@@A" followed by B's value.
    while (true) {
        size_t open = tmpl.find(k_marker, pos);
        if (open == std::string_view::npos) {
            out.append(tmpl.substr(pos));
            return out;
        }
        out.append(tmpl.substr(pos, open - pos));
        size_t name_begin = open + k_marker.size();
        size_t close = tmpl.find(k_marker, name_begin);
        if (close != std::string_view::npos) {
            std::string_view name = tmpl.substr(name_begin, close - name_begin);
            const std::string* value = nullptr;
            // The table is searched in order, so the first of two entries with the same name wins.
            for (const auto& [key, text] : table) {
                if (key == name) {
                    value = &text;
                    break;
                }
            }
            if (value) {
                out.append(*value);
                pos = close + k_marker.size();
                continue;
            }
        }
        // An unknown name keeps its opening marker; its closing marker may open the next name.
        out.append(k_marker);
        pos = name_begin;
    }
}

std::string json_text_or_undefined(const Json& value) {
    return json_value_plain_text(value);
}

ProviderConfig config_with_openai_model(const ProviderConfig& config,
                                        std::optional<std::string_view> model) {
    ProviderConfig copy = config;
    if (config.provider == "openai" && model) copy.model = std::string(*model);
    return copy;
}

std::optional<ParsedUrl> host_of_url(std::string_view url) {
    std::string text = trim(url);
    size_t sep = text.find("://");
    if (sep == std::string::npos) return std::nullopt;
    ParsedUrl parsed;
    parsed.scheme = to_lower(std::string_view(text).substr(0, sep));
    if (parsed.scheme != "http" && parsed.scheme != "https") return std::nullopt;
    std::string_view rest = std::string_view(text).substr(sep + 3);
    size_t authority_end = rest.find_first_of("/?#");
    if (authority_end == std::string_view::npos) authority_end = rest.size();
    std::string_view authority = rest.substr(0, authority_end);
    // The authority is cut off before this search, so an "@" in the path or query is not taken for
    // user information. A remainder of "me@Host:80/a?b#c" gives authority "host:80", host "host",
    // path "/a" and query "?b".
    if (size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    parsed.authority = to_lower(authority);
    parsed.host = parsed.authority.substr(0, parsed.authority.find(':'));
    std::string_view remainder = rest.substr(authority_end);
    // The fragment goes first because a "?" after "#" belongs to the fragment and must not start a
    // query.
    remainder = remainder.substr(0, remainder.find('#'));
    size_t question = remainder.find('?');
    if (question != std::string_view::npos) {
        parsed.query = std::string(remainder.substr(question));
        remainder = remainder.substr(0, question);
    }
    parsed.path = remainder.empty() ? "/" : std::string(remainder);
    return parsed;
}

size_t path_segment_count(std::string_view url) {
    auto parsed = host_of_url(url);
    if (!parsed) return 0;
    size_t count = 0;
    size_t begin = 0;
    const std::string& path = parsed->path;
    // Empty stretches between slashes are skipped: "/a//b/" counts "a" and "b" and gives 2, while
    // "/" gives 0.
    while (begin <= path.size()) {
        size_t end = path.find('/', begin);
        if (end == std::string::npos) end = path.size();
        if (end > begin) ++count;
        begin = end + 1;
    }
    return count;
}

std::string search_country(std::string_view language, std::string_view site_country) {
    std::string country = to_lower(trim(site_country));
    if (!country.empty()) return country;
    if (language == "nl" || language == "es" || language == "de" || language == "fr" ||
        language == "it")
        return std::string(language);
    if (language == "pt") return "br";
    return "us";
}

void set_article_content(Json& article, std::string_view content) {
    if (!article.is_object()) return;
    article["content"] = std::string(content);
    // Both members must agree when both exist, since readers may take either one; the second is
    // not created here.
    if (article.contains("article_content")) article["article_content"] = std::string(content);
}

} // namespace qv
