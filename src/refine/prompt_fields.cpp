/*
 * Reads prompt values out of an article's JSON and replaces its [F1]-style fact markers with links
 * or labels. The small readers settle which field or default wins when a value is empty.
 * resolve_fact_markers numbers the research results, then rewrites the text in one pass and
 * returns a changed copy, leaving its input alone. verify_citations wraps it and turns its tally
 * into a summary line.
 */
#include "refine/prompt_fields.h"

#include <charconv>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "platform/ascii.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "refine/html_escape.h"
#include "refine/prompt_helpers.h"

namespace qv {

namespace {

// The host's first label without "www." prefixes: the name a reader knows a site by.
std::string host_label(std::string_view url) {
    auto parsed = host_of_url(url);
    if (!parsed) return {};
    std::string_view host = parsed->host;
    while (host.substr(0, 4) == "www.") host.remove_prefix(4);
    std::string lower = to_lower(host);
    return lower.substr(0, lower.find('.'));
}

// Uses the title up to its first dash, bar or colon if that leaves 3 to 60 characters, else the
// site's name. "Heat pumps - RVO" gives "Heat pumps", but "E-bike subsidy" leaves only "E" and
// falls back to the host.
std::string fact_label(const Json& result, std::string_view url) {
    static const Regex separator = Regex::built_in("[—|–\\-:]");
    std::string title = json_str_member(result, "title");
    std::string head = title;
    if (auto cut = separator.find(title)) head = title.substr(0, cut->begin());
    head = trim(head);
    size_t length = code_point_count(head);
    if (length >= 3 && length <= 60) return head;
    if (host_of_url(url)) return host_label(url);
    // Without a usable title or host, the label is the Dutch word for "source".
    return "bron";
}

} // namespace

std::string article_text(const Json& article) {
    std::string content = json_str_member(article, "content");
    if (!content.empty()) return content;
    return json_str_member(article, "article_content");
}

// The caller's fallback outranks meta_title, which is read only when both title and fallback are
// empty.
std::string article_title(const Json& article, std::string_view fallback) {
    std::string title = json_str_member(article, "title");
    if (!title.empty()) return title;
    if (!fallback.empty()) return std::string(fallback);
    return json_str_member(article, "meta_title");
}

// Matches exactly, without trimming or lower-casing, and an unknown code comes back as it is: "sv"
// stays "sv", where language_style_for would choose Dutch.
std::string language_label(std::string_view code) {
    static constexpr std::pair<std::string_view, std::string_view> k_labels[] = {
        {"nl", "Dutch"},   {"en", "English"}, {"de", "German"},     {"fr", "French"},
        {"es", "Spanish"}, {"it", "Italian"}, {"pt", "Portuguese"},
    };
    for (const auto& [key, label] : k_labels)
        if (key == code) return std::string(label);
    return std::string(code);
}

std::string join_or_none(std::span<const std::string> keywords) {
    std::string joined = join(keywords, ", ");
    // A list holding a single empty keyword also gives "none".
    return joined.empty() ? "none" : joined;
}

Json resolve_fact_markers(const Json& article, FactMarkerCounts* counts) {
    std::string text = article_text(article);

    std::unordered_map<uint64_t, std::pair<std::string, std::string>> facts;
    if (article.is_object()) {
        auto research = article.find("research_data");
        if (research != article.end() && research->is_object()) {
            auto sources = research->find("sources");
            if (sources != research->end() && sources->is_array()) {
                // Numbering starts at 1 and runs on across sources: after a source with three
                // results, [F4] is the first result of the next. Skipped sources use up no
                // numbers.
                uint64_t number = 0;
                for (const Json& source : *sources) {
                    if (!source.is_object()) continue;
                    auto results = source.find("results");
                    if (results == source.end() || !results->is_array()) continue;
                    for (const Json& result : *results) {
                        std::string url = json_str_member(result, "url");
                        // Has to come before the next line, which moves url away.
                        std::string label = fact_label(result, url);
                        facts.emplace(++number, std::pair{std::move(url), std::move(label)});
                    }
                }
            }
        }
    }

    // The leading \s* takes in the space before a marker, so a stripped one leaves no gap before
    // the full stop.
    static const Regex marker = Regex::built_in(R"(\s*\[F(\d+)\])");
    std::string out;
    size_t copied = 0;
    FactMarkerCounts tally;
    for (const Match& match : marker.find_all(text)) {
        out.append(text, copied, match.begin() - copied);
        copied = match.end();
        const std::string& digits = match.group(1)->text;
        uint64_t number = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // A number too large for 64 bits fails here and is stripped like an unknown one.
        bool readable = error == std::errc() && end == digits.data() + digits.size();
        auto fact = readable ? facts.find(number) : facts.end();
        if (fact == facts.end()) {
            ++tally.stripped;
            continue;
        }
        ++tally.resolved;
        // Puts back one space for whatever whitespace the match took.
        out += ' ';
        out += refine_detail::source_link_or_label(fact->second.first, fact->second.second);
    }
    // Adds the text after the last marker, or the whole text if there was none.
    out.append(text, copied, std::string::npos);
    if (counts) *counts = tally;

    Json copy = article;
    set_article_content(copy, out);
    return copy;
}

// Counts markers, not distinct facts: [F1] used twice adds two to the resolved total.
std::pair<Json, std::string> verify_citations(const Json& article) {
    FactMarkerCounts counts;
    Json resolved = resolve_fact_markers(article, &counts);
    return {std::move(resolved), "verify citations: " + std::to_string(counts.resolved) +
                                     " resolved, " + std::to_string(counts.stripped) +
                                     " unknown stripped"};
}

} // namespace qv
