/*
 * Turns the result object of an audit into a flat list of tagged lines, the text form that the PDF
 * writer lays out. build_report_lines calls one helper per section in reading order, and each
 * appends to the same list, so the order of the calls is the order in the report. The helpers for
 * list sections write their heading only when there is something to list. Members that are missing
 * or of another type are read as null, empty text or an empty list, so a partly filled result
 * still gives a report.
 */
#include "audit/report_text.h"

#include <cstdint>

#include "platform/text.h"

namespace qv {

namespace {

std::string json_of(const Json& value) {
    return json_dump(value);
}

// The array test matters because nlohmann gives a string or a number the size 1. Sections that
// stop at length 0 can afterwards loop over the value knowing it is an array.
size_t length_of(const Json& value) {
    return value.is_array() ? value.size() : 0;
}

bool non_empty_text(const Json& value) {
    // The type test has to come first, since get_ref throws when the value is not a string.
    return value.is_string() && !value.get_ref<const std::string&>().empty();
}

// Anything but the integers 3 and 2 reads as "low", including a missing severity and a real such
// as 3.0.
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
        // The separator goes before each part but the first, giving for example "Content: 71   |
        // Speed: 80".
        if (!first) text += "   |   ";
        first = false;
        text += category_label(it.key()) + ": " + json_of(it.value());
    }
    add(lines, "p", text);
}

void add_summary(std::vector<ReportLine>& lines, const Json& result) {
    const Json& headline = json_member(result, "headline");
    // An audit without an AI summary carries an empty headline, which must not become an empty
    // heading.
    if (non_empty_text(headline)) add(lines, "h2", headline.get<std::string>());
    std::string roast = json_str_member(result, "roast");
    size_t start = 0;
    // Makes one paragraph per non-blank line. For "a\n\nb" the pieces are "a", "" and "b", and the
    // empty one is dropped. The loop also runs with start equal to the size, as after a final line
    // feed, where substr is still valid and gives an empty piece.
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
    // The number printed is the position in the list, starting at 1, so the order of the array is
    // the order of priority shown to the reader.
    for (const Json& fix : fixes) {
        ++n;
        add(lines, "p",
            std::to_string(n) + ". " + json_str_member(fix, "title") + " (impact " +
                json_str_member(fix, "impact") + ", effort " + json_str_member(fix, "effort") +
                ")");
        const Json& why = json_member(fix, "why");
        if (non_empty_text(why)) add(lines, "li", "Why: " + why.get<std::string>());
        const Json& how = json_member(fix, "how");
        if (non_empty_text(how)) add(lines, "li", "How: " + how.get<std::string>());
        const Json& pages = json_member(fix, "pages");
        if (pages.is_array()) {
            // At most five addresses are printed per fix, even when more are stored.
            for (size_t i = 0; i < pages.size() && i < 5; ++i)
                add(lines, "small", json_str(pages[i]));
        }
    }
}

void add_competing_pages(std::vector<ReportLine>& lines, const Json& groups) {
    if (length_of(groups) == 0) return;
    // The heading gives the full number of groups, while the loop below prints the first 15: with
    // 20 groups it says 20 and 15 follow.
    add(lines, "h2",
        "Pages that compete with each other (" + std::to_string(groups.size()) + " groups)");
    for (size_t g = 0; g < groups.size() && g < 15; ++g) {
        const Json& group = groups[g];
        // Without a judgement this is null, and reading intent, action and advice from it gives
        // null again. The group's paragraph is then empty, but its pages and searches are still
        // listed.
        const Json& judgement = json_member(group, "judgement");
        std::string head;
        const Json& intent = json_member(judgement, "intent");
        if (intent.is_string()) head += "Intent: " + intent.get<std::string>() + ". ";
        const Json& action = json_member(judgement, "action");
        if (action.is_string()) head += "Action: " + action.get<std::string>() + ".";
        add(lines, "p", head);
        const Json& members = json_member(group, "members");
        if (members.is_array()) {
            for (const Json& page : members)
                add(lines, "li",
                    json_str_member(page, "url") + " (" + json_of(json_member(page, "words")) +
                        " words)");
        }
        const Json& advice = json_member(judgement, "advice");
        if (advice.is_string()) add(lines, "small", advice.get<std::string>());
        const Json& searches = json_member(group, "searches");
        if (searches.is_array()) {
            // Two searches per group at most. The number printed for each is the length of its own
            // page list, not the size of the group.
            for (size_t i = 0; i < searches.size() && i < 2; ++i) {
                const Json& search = searches[i];
                add(lines, "small",
                    "Real searches: \"" + json_str_member(search, "query") + "\" shows " +
                        std::to_string(length_of(json_member(search, "pages"))) +
                        " of these pages");
            }
        }
    }
}

void add_speed(std::vector<ReportLine>& lines, const Json& speed) {
    if (length_of(speed) == 0) return;
    add(lines, "h2", "Speed (PageSpeed Insights, mobile)");
    for (const Json& row : speed) {
        std::string url = json_str_member(row, "url");
        const Json& error = json_member(row, "error");
        // An error text decides the form of the row, because failed measurements are stored with
        // only their address and the error. The figures are read only in the other case.
        if (error.is_string()) {
            add(lines, "li", url + ": " + error.get<std::string>());
        } else {
            add(lines, "li",
                url + ": score " + json_of(json_member(row, "score")) + ", LCP " +
                    json_of(json_member(row, "lcp_ms")) + " ms, CLS " +
                    json_of(json_member(row, "cls")) + ", blocking time " +
                    json_of(json_member(row, "tbt_ms")) + " ms");
        }
    }
}

void add_findings(std::vector<ReportLine>& lines, const Json& issues) {
    if (length_of(issues) == 0) return;
    add(lines, "h2", "All findings");
    // Each finding becomes a paragraph with label, page count and severity word, then its advice
    // and up to four sample addresses in small type.
    for (const Json& issue : issues) {
        add(lines, "p",
            json_str_member(issue, "label") + " - " + json_of(json_member(issue, "count")) +
                " page(s) [" + severity_word(json_member(issue, "severity")) + "]");
        add(lines, "small", json_str_member(issue, "advice"));
        const Json& samples = json_member(issue, "samples");
        if (samples.is_array()) {
            for (size_t i = 0; i < samples.size() && i < 4; ++i)
                add(lines, "small", "  " + json_str(samples[i]));
        }
    }
}

} // namespace

// An unknown key is returned unchanged, so a category added to the scores still appears in the
// report, under its raw name.
std::string category_label(std::string_view key) {
    if (key == "technical") return "Technical";
    if (key == "onpage") return "On-page SEO";
    if (key == "content") return "Content";
    if (key == "speed") return "Speed";
    if (key == "links") return "Internal links";
    if (key == "cannibalization") return "Keyword cannibalization";
    return std::string(key);
}

// Expects the member names that audit_site in run.cpp writes. Title, page counts and cost are
// added unconditionally; the sections between them depend on what the result holds.
std::vector<ReportLine> build_report_lines(const Json& result) {
    std::vector<ReportLine> lines;
    add(lines, "h1", "Website audit: " + json_str_member(result, "host"));
    add(lines, "small",
        json_of(json_member(result, "pages_crawled")) + " pages read, " +
            json_of(json_member(result, "duration_s")) + " seconds. Overall score " +
            json_of(json_member(result, "overall")) + "/100.");
    add_scores(lines, json_member(result, "scores"));
    add_summary(lines, result);
    add_top_fixes(lines, json_member(result, "top_fixes"));
    add_competing_pages(lines, json_member(result, "cannibalization"));
    add_speed(lines, json_member(result, "speed"));
    add_findings(lines, json_member(result, "issues"));
    const Json& notes = json_member(result, "ai_notes");
    if (notes.is_array()) {
        for (const Json& note : notes) add(lines, "small", json_str(note));
    }
    // Reading through two json_member calls is enough for a result without "cost": the inner one
    // gives null and the outer one null again.
    add(lines, "small",
        "Estimated AI cost of this scan: $" +
            json_of(json_member(json_member(result, "cost"), "estimated_usd")));
    return lines;
}

} // namespace qv
