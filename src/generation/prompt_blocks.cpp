/*
 * Builds instruction texts for the model by appending to strings, so the order of the appends is
 * the order in which the model reads the parts. One function produces a complete system and user
 * prompt for rewriting an article; the others return fragments or edit a given text. The density
 * rule and the tone block end up as values in the pairs that the template filler substitutes. JSON
 * settings are type-checked before they are read, and a missing or mistyped text drops its own
 * line or block instead of failing the build.
 */
#include "generation/prompt_blocks.h"

#include "platform/text.h"
#include "records/json_text.h"
#include "refine/prompt_fields.h"

namespace qv {

namespace {

// The language's English name for the prompts; a site without a language writes Dutch.
std::string prompt_language_name(std::string_view language) {
    return language.empty() ? std::string("Dutch") : language_label(language);
}

} // namespace

RewritePrompt build_quality_rewrite_prompt(std::string_view system_prompt,
                                           std::string_view user_prompt,
                                           std::string_view article_html, const Json& context,
                                           std::string_view language) {
    // Reaches the output only through the two default prompts; a caller that passes both prompts
    // must name the language in them itself.
    const std::string label = prompt_language_name(language);
    RewritePrompt out;
    out.system = !system_prompt.empty()
                     ? std::string(system_prompt)
                     : "You are an expert SEO content writer. Write comprehensive, "
                       "well-structured articles in " +
                           label +
                           ". Use HTML formatting (h2, h3, p, ul, ol, strong, em tags). The "
                           "article must be at least 1500 words.";
    // Added to a given system prompt as well as to the default one, so the model always learns
    // that it is rewriting.
    out.system += "\n\nIMPORTANT: You are REWRITING an existing article that failed quality "
                  "checks. You must address ALL the quality feedback issues while keeping the "
                  "good parts of the original article.";

    std::string& user = out.user;
    user = !user_prompt.empty() ? std::string(user_prompt)
                                : "Rewrite and improve the following article in " + label + ".";
    if (json_truthy(context)) {
        user += "\n\n=== QUALITY FEEDBACK (fix these issues) ===";
        const Json& feedback = json_member(context, "feedback");
        if (feedback.is_string() && !trim(feedback.get_ref<const std::string&>()).empty())
            user += "\n" + cut_code_points(feedback.get_ref<const std::string&>(), 3000);
        const Json& checks = json_member(context, "checks");
        if (checks.is_array()) {
            // A check counts as failed unless its `passed` is truthy, so one without that member
            // is listed too. Type "seo", score 60 and details "Too short" give "- SEO (score:
            // 60/100): Too short"; without details the line ends after the colon.
            for (const Json& check : checks) {
                if (json_truthy(json_member(check, "passed"))) continue;
                user += "\n- " + to_upper(json_plain_text(json_member(check, "type"))) +
                        " (score: " + json_value_display(json_member(check, "score")) + "/100): ";
                const Json& details = json_member(check, "details");
                if (json_truthy(details)) user += cut_code_points(json_plain_text(details), 500);
            }
        }
    }
    // Only the first 15000 code points go in, so the model does not see the tail of a longer
    // article. Cutting by code points keeps multi-byte characters whole.
    if (!article_html.empty())
        user += "\n\n=== ORIGINAL ARTICLE ===\n" + cut_code_points(article_html, 15000);
    user += "\n\nPlease rewrite and improve this article addressing ALL the quality issues above."
            "\n\n=== MANDATORY RESPONSE FORMAT ==="
            "\nYou MUST respond with a valid JSON object with these keys:"
            "\n{\"content\": \"<HTML article>\", \"meta_description\": \"<150-160 chars>\", "
            "\"meta_title\": \"<50-60 chars>\", \"slug\": \"<url-slug>\"}";
    const Json& keyword = json_member(context, "focus_keyword");
    // The type test must come first: get_ref throws when the value is not a string.
    if (keyword.is_string() && !keyword.get_ref<const std::string&>().empty()) {
        const std::string& k = keyword.get_ref<const std::string&>();
        user += "\n\nCRITICAL KEYWORD REQUIREMENTS (your article will be automatically scored):";
        user += "\n- The focus keyword is: \"" + k + "\"";
        user += "\n- You MUST use this EXACT phrase \"" + k +
                "\" (copy-paste it!) at least 8-15 times in the content";
        user += "\n- The <h1> title MUST contain \"" + k + "\"";
        user += "\n- The first paragraph MUST contain \"" + k + "\"";
        user += "\n- At least 2 <h2> headings MUST contain \"" + k + "\"";
        user +=
            "\n- The meta_description MUST contain \"" + k + "\" and be EXACTLY 150-160 characters";
        user += "\n- The meta_title MUST contain \"" + k + "\" and be 50-60 characters";
        user += "\n- Using individual words separately does NOT count - use the complete phrase "
                "as-is";
    }
    user += "\n\nDo NOT wrap the JSON in markdown code blocks. Return ONLY the JSON object.";
    return out;
}

std::string keyword_density_rule(std::string_view focus_keyword) {
    const size_t words = word_count(focus_keyword);
    // A two-word keyword gets "6-8", three words get "4-5" and four or more get "2-3"; a count of
    // zero falls into the first group.
    const char* times = words < 3 ? "6-8" : words == 3 ? "4-5" : "2-3";
    return std::string("Use the (grammatically adapted) focus keyword maximum ") + times +
           " times in body text. More = keyword stuffing = rejection";
}

std::string tone_instructions_block(const Json& tone) {
    // The order here is the order of the lines in the block, whatever the order in the settings.
    static constexpr std::pair<std::string_view, std::string_view> k_lines[] = {
        {"formality", "Formality"},
        {"audience_type", "Target audience"},
        {"writing_style", "Writing style"},
        {"brand_voice", "Brand voice"}};
    std::string lines;
    for (const auto& [key, label] : k_lines) {
        // A value that is not a string, or is empty, loses its line. With only formality
        // "informal" and brand voice "Warm" the block is the heading, "Formality: informal" and
        // "Brand voice: Warm".
        const Json& value = json_member(tone, key);
        if (!value.is_string() || value.get_ref<const std::string&>().empty()) continue;
        if (!lines.empty()) lines += "\n";
        lines += std::string(label) + ": " + value.get<std::string>();
    }
    return lines.empty() ? "" : "TONE OF VOICE:\n" + lines;
}

std::string
fill_user_prompt_template(std::string_view template_text,
                          const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string text(template_text);
    // Each pair makes one pass over the result of the pass before. For "{a} {b}" with a = "{b}"
    // and then b = "x", the passes give "{b} {b}" and "x x"; with the pairs swapped the result is
    // "{b} x". Placeholders without a pair stay as they are.
    for (const auto& [key, value] : pairs) {
        const std::string placeholder = "{" + key + "}";
        std::string out;
        size_t last = 0;
        // The search runs over the old text while the values go into `out`, so a value that
        // contains its own placeholder is not expanded again and cannot loop.
        for (size_t pos; (pos = text.find(placeholder, last)) != std::string::npos;
             last = pos + placeholder.size()) {
            out.append(text, last, pos - last);
            out += value;
        }
        out.append(text, last, std::string::npos);
        text = std::move(out);
    }
    return text;
}

std::string append_product_block_markers(std::string_view article,
                                         const std::vector<std::string>& product_names) {
    std::string text(article);
    for (size_t i = 0; i < product_names.size(); ++i) {
        const std::string& name = product_names[i];
        // Looks for the name among the entries before this one, so only its first occurrence is
        // handled.
        if (std::find(product_names.begin(), product_names.begin() + static_cast<long>(i), name) !=
            product_names.begin() + static_cast<long>(i))
            continue;
        const std::string marker = "[PRODUCT_BLOCK: " + name + "]";
        // The comparison is exact, including case and spacing. A marker already in the article
        // stays where it is; new ones are added at the end in list order.
        if (text.find(marker) == std::string::npos) text += "\n" + marker;
    }
    return text;
}

} // namespace qv
