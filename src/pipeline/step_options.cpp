/*
 * Turns a step's JSON config into decisions for the run and supplies the rule texts from which
 * prompts are put together. Each decision has a fallback for absent settings: the step type
 * settles whether a failure stops the run, and the run's own provider configuration serves the
 * model call. The prompt functions join constant texts into new strings, so a caller may extend a
 * result without touching the shared constants. No state is kept between calls, and only the
 * choice of another provider reaches the database, under a lock taken here.
 */
#include "pipeline/step_options.h"

#include <optional>

#include "pipeline/step_catalog.h"

namespace qv {

namespace {

// Only a JSON true lifts the competitor rule. Settings that are null or an array, a missing key,
// the number 1 and the text "true" all give false, so malformed settings leave the rule in the
// prompt.
bool allows_competitor_sources(const Json& site_settings) {
    if (!site_settings.is_object()) return false;
    auto it = site_settings.find("allow_competitor_sources");
    return it != site_settings.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

// The explicit setting is tried first and the step type is the fallback. Matching is exact, so an
// `on_error` of "Stop", "skip" or the boolean true is treated as if it were absent: a write step
// with "skip" still stops the run, and a step of another type with "Stop" does not.
bool step_stops_on_error(const Step& step) {
    if (step.config.is_object()) {
        auto it = step.config.find("on_error");
        if (it != step.config.end() && it->is_string()) {
            // The reference avoids copying the text and points into step.config. The is_string
            // test has to come before it, because get_ref throws when the stored value has another
            // type.
            const auto& value = it->get_ref<const std::string&>();
            if (value == "continue") return false;
            if (value == "stop") return true;
        }
    }
    // Reached when the config is not an object, has no `on_error`, or holds a value other than the
    // two known texts. A new step type therefore lets the run go on after a failure unless it is
    // added here or its config says "stop".
    return step.type == "write" || step.type == "rewrite";
}

// The phase comes from the catalogue entry, so a new step type gets the right answer here from its
// table row alone. A name that the catalogue does not know gives false, the same answer as a step
// that can run at any time; a caller that must tell the two apart has to look the type up itself.
bool is_post_write_step(std::string_view type) {
    const StepType* entry = find_step_type(type);
    return entry != nullptr && entry->phase == StepPhase::PostWrite;
}

// There are three outcomes. With neither setting the run's configuration is returned as it is.
// With the run's own provider, named or implied, only the model can differ: a run on model "m1"
// and a config of {"model": "m2"} give the run's configuration with "m2". With another provider
// the configuration is built by provider_config, and nothing of the run is carried over, not even
// its model name.
Result<ProviderConfig> step_llm_options(const ProviderConfig& run, Db& db, const Json& config) {
    std::optional<std::string> provider = json_non_empty_str(config, "provider");
    std::optional<std::string> model = json_non_empty_str(config, "model");
    if (!provider && !model) return run;

    // The run's own provider keeps the run's key and address; only another provider is read
    // from the settings.
    if (!provider || *provider == run.provider) {
        // The change is made on a copy because the run's configuration is the starting point for
        // its other steps too; a model chosen for one step must not leak into the next. When the
        // config names the run's provider but no model, the copy is returned unaltered.
        ProviderConfig copy = run;
        if (model) copy.model = std::move(*model);
        return copy;
    }
    // The lock is taken only on this path, so a step that stays with the run's provider never
    // waits for the database. It is held until provider_config has returned, since that call works
    // through the locked handle. If the config names no model, an empty optional is passed on
    // instead of the run's model, which belongs to a different provider.
    auto held = db.lock();
    return provider_config(held, *provider, std::move(model));
}

// Adjacent literals are joined without a separator, so each rule carries its own line break at the
// end and each wrapped line needs its trailing space. The last rule has no line break: whatever
// follows must bring one, as k_competitor_rule and competitor_rule_block do. A const at namespace
// scope is normally private to its source file; the extern declaration in the included header is
// what lets other files link to it, and this holds for the two texts below as well.
const std::string_view k_quality_rules =
    "QUALITY RULES (apply to the whole article, they are checked in review):\n"
    "1. NUMBERS MUST ADD UP. Every total, range, average or example calculation equals the sum "
    "of the components you show: recompute it before you write it down. A worked example uses "
    "exactly the cost items of the article's own checklist or table, and the conclusion repeats "
    "the same final figure.\n"
    "2. HEADINGS DESCRIBE, THEY DO NOT NUMBER. No headings like \"Stap 3: ...\" or \"Step 3: "
    "...\" unless the article is a step-by-step guide. A structure that the intro promises (for "
    "example a checklist in five steps) is delivered exactly by the headings.\n"
    "3. ONE VOICE. One narrator throughout, by default an editorial \"we\" (\"wij/we\", "
    "\"nosotros\", \"we\"). Never mix \"I\" and \"we\". Never invent a personal anecdote or an "
    "author bio.\n"
    "4. VERIFIABLE FACTS ONLY. Every concrete figure, percentage, price or study names its "
    "source and year, with a link when a source URL is available. No vague attributions "
    "(\"according to several sources\", \"public price lists\", \"experts say\"). Otherwise give "
    "a clearly labelled estimate, or leave the figure out.\n"
    "5. NO REPETITION. Each key figure or tip appears once in the body; the snippet or short "
    "answer may repeat it once. The FAQ adds new information and does not answer the body's "
    "questions again. The conclusion summarises without listing the numbers again.\n"
    "6. NO UNSUPPORTED CLAIMS in the intro or elsewhere (\"the costs people forget most often\", "
    "\"the best\", \"everyone\"). Use modest, defensible wording instead (\"costs that often fall "
    "outside the budget\").\n"
    "7. Check grammar and idiom in the article language before you answer.\n"
    "8. NATURAL KEYWORD USE. Never force the focus keyword in as a fixed phrase where it is not "
    "natural in the article language (a noun stacked with \"explanation\"/\"uitleg\"/\"guide\"). "
    "Use its grammatical form in the H1 and the intro, and varied wording in the H2s and the "
    "conclusion. The same awkward phrase does not return in the H1, several H2s and the "
    "conclusion.\n"
    "9. ONE WARNING, FEW TIMES. A recurring recommendation or disclaimer (\"see a "
    "vet/doctor/professional\") appears at most about four times: in the short answer, in the "
    "one section about it, in the step where it matters and in one FAQ answer. It does not "
    "appear in the intro, in every section, in the mistakes list or in the conclusion.\n"
    "10. ONE LINE ON THRESHOLDS. Time limits, amounts, doses and \"when to act\" advice are "
    "identical everywhere (table, body, lists, FAQ, conclusion). Decide the rule once (\"after "
    "one day: call; after 24-48 hours: urgent\") and repeat exactly that.\n"
    "11. PRIMARY SOURCES. Link to the original study, publication or official body (authors, "
    "year, journal), not to a news or popular-science article about it. Never use the same URL "
    "twice in one sentence or paragraph.\n"
    "12. SOURCES MUST SUPPORT THE CLAIM, TITLES MUST BE ACCURATE. A link backs only what that "
    "source actually says. An unprotected job title (therapist, coach, consultant, specialist) "
    "is never presented as a regulated profession: say that the title is not protected and "
    "point to a regulated profession (a veterinary behaviour specialist, a doctor) or a "
    "recognised professional register.\n"
    "14. FRESH DATA. Today's year is given in this prompt. Never use a figure, price or \"status "
    "as of\" date that is more than a year old without saying so; preferably leave it out. "
    "Never write a date like \"stand oktober 2023\" in a current article.\n"
    "15. SOURCES ON THE SAME SUBJECT. A source is about the very subject of the sentence: a "
    "WordPress claim needs a WordPress or web-security source, not an advisory about other "
    "software. No source on that exact subject means no citation.\n"
    "16. NO INVENTED CASES. A made-up example is never presented as a customer case. A "
    "calculation example is labelled as an example and built on the owner's figures or on named "
    "sources. When the owner material holds a real case, use that case instead.\n"
    "17. NO TEMPLATE TICS. Stock set-ups (\"Stel:\", \"Een herkenbaar scenario:\", \"Denk eens "
    "aan\", \"Imagine\") open a paragraph at most once per article. Sections do not all get the "
    "same shape: vary sentence length and structure as an expert colleague would.\n"
    "18. ONE CORE MESSAGE, TWICE AT MOST. The central thesis (\"count three years, not the build "
    "price\") is argued once in the body and may return once in the intro and once in the "
    "conclusion; not in every section and not in the call to action.\n"
    "20. NO INVENTED OWN FIGURES. Never attribute a price, range, duration or statistic to the "
    "organisation (\"in our projects\", \"our clients pay\") unless it is in the owner material; "
    "use the owner's prices exactly as given.\n"
    "19. DO NOT DUPLICATE SIBLING ARTICLES. A subtopic that has its own linked article gets two "
    "or three sentences and a link, not a full section, so that this article keeps its own main "
    "keyword.";

// The opening line claims precedence over earlier instructions, so this text has to come after
// k_quality_rules in a prompt. Rule 11 refers to "rule 1-10" of this list and asks for the key
// "final_check" in a JSON answer; adding or renumbering a rule means adjusting that range. The
// double square brackets of the PLACEHOLDER, CHECK and IMAGE markers set them apart from the
// pipeline's single-bracket link placeholders, which the closing paragraph tells the model to
// leave alone.
const std::string_view k_additional_quality_rules =
    "ADDITIONAL QUALITY RULES (these win over earlier instructions when they conflict; they "
    "apply in the article language):\n"
    "1. EXPERIENCE: REAL OR NOT. Never invent cases, clients, figures, quotes, test results or "
    "experiences. Use only experience data that is explicitly in the input (owner material, a "
    "case, project data, the author). When it is missing, ALWAYS put a visible plain-text marker "
    "[[PLACEHOLDER: real case/figures/screenshot about X]], with X the subject of the section, at "
    "the logical place (never an HTML comment, so that it cannot be published unnoticed) and "
    "keep the rest general. Write no sentences that suggest experience without support (\"we "
    "often see\", \"in our practice\", \"the mistakes we meet most\") unless a concrete example "
    "from the input stands right next to them. Introduce a hypothetical example as an example "
    "(\"suppose a hairdresser...\"), never as experience; it never replaces the placeholder.\n"
    "2. AUTHOR AND SENDER. When the input names an author, add an author line under the title "
    "and a bio of 2-3 sentences at the end. Name the own company at most twice: once where it is "
    "substantively relevant and once in the call to action. No sales claims (team composition, "
    "response time, \"the best\") in the intro or in the informative sections. The call to "
    "action only invites contact: no promises about speed, quality or the team, and no fixed "
    "brand slogans (\"a site is never finished\").\n"
    "3. KEEP THE TITLE'S PROMISE. Deliver concretely what the title promises (amounts, steps, a "
    "comparison, an answer). A title that promises costs gets ranges per cost item in a table. "
    "Every step can actually be done. Without real figures in the input, give sourced ranges or "
    "a marker, never vague wording alone (\"quickly a few thousand euros\").\n"
    "4. INTERNAL CONSISTENCY. Overviews, pillars, steps, timelines, tables and the conclusion "
    "share one order, one set of numbers and one timing. Count the numbered or named steps in "
    "the title, the intro and the headings, and rewrite until the counts are equal. No empty "
    "step headings that only point elsewhere. An overview block that returns in full later is "
    "cut to at most 3 sentences or removed.\n"
    "5. ONE SEARCH GOAL (CANNIBALISATION). Decide the single main search goal and its angle in "
    "one sentence. A section that overlaps an internally linked article stays short (2-4 "
    "sentences) and refers to it, with link text that makes the difference in angle clear. The "
    "core message appears at most twice (intro and conclusion).\n"
    "6. SOURCES. Prefer primary sources (official documentation, government, research, the "
    "organisation itself) over articles that quote them. A source is about exactly the subject "
    "of the claim. A figure older than 18 months is replaced by a newer source, left out, or "
    "marked [[CHECK: outdated figure]]. Add no new factual claims without a source.\n"
    "7. NO TEMPLATE LANGUAGE. Do not open with the stock scenario \"You did X, but...\" or "
    "\"Suppose:\"; open with the answer, a sharp statement or the case. Avoid \"Honest "
    "answer:\", \"The nice thing about...\", \"One thing almost everyone overlooks\", \"A "
    "familiar scenario:\", \"In short\", \"In the world of...\", \"Let's take a look\" and their "
    "equivalents in the article language. Vary sentence and paragraph length; not every section "
    "ends with a list.\n"
    "8. IMAGES. Every image belongs to its section. Where a real picture says more than a stock "
    "photo (a screenshot, a quote, a dashboard, a before/after), put a visible suggestion "
    "[[IMAGE: what should be shown]] at that spot.\n"
    "9. SPELLING AND DETAILS. No capitals in mid-sentence, brand names written consistently, "
    "correct spelling. Do not present structured-data tips (FAQ schema) as an SEO advantage when "
    "Google no longer shows rich results for them.\n"
    "10. INTERNAL LINKS. The internal-link placeholders [INTERNAL_LINK: anchor | keyword] belong "
    "in the article body only: at least 3, spread over different sections (when a list of "
    "articles to link to is given), never in the FAQ, in headings, in the FAQ list or in the "
    "final check. Never remove them while editing.\n"
    "11. FINAL CHECK. Return an extra key \"final_check\" (a short plain-text string) in the JSON "
    "answer, never inside the article content, and always include it, even when everything is "
    "done. It lists all PLACEHOLDER, CHECK and IMAGE markers, the chosen main search goal and "
    "angle, which internal articles may overlap, and per rule 1-10 \"done\" or what is still "
    "open.\n"
    "INTERNAL LINK AND SOURCE PLACEHOLDERS: the pipeline's own placeholders (the internal-link "
    "placeholders [INTERNAL_LINK: anchor | keyword] and the <source> tags) are not markers in "
    "the sense of these rules. Keep adding them, and leave them exactly as they are, with single "
    "square brackets.";

// The leading line break lets this text be attached directly to the quality rules, whose last rule
// does not end its line. It has no closing break either, so the text after it must start with its
// own.
const std::string_view k_competitor_rule =
    "\nNO COMPETITOR LINKS. Never link to, quote or recommend the website of a business that "
    "sells what this site sells (other agencies, shops, comparison sites run by competitors) and "
    "do not use their price lists as a source. For prices and market data use the owner's own "
    "figures first, then neutral sources: statistics offices, branch organisations, government, "
    "standards bodies, research, the official documentation of the software discussed.";

// When the rule does not apply the result is an empty string rather than an error or an optional,
// so a caller can append it without a test of its own.
std::string competitor_rule_text(const Json& site_settings) {
    if (allows_competitor_sources(site_settings)) return "";
    return std::string(k_competitor_rule);
}

// Begins with a copy of the quality rules and appends to that, which leaves the shared constant as
// it is. The additional rules go last because they declare that they win over what was said
// earlier, and that includes the competitor rule.
std::string competitor_rule_block(const Json& site_settings) {
    std::string block(k_quality_rules);
    block += competitor_rule_text(site_settings);
    // Neither the quality rules nor the competitor rule ends with a line break, so the first break
    // closes the current line and the second makes the empty one. The spacing is therefore the
    // same whether the competitor rule was added or left out.
    block += "\n\n";
    block += k_additional_quality_rules;
    return block;
}

// The material is added word for word, without trimming or escaping. The result is a new string in
// both cases, so neither view has to outlive the call.
std::string append_owner_material(std::string_view instructions, std::string_view owner_material) {
    // Only a text of length zero counts as no material. A single space or line break still brings
    // in the whole paragraph, which would then announce material that is not there, so a caller
    // with possibly blank input should trim it first.
    if (owner_material.empty()) return std::string(instructions);
    std::string out(instructions);
    out +=
        "\n\nOWNER MATERIAL \u2014 the article is built around this. When you review, rewrite or "
        "polish: keep the owner's concrete details, keep the organisation voice, never remove "
        "an owner-based passage or turn it into generic text, and where the article is thin on "
        "this material strengthen it using only what is written here. Do not flag missing own "
        "experience when it is present below.\n\n";
    // The material must directly follow the paragraph, which points to it with "what is written
    // here" and "present below". Text that a caller adds after the result would read as part of
    // the owner's material.
    out += owner_material;
    return out;
}

} // namespace qv
