/*
 * Turns the two reviewers' JSON findings into one text of numbered instructions for a rewriting
 * model. Each kind of finding gets its own heading, written only when there are entries, and the
 * numbers run on across headings so that each instruction has a unique one. The specific lists
 * come first, then the general issues of both reviews, merged by area. Members that are absent or
 * of another type are read as empty lists, so partial reviews still give usable text. The proposed
 * title and meta texts are formatted separately.
 */
#include "refine/review_feedback.h"

#include <utility>
#include <vector>

#include "platform/text.h"
#include "refine/prompt_helpers.h"

namespace qv {

namespace {

// An empty text counts as missing, so a reviewer's "" also gives the fallback.
std::string field_or(const Json& entry, std::string_view name, std::string_view fallback) {
    std::string text = json_str_member(entry, name);
    return text.empty() ? std::string(fallback) : text;
}

// Couples the text with its running number. One instance serves the whole of review_feedback_text;
// a second one would start again at 1. The number moves on with each call of next(), so it must be
// called exactly once per entry.
class NumberedList {
public:
    std::string& out() { return out_; }
    std::string next() { return std::to_string(counter_++); }

private:
    std::string out_;
    size_t counter_ = 1;
};

} // namespace

// Returns by value, so the result stays valid in a range-for over the call and callers need no
// check for a missing member. The price is a copy of the array.
Json json_array_member(const Json& value, std::string_view name) {
    if (value.is_object()) {
        auto it = value.find(name);
        if (it != value.end() && it->is_array()) return *it;
    }
    return Json::array();
}

std::string review_feedback_text(const Json& seo_review, const Json& eeat_review) {
    NumberedList list;
    std::string& out = list.out();

    Json language_errors = json_array_member(eeat_review, "language_errors");
    if (!language_errors.empty()) {
        out += "\n### LANGUAGE ERRORS (fix ALL of these)\n";
        for (const Json& entry : language_errors)
            out += list.next() + ". [HIGH] \"" + json_str_member(entry, "broken") + "\" → \"" +
                   json_str_member(entry, "corrected") +
                   "\" (in section: " + field_or(entry, "section", "unknown") + ")\n";
    }

    Json weak_headings = json_array_member(seo_review, "weak_headings");
    if (!weak_headings.empty()) {
        out += "\n### WEAK HEADINGS (replace with better versions)\n";
        for (const Json& entry : weak_headings)
            out += list.next() + ". \"" + json_str_member(entry, "current") + "\" → \"" +
                   json_str_member(entry, "suggested") +
                   "\" (reason: " + json_str_member(entry, "reason") + ")\n";
    }

    Json ai_phrases = json_array_member(eeat_review, "ai_phrases_found");
    if (!ai_phrases.empty()) {
        out += "\n### AI PHRASES TO REPLACE (rewrite each with natural, specific text)\n";
        // Entries of this list are plain texts rather than objects, so the entry itself is
        // printed; an array or object would appear as "undefined". The promotional and
        // thin-section lists are read the same way.
        for (const Json& entry : ai_phrases)
            out += list.next() + ". \"" + json_text_or_undefined(entry) +
                   "\" → replace with concrete, specific information. Do NOT use generic "
                   "alternatives.\n";
    }

    Json promotional = json_array_member(eeat_review, "promotional_mentions");
    if (!promotional.empty()) {
        out += "\n### PROMOTIONAL TONE (neutralize these mentions)\n";
        for (const Json& entry : promotional)
            out += list.next() + ". \"" + json_text_or_undefined(entry) +
                   "\" → rewrite as a neutral example, not a recommendation. Use phrasing like "
                   "\"sommige gebruikers kiezen voor...\" instead of \"gebruik...\"\n";
    }

    Json thin = json_array_member(eeat_review, "thin_sections");
    if (!thin.empty()) {
        out += "\n### THIN SECTIONS (expand to 400-600+ words with 3-5 paragraphs of SPECIFIC "
               "facts)\n";
        for (const Json& entry : thin) {
            out += list.next() + ". Section \"" + json_text_or_undefined(entry) +
                   "\" — add specific numbers, measurements, concrete examples, or actionable "
                   "steps. NO generic statements.\n";
            // The sample pair is repeated under every thin section, indented and without a number,
            // so it reads as part of that instruction.
            out += "   BAD: \"Gezonde voeding is belangrijk voor honden\"\n";
            out += "   GOOD: \"Volwassen honden hebben voeding nodig met 18-22% eiwit en 5-8% "
                   "vet\"\n";
        }
    }

    std::string guidance = json_str_member(eeat_review, "missing_expert_guidance");
    // The guidance is a single text, not a list. Only the exact lower-case "none" is taken to mean
    // that nothing is missing; other wording is passed on as a finding.
    if (!guidance.empty() && guidance != "none") {
        out += "\n### MISSING EXPERT GUIDANCE\n";
        out += list.next() + ". " + guidance + "\n";
        out += "   → Add a paragraph explaining when to consult a professional (doctor, vet, "
               "specialist, etc.) with specific warning signs.\n";
        out += "   Example: \"Neem contact op met een dierenarts wanneer je hond plotseling "
               "minder eet, koorts heeft of gedragsveranderingen vertoont.\"\n";
    }

    Json fact_checks = json_array_member(eeat_review, "fact_check_issues");
    if (!fact_checks.empty()) {
        out += "\n### FACT-CHECK ISSUES (HIGHEST PRIORITY — factual accuracy)\n";
        // Without a severity the claim is marked HIGH, and without a suggested fix the model is
        // told to remove the claim, so each entry ends in an action it can carry out.
        for (const Json& entry : fact_checks)
            out += list.next() + ". [" + to_upper(field_or(entry, "severity", "high")) +
                   "] CLAIM: \"" + json_str_member(entry, "claim") +
                   "\"\n   → PROBLEM: " + json_str_member(entry, "issue") + "\n   → APPLY FIX: " +
                   field_or(entry, "suggested_fix", "remove the claim entirely") + "\n";
    }

    // Issues of both reviews grouped by their exact area text, groups in order of first use.
    std::vector<std::pair<std::string, std::vector<Json>>> groups;
    // The SEO review goes first, so its areas lead. An area used by both reviews yields one
    // heading with the SEO entries before the E-E-A-T ones.
    for (const Json* review : {&seo_review, &eeat_review}) {
        for (const Json& entry : json_array_member(*review, "issues")) {
            std::string area = field_or(entry, "area", "undefined");
            // A linear search over a vector keeps the order of first use, which a sorted or hashed
            // map would lose.
            auto group = groups.begin();
            while (group != groups.end() && group->first != area) ++group;
            if (group == groups.end()) {
                groups.emplace_back(area, std::vector<Json>{});
                // Adding to the vector may move its storage and invalidate the iterator, so it is
                // taken anew before the entry is stored.
                group = groups.end() - 1;
            }
            group->second.push_back(entry);
        }
    }
    for (const auto& [area, entries] : groups) {
        out += "\n### " + to_upper(area) + "\n";
        for (const Json& entry : entries) {
            // Severity falls back to "UNDEFINED" here, unlike the HIGH of fact checks. The area is
            // upper-cased only in the heading; grouping compared it as written.
            out += list.next() + ". [" + to_upper(field_or(entry, "severity", "undefined")) + "] " +
                   json_str_member(entry, "problem") + "\n";
            out += "   → FIX: " + json_str_member(entry, "fix") + "\n";
            std::string section = json_str_member(entry, "section");
            if (!section.empty()) out += "   → SECTION: " + section + "\n";
        }
    }
    // The name out is a reference into the list, so a plain return would copy the text; the move
    // hands it over, and the list is not used afterwards.
    return std::move(out);
}

std::string suggested_meta(const Json& seo_review, std::string_view current_title) {
    std::string out;
    std::string title = json_str_member(seo_review, "suggested_title");
    // Only the title is compared with the current one, exactly and with case, so an unchanged
    // title asks for no change. The meta texts are passed on whenever they are not empty.
    if (!title.empty() && title != current_title) out += "\n- CHANGE TITLE TO: \"" + title + "\"";
    std::string meta_title = json_str_member(seo_review, "suggested_meta_title");
    if (!meta_title.empty()) out += "\n- USE META TITLE: \"" + meta_title + "\"";
    std::string description = json_str_member(seo_review, "suggested_meta_description");
    if (!description.empty()) out += "\n- USE META DESCRIPTION: \"" + description + "\"";
    return out;
}

} // namespace qv
