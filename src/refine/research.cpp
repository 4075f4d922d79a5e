/*
 * Runs web searches and uses their hits in two ways: as a block of snippets for writing prompts,
 * and as link targets for the source tags a model leaves in its text. For the tags,
 * resolve_sources collects the name and query pairs, searches once per distinct pair, picks a URL
 * from the hits and then rewrites the text from the resulting map. Collecting and replacing use
 * the same pattern, so they see the same tags. A failed search never fails the step; its query is
 * left out or its tag becomes a plain name.
 */
#include "refine/research.h"

#include <chrono>

#include "platform/http.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "refine/answer_cleanup.h"
#include "refine/html_escape.h"
#include "refine/prompt_helpers.h"

namespace qv {

namespace {

// Matches in any letter case, with name before query and either kind of quote. Neither value may
// be empty or contain a quote character. A directly following "</source>" is part of the match, so
// replacing the tag leaves no stray closing tag behind.
constexpr std::string_view k_source_tag_pattern =
    R"((?i)<source\s+name=["']([^"']+)["']\s+query=["']([^"']+)["']\s*/?\s*>(?:</source>)?)";

// Every tag replaced by what `replacement` makes of it; all other text copied unchanged.
template <typename Replace> std::string replace_tags(std::string_view text, Replace replacement) {
    Regex tag = Regex::built_in(k_source_tag_pattern);
    std::string out;
    // End of the last match already handled: the text between it and the next match is copied as
    // is, and the remainder follows after the loop.
    size_t copied = 0;
    for (const Match& match : tag.find_all(text)) {
        out.append(text.substr(copied, match.begin() - copied));
        out += replacement(source_tag_pair(match));
        copied = match.end();
    }
    out.append(text.substr(copied));
    return out;
}

std::string squeezed_host(const ParsedUrl& url) {
    std::string_view host = url.host;
    while (host.substr(0, 4) == "www.") host.remove_prefix(4);
    std::string out;
    for (char c : to_lower(host))
        if (c != '.') out += c;
    return out;
}

} // namespace

std::string research_facts_block(std::span<const Json> items) {
    if (items.empty())
        return "No verified research available. Use qualitative language only — no invented "
               "statistics.";
    std::string out = "RESEARCH SOURCES (from Serper — real web snippets for inspiration):\n\n";
    for (const Json& item : items) {
        out += "--- Topic: \"" + json_str_member(item, "query") + "\" ---\n";
        // An item that is not an object, or has no results array, still leaves its topic line in
        // the block.
        if (!item.is_object()) continue;
        auto results = item.find("results");
        if (results == item.end() || !results->is_array()) continue;
        for (const Json& result : *results) {
            out += "• " + json_str_member(result, "title") + "\n";
            out += "  (URL: " + json_str_member(result, "url") + ")\n";
            out += "  \"" + json_str_member(result, "snippet") + "\"\n\n";
        }
    }
    // The tag form shown to the model here has to stay one that k_source_tag_pattern matches, or
    // the answers' placeholders would remain in the text unresolved.
    out += "\nHow to use: weave these facts naturally into your article. When citing, use <source "
           "name=\"X\" query=\"Y\" /> placeholder — pipeline will resolve to real URL.";
    return out;
}

std::vector<SourceTag> source_tag_names(std::string_view text) {
    Regex tag = Regex::built_in(k_source_tag_pattern);
    std::vector<SourceTag> tags;
    for (const Match& match : tag.find_all(text)) tags.push_back(source_tag_pair(match));
    return tags;
}

std::string strip_source_tags(std::string_view text) {
    return replace_tags(text,
                        [](const SourceTag& tag) { return refine_detail::escape_html(tag.first); });
}

std::string resolve_source_tags(std::string_view text, const SourceResolutions& resolutions) {
    return replace_tags(text, [&](const SourceTag& tag) {
        auto found = resolutions.find(tag);
        // A tag missing from the map is treated like one whose search gave no URL: the reader sees
        // the escaped name.
        if (found == resolutions.end() || !found->second)
            return refine_detail::escape_html(tag.first);
        return refine_detail::source_link_or_label(*found->second, tag.first);
    });
}

std::optional<std::string> pick_source_url(std::string_view name,
                                           std::span<const std::string> candidates) {
    std::string key;
    for (char c : to_lower(name))
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key += c;
    // Five characters let a long name match a shorter host: "Dog Care Guide" gives the key
    // "dogcareguide" and the prefix "dogca", which is found in "dogcareorg". A shorter key is used
    // whole.
    std::string prefix = key.substr(0, 5);

    // A key of one or two characters would occur in many unrelated hosts, so such names go
    // straight to the choice by path depth.
    if (key.size() >= 3) {
        for (const std::string& candidate : candidates) {
            // A home page is passed over even on the source's own host; it can only be chosen by
            // the last loop.
            if (path_segment_count(candidate) < 1) continue;
            auto parsed = host_of_url(candidate);
            if (parsed && squeezed_host(*parsed).find(prefix) != std::string::npos)
                return candidate;
        }
    }
    // Takes the first candidate with two or more segments, not the one with the most, so the
    // search service's ranking still decides among deep pages.
    for (const std::string& candidate : candidates)
        if (path_segment_count(candidate) >= 2) return candidate;
    for (const std::string& candidate : candidates)
        if (path_segment_count(candidate) >= 1) return candidate;
    // The last resort is a home page; a link to anything but a web page is never offered.
    for (const std::string& candidate : candidates)
        if (refine_detail::is_web_url(candidate)) return candidate;
    return std::nullopt;
}

Result<Json> serper_organic_search(std::string_view key, Json body) {
    HttpRequest request;
    request.method = "POST";
    request.url = service_base("serper", "https://google.serper.dev") + "/search";
    request.headers = {{"X-API-KEY", std::string(key)}, {"Content-Type", "application/json"}};
    request.body = json_dump(body);
    request.timeout = std::chrono::seconds(30);
    request.max_body_bytes = k_max_service_answer_bytes;
    QV_ASSIGN_OR_RETURN(HttpResponse response, http_send(request));
    if (response.status >= 400 && response.status <= 599)
        return Error("HTTP status " + status_line(response.status));
    QV_ASSIGN_OR_RETURN(Json answer, parse_json(body_text(response)));
    if (answer.is_object()) {
        auto organic = answer.find("organic");
        if (organic != answer.end() && organic->is_array()) return *organic;
    }
    // An answer without an "organic" array counts as a successful search with no hits, not as an
    // error.
    return Json::array();
}

std::vector<Json> research_items(std::string_view key, std::span<const std::string> queries,
                                 std::string_view country, std::string_view language) {
    std::vector<Json> items;
    std::string trimmed = trim(key);
    if (trimmed.empty()) return items;
    for (const std::string& query : queries) {
        Json body = {{"q", query}, {"num", 3}, {"gl", country}, {"hl", language}};
        auto organic = serper_organic_search(trimmed, std::move(body));
        if (!organic.ok()) continue;
        Json results = Json::array();
        for (const Json& hit : *organic) {
            // Caps the hits here as well, so the limit holds even if the service returns more than
            // the three asked for.
            if (results.size() == 3) break;
            results.push_back(Json{{"title", json_str_member(hit, "title")},
                                   {"url", json_str_member(hit, "link")},
                                   {"snippet", json_str_member(hit, "snippet")}});
        }
        if (!results.empty()) items.push_back(Json{{"query", query}, {"results", results}});
    }
    return items;
}

ResolvedSources resolve_sources(std::string_view content, std::string_view key,
                                std::string_view country, std::string_view language) {
    std::vector<SourceTag> tags = source_tag_names(content);
    if (tags.empty()) return {std::string(content), "resolve sources: no placeholders"};
    std::string trimmed = trim(key);
    if (trimmed.empty())
        return {strip_source_tags(content), "resolve sources: no Serper key, stripped " +
                                                std::to_string(tags.size()) +
                                                " placeholders to plain names"};

    SourceResolutions resolutions;
    size_t with_url = 0;
    for (const SourceTag& tag : tags) {
        // Repeated tags reuse the first outcome. A failed search is stored too, as an entry
        // without a URL, so it is not tried again for a duplicate.
        if (resolutions.contains(tag)) continue;
        Json body = {
            {"q", tag.first + " " + tag.second}, {"num", 5}, {"gl", country}, {"hl", language}};
        std::optional<std::string> url;
        if (auto organic = serper_organic_search(trimmed, std::move(body)); organic.ok()) {
            std::vector<std::string> candidates;
            for (const Json& hit : *organic) candidates.push_back(json_str_member(hit, "link"));
            url = pick_source_url(tag.first, candidates);
        }
        if (url) ++with_url;
        resolutions.emplace(tag, std::move(url));
    }
    // The counts are of distinct tags: three tags of which two are equal, with one URL found,
    // report "1/2". The report for a missing key counts every tag instead and would say 3.
    return {resolve_source_tags(content, resolutions),
            "resolve sources: resolved " + std::to_string(with_url) + "/" +
                std::to_string(resolutions.size()) + " placeholders via Serper"};
}

} // namespace qv
