#include "audit/report_text.h"

#include <cstdint>

#include "platform/text.h"

namespace qv {

namespace {

// A member of an object; null for an absent member and for any member of a non-object.
const Json& member(const Json& object, std::string_view key) {
    return json_member(object, key);
}

std::string text_of(const Json& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::string json_of(const Json& value) {
    return json_dump(value);
}

size_t length_of(const Json& value) {
    return value.is_array() ? value.size() : 0;
}

bool non_empty_text(const Json& value) {
    return value.is_string() && !value.get_ref<const std::string&>().empty();
}

std::string severity_word(const Json& severity) {
    if (severity.is_number_integer()) {
        auto level = json_int64(severity);
        if (level == 3) return "high";
        if (level == 2) return "medium";
    }
    return "low";
}

void add(std::vector<ReportLine>& lines, std::string tag, std::string text) {
    lines.push_back({std::move(tag), std::move(text)});
}

void add_scores(std::vector<ReportLine>& lines, const Json& scores) {
    if (!scores.is_object()) return;
    std::string text;
    bool first = true;
    // nlohmann keeps object members in ascending byte order of their keys.
    for (auto it = scores.begin(); it != scores.end(); ++it) {
        if (!first) text += "   |   ";
        first = false;
        text += category_label(it.key()) + ": " + json_of(it.value());
    }
    add(lines, "p", text);
}

void add_summary(std::vector<ReportLine>& lines, const Json& result) {
    const Json& headline = member(result, "headline");
    if (non_empty_text(headline)) add(lines, "h2", headline.get<std::string>());
    std::string roast = text_of(member(result, "roast"));
    size_t start = 0;
    while (start <= roast.size()) {
        size_t end = roast.find('\n', start);
        if (end == std::string::npos) end = roast.size();
        std::string piece = trim(std::string_view(roast).substr(start, end - start));
        if (!piece.empty()) add(lines, "p", piece);
        start = end + 1;
    }
}

void add_top_fixes(std::vector<ReportLine>& lines, const Json& fixes) {
    if (length_of(fixes) == 0) return;
    add(lines, "h2", "What to fix first");
    size_t n = 0;
    for (const Json& fix : fixes) {
        ++n;
        add(lines, "p",
            std::to_string(n) + ". " + text_of(member(fix, "title")) + " (impact " +
                text_of(member(fix, "impact")) + ", effort " + text_of(member(fix, "effort")) +
                ")");
        const Json& why = member(fix, "why");
        if (non_empty_text(why)) add(lines, "li", "Why: " + why.get<std::string>());
        const Json& how = member(fix, "how");
        if (non_empty_text(how)) add(lines, "li", "How: " + how.get<std::string>());
        const Json& pages = member(fix, "pages");
        if (pages.is_array()) {
            for (size_t i = 0; i < pages.size() && i < 5; ++i)
                add(lines, "small", text_of(pages[i]));
        }
    }
}

void add_competing_pages(std::vector<ReportLine>& lines, const Json& groups) {
    if (length_of(groups) == 0) return;
    add(lines, "h2",
        "Pages that compete with each other (" + std::to_string(groups.size()) + " groups)");
    for (size_t g = 0; g < groups.size() && g < 15; ++g) {
        const Json& group = groups[g];
        const Json& judgement = member(group, "judgement");
        std::string head;
        const Json& intent = member(judgement, "intent");
        if (intent.is_string()) head += "Intent: " + intent.get<std::string>() + ". ";
        const Json& action = member(judgement, "action");
        if (action.is_string()) head += "Action: " + action.get<std::string>() + ".";
        add(lines, "p", head);
        const Json& members = member(group, "members");
        if (members.is_array()) {
            for (const Json& page : members)
                add(lines, "li",
                    text_of(member(page, "url")) + " (" + json_of(member(page, "words")) +
                        " words)");
        }
        const Json& advice = member(judgement, "advice");
        if (advice.is_string()) add(lines, "small", advice.get<std::string>());
        const Json& searches = member(group, "searches");
        if (searches.is_array()) {
            for (size_t i = 0; i < searches.size() && i < 2; ++i) {
                const Json& search = searches[i];
                add(lines, "small",
                    "Real searches: \"" + text_of(member(search, "query")) + "\" shows " +
                        std::to_string(length_of(member(search, "pages"))) + " of these pages");
            }
        }
    }
}

void add_speed(std::vector<ReportLine>& lines, const Json& speed) {
    if (length_of(speed) == 0) return;
    add(lines, "h2", "Speed (PageSpeed Insights, mobile)");
    for (const Json& row : speed) {
        std::string url = text_of(member(row, "url"));
        const Json& error = member(row, "error");
        if (error.is_string()) {
            add(lines, "li", url + ": " + error.get<std::string>());
        } else {
            add(lines, "li",
                url + ": score " + json_of(member(row, "score")) + ", LCP " +
                    json_of(member(row, "lcp_ms")) + " ms, CLS " + json_of(member(row, "cls")) +
                    ", blocking time " + json_of(member(row, "tbt_ms")) + " ms");
        }
    }
}

void add_findings(std::vector<ReportLine>& lines, const Json& issues) {
    if (length_of(issues) == 0) return;
    add(lines, "h2", "All findings");
    for (const Json& issue : issues) {
        add(lines, "p",
            text_of(member(issue, "label")) + " - " + json_of(member(issue, "count")) +
                " page(s) [" + severity_word(member(issue, "severity")) + "]");
        add(lines, "small", text_of(member(issue, "advice")));
        const Json& samples = member(issue, "samples");
        if (samples.is_array()) {
            for (size_t i = 0; i < samples.size() && i < 4; ++i)
                add(lines, "small", "  " + text_of(samples[i]));
        }
    }
}

} // namespace

std::string category_label(std::string_view key) {
    if (key == "technical") return "Technical";
    if (key == "onpage") return "On-page SEO";
    if (key == "content") return "Content";
    if (key == "speed") return "Speed";
    if (key == "links") return "Internal links";
    if (key == "cannibalization") return "Keyword cannibalization";
    return std::string(key);
}

std::vector<ReportLine> build_report_lines(const Json& result) {
    std::vector<ReportLine> lines;
    add(lines, "h1", "Website audit: " + text_of(member(result, "host")));
    add(lines, "small",
        json_of(member(result, "pages_crawled")) + " pages read, " +
            json_of(member(result, "duration_s")) + " seconds. Overall score " +
            json_of(member(result, "overall")) + "/100.");
    add_scores(lines, member(result, "scores"));
    add_summary(lines, result);
    add_top_fixes(lines, member(result, "top_fixes"));
    add_competing_pages(lines, member(result, "cannibalization"));
    add_speed(lines, member(result, "speed"));
    add_findings(lines, member(result, "issues"));
    const Json& notes = member(result, "ai_notes");
    if (notes.is_array()) {
        for (const Json& note : notes) add(lines, "small", text_of(note));
    }
    add(lines, "small",
        "Estimated AI cost of this scan: $" +
            json_of(member(member(result, "cost"), "estimated_usd")));
    return lines;
}

} // namespace qv
