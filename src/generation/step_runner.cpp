/*
 * Carries out one pipeline step by looking its type up in a table of functions with a shared
 * signature and calling the one found. The function reads the fixed facts in RunContext and
 * changes RunState. Results travel from step to step through the state: the article object and the
 * stored variables are written by one step and read by later ones, so the order of steps decides
 * what each one sees. The writing and rewriting functions here replace the article only after the
 * model's answer has passed their checks, so a failed call leaves the earlier article in place.
 * Success answers a short note, failure an Error.
 */
#include "generation/step_runner.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <variant>

#include "ai/answers.h"
#include "generation/finishing_steps.h"
#include "generation/prompt_blocks.h"
#include "generation/prompt_context.h"
#include "generation/research_steps.h"
#include "generation/review_steps.h"
#include "images/image_step.h"
#include "pipeline/step_catalog.h"
#include "pipeline/step_options.h"
#include "platform/ascii.h"
#include "platform/http.h"
#include "platform/regex.h"
#include "platform/utf8.h"
#include "products/research.h"
#include "records/generation_helpers.h"
#include "records/html_text.h"
#include "store/store.h"

namespace qv {

namespace {

// All six are single ASCII bytes, so trimming can't cut through a UTF-8 character; a non-breaking
// space is not in the set and stays.
constexpr std::string_view k_blanks = " \t\r\n\f\v";

// The text without leading and trailing ASCII blanks.
std::string trim_blanks(std::string_view text) {
    const auto first = text.find_first_not_of(k_blanks);
    // A text of blanks only ends here. Without this return, substr would start at npos and throw.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(k_blanks);
    return std::string(text.substr(first, last - first + 1));
}

// Windows line ends count as one break: the CR is dropped and the LF after it writes the
// replacement. With " | ", "a\r\nb" becomes "a | b", while "a\n\nb" becomes "a |  | b". Callers
// use it to keep log entries and error texts on one line.
std::string replace_line_breaks(std::string_view text, std::string_view with) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n' || text[i] == '\r')
            out += with;
        else
            out += text[i];
    }
    return out;
}

// Answers none instead of a default, so each caller sets its own: 0.7 for writing, 0.5 for a
// custom prompt. A number stored as text, such as "0.7", counts as absent.
std::optional<double> number_setting(const Json& config, const char* key) {
    if (!config.is_object()) return std::nullopt;
    auto it = config.find(key);
    if (it == config.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// Removes the prefix once at most, and the comparison is case-sensitive.
std::string drop_prefix(std::string text, std::string_view prefix) {
    if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
    return text;
}

// A free-text answer without the code fence a model likes to wrap it in.
std::string remove_fences(std::string_view answer) {
    std::string text = trim_blanks(answer);
    // The longer fence has to be tried first. If the bare one went first, "```html" would leave
    // the word "html" at the start of the article.
    text = drop_prefix(std::move(text), "```html");
    text = drop_prefix(std::move(text), "```");
    // The size test comes first because size() - 3 would wrap around on a shorter text.
    if (text.size() >= 3 && text.compare(text.size() - 3, 3, "```") == 0)
        text.resize(text.size() - 3);
    return trim_blanks(text);
}

// Compiled once, on first use. The flags let the heading be written in either case and run over
// several lines, and the lazy group stops at the first closing tag, so a second heading is not
// swallowed.
const Regex& h1_pattern() {
    static const Regex pattern = Regex::built_in("(?is)<h1[^>]*>(.*?)</h1>");
    return pattern;
}

// Writes the article from the built-in prompts. The state stays untouched until the last lines, so
// each early return keeps whatever article was there before.
StepOutcome write_step(const Step& step, const RunContext& context, RunState& state) {
    const PromptContext prompts = build_prompt_context(context, state, step.config);
    QV_ASSIGN_OR_RETURN(ProviderConfig provider,
                        step_llm_options(context.input.provider, *context.input.db, step.config));
    const double temperature = number_setting(step.config, "temperature").value_or(0.7);
    // The attempts end in one of three ways: an Error, a NoJson that carries the model's last
    // answer, or the parsed Json. The NoJson case is kept apart because its text may still be a
    // usable article.
    JsonAttempts attempts =
        chat_json_attempts(provider, context.client, prompts.system, prompts.user, temperature);
    Json answer;
    if (auto* error = std::get_if<Error>(&attempts)) return *error;
    if (auto* none = std::get_if<NoJson>(&attempts)) {
        // An answer without JSON is accepted as the article itself from 300 words on. A shorter
        // one is more likely a refusal or a question, so its first 200 characters go into the
        // error on a single line.
        if (word_count(none->last_answer) < 300) {
            return Error(
                "The model returned no JSON. It answered: \"" +
                replace_line_breaks(first_code_points(trim_blanks(none->last_answer), 200), " ") +
                "\"");
        }
        const std::string html = remove_fences(none->last_answer);
        // The title comes from the article's own first h1, else from the brief. An article rescued
        // this way has just content and title, so later steps can't count on an excerpt or meta
        // texts.
        const std::string title =
            strip_with_pattern(h1_pattern().find(html)).value_or(context.input.brief.title);
        answer = Json{{"content", html}, {"title", title}};
    } else {
        answer = std::get<Json>(std::move(attempts));
    }
    // This limit guards both ways of getting here. It counts the words of the raw content, whereas
    // the note at the end strips the tags first, so the two numbers can differ.
    if (word_count(json_str_member(answer, "content")) < 100)
        return Error("The model returned an empty or too short article");
    const std::string final_check = json_str_member(answer, "final_check");
    if (!trim_blanks(final_check).empty()) {
        // The lock is taken only now, after the model call, and is given back at the end of this
        // block. Taken earlier, it would keep other users of the database waiting as long as the
        // model takes to answer.
        auto held = context.input.db->lock();
        write_log(held, context.input.brief_id,
                  "final check by the writer: " +
                      replace_line_breaks(first_code_points(final_check, 1500), " | "));
    }
    // The answer replaces the whole article object and is not merged, so members of an earlier
    // article that the new answer lacks are gone.
    state.article = std::move(answer);
    return std::to_string(word_count(strip_tags(article_content(state)))) + " words";
}

// Rewrites the previous article after the editor's feedback. Outside a rewrite run it answers a
// note and changes nothing, so a pipeline that contains this step also works for a first article.
StepOutcome rewrite_step(const Step& step, const RunContext& context, RunState& state) {
    if (!context.input.rewrite) return std::string("skipped (not a rewrite)");
    const PromptContext prompts = build_prompt_context(context, state, step.config);
    QV_ASSIGN_OR_RETURN(ProviderConfig provider,
                        step_llm_options(context.input.provider, *context.input.db, step.config));
    const Json feedback = {{"feedback", context.input.rewrite->instructions},
                           {"focus_keyword", context.facts.focus_keyword}};
    // The rewrite prompt is built on top of the normal writing prompts, so the model gets the
    // brief's context together with the old text and the feedback.
    const RewritePrompt rewrite = build_quality_rewrite_prompt(
        prompts.system, prompts.user, context.input.rewrite->previous_content, feedback,
        context.language);
    QV_ASSIGN_OR_RETURN(Json answer,
                        chat_json(provider, context.client, rewrite.system, rewrite.user, 0.7));
    // Parsed into a separate value first: an answer without content returns here and the article
    // in the state survives.
    QV_ASSIGN_OR_RETURN(Json article, parse_article_answer(answer));
    state.article = std::move(article);
    return std::string("rewritten");
}

// Runs the owner's own prompt. The "output" setting decides where the answer goes: "json" merges
// known members into the article, "variable" stores the text under a name, and any other value
// replaces the article's content.
StepOutcome custom_llm_step(const Step& step, const RunContext& context, RunState& state) {
    const StepVariables vars = build_step_variables(context, state);
    const std::string system = fill_template_vars(json_str_member(step.config, "system"), vars);
    const std::string user = fill_template_vars(json_str_member(step.config, "user"), vars);
    // Tested after filling, so a prompt made of nothing but a placeholder whose value is empty is
    // caught as well.
    if (trim_blanks(user).empty()) return Error("This step has no prompt");
    QV_ASSIGN_OR_RETURN(ProviderConfig provider,
                        step_llm_options(context.input.provider, *context.input.db, step.config));
    const double temperature = number_setting(step.config, "temperature").value_or(0.5);
    const std::string output = json_str_member(step.config, "output");
    if (output == "json") {
        QV_ASSIGN_OR_RETURN(Json answer,
                            chat_json(provider, context.client, system, user, temperature));
        // Merging touches known members only: an answer with "title" and "tags" changes the title,
        // and "tags" is ignored.
        merge_article_json(state.article, answer);
        return std::string("merged");
    }
    QV_ASSIGN_OR_RETURN(std::string text,
                        chat_text(provider, context.client, system, user, temperature));
    if (output == "variable") {
        const std::string name = json_str_member(step.config, "var_name");
        if (name.empty()) return Error("Give the variable a name");
        // A second step with the same name overwrites the value. A name that equals a built-in one
        // is stored but not seen by templates, since build_step_variables lets the built-in names
        // win.
        state.variables[name] = std::move(text);
        return "stored as {{" + name + "}}";
    }
    std::string content = remove_fences(text);
    // Keeps a refusal or a one-line reply from overwriting a finished article.
    if (word_count(content) < 50) return Error("The answer was too short to replace the article");
    // Setting a member by name works on an object; on a list or a text it would throw.
    if (!state.article.is_object()) state.article = Json::object();
    state.article["content"] = std::move(content);
    return std::string("content replaced");
}

bool has_line_break(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// Calls a web service with address, header values and body filled from the step variables. The
// answer can be used in two independent ways, as a stored variable and as article members, and a
// step may ask for both.
StepOutcome http_request_step(const Step& step, const RunContext& context, RunState& state) {
    const StepVariables vars = build_step_variables(context, state);
    const std::string url = fill_template_vars(json_str_member(step.config, "url"), vars);
    if (url.empty()) return Error("This step has no URL");
    // The owner's step talks to web services only: no file:, ftp: or other schemes of libcurl.
    if (!starts_with_ignoring_ascii_case(url, "http://") &&
        !starts_with_ignoring_ascii_case(url, "https://"))
        return Error("Only http and https addresses can be called");
    std::string method = json_str_member(step.config, "method");
    for (char& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    HttpRequest request;
    // GET and PUT are recognised in any letter case; an empty or different method goes out as
    // POST.
    request.method = method == "GET" ? "GET" : method == "PUT" ? "PUT" : "POST";
    request.url = url;
    request.timeout = std::chrono::seconds(60);
    // The answer becomes a variable or part of the article: far past any real one is refused.
    request.max_body_bytes = k_max_service_answer_bytes;
    // The pairs are bound by reference so that they can be moved into the request; the list lives
    // until the loop ends.
    for (auto& [name, value] : parse_header_lines(json_str_member(step.config, "headers"), vars)) {
        // A filled value could smuggle further headers or a second request into the stream.
        if (has_line_break(name) || has_line_break(value))
            return Error("The header " + name + " holds a line break");
        request.headers.emplace_back(std::move(name), std::move(value));
    }
    const std::string body = fill_template_vars(json_str_member(step.config, "body"), vars);
    // A GET goes out without a body even when the step has one configured.
    if (!body.empty() && method != "GET") {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = body;
    }
    QV_ASSIGN_OR_RETURN(HttpResponse response, http_send(request));
    const std::string text = body_text(response);
    // Checked before the answer is used, so the text of an error page reaches neither a variable
    // nor the article.
    if (response.status < 200 || response.status > 299)
        return Error(url + " answered " + status_line(response.status) + ": " +
                     first_code_points(text, 200));
    const std::string var_name = json_str_member(step.config, "var_name");
    if (!var_name.empty()) state.variables[var_name] = text;
    // Only the JSON value true switches merging on; 1 or the text "true" does not. The object test
    // comes first because value() throws on anything else.
    if (step.config.is_object() && step.config.value("merge_json", Json()) == Json(true)) {
        // The answer is outside text: one nested too deeply is no article.
        if (!json_nesting_exceeds(text)) {
            // Parsing reports bad input through is_discarded instead of an exception. An answer
            // that is not JSON leaves the article alone, and the step still succeeds.
            const Json parsed = Json::parse(text, nullptr, false);
            if (!parsed.is_discarded()) merge_article_json(state.article, parsed);
        }
    }
    return "HTTP " + status_line(response.status);
}

// Hands the picture work to run_images_step and copies its result back. The request carries two
// sets of title and keyword: the article's title with the brief's own keyword, and the run's
// versions, cleaned of stale years.
StepOutcome images_step(const Step&, const RunContext& context, RunState& state) {
    ImageStepRequest request;
    request.brief_id = context.input.brief_id;
    request.site_id = context.input.site.id;
    request.site_language = context.language;
    request.brief_content = context.input.brief.content();
    request.title = json_str_member(state.article, "title");
    request.focus_keyword = context.input.brief.focus_keyword;
    request.content = article_content(state);
    request.excerpt = json_str_member(state.article, "excerpt");
    request.run_title = context.facts.title;
    request.run_focus_keyword = context.facts.focus_keyword;
    // The function holds a reference to the context, so it must not be kept beyond this step. It
    // asks the run's provider, as this step's own configuration is not read.
    request.ask_model = [&context](const std::string& system, const std::string& user,
                                   double temperature) {
        return chat_json(context.input.provider, context.client, system, user, temperature);
    };
    QV_ASSIGN_OR_RETURN(ImageStepResult result, run_images_step(*context.input.db, request));
    // Written back only on a change, so a run that places no picture doesn't add an empty content
    // member to the article.
    if (result.content != request.content) {
        if (!state.article.is_object()) state.article = Json::object();
        state.article["content"] = std::move(result.content);
    }
    // Picture and alt text are replaced together, so an alt text never stays behind with a
    // different picture. Without a new picture both keep their earlier values.
    if (result.featured_image) {
        state.featured_image = std::move(result.featured_image);
        state.featured_image_alt = std::move(result.featured_image_alt);
    }
    return result.result_text;
}

// Researches the brief's products; the findings feed the writing prompt's product facts.
StepOutcome product_research_step(const Step& /*step*/, const RunContext& context,
                                  RunState& state) {
    const std::vector<std::string> names = brief_product_names(context.input.brief);
    if (names.empty()) return std::string("skipped (no products)");
    ProductResearchRequest request;
    request.search_key = context.input.keys.serper_key;
    request.product_names = names;
    request.language = context.language;
    request.ask_model = [&context](const std::string& system, const std::string& user,
                                   double temperature) {
        return chat_json(context.input.provider, context.client, system, user, temperature);
    };
    Json findings = gather_product_review_data(request);
    std::string note;
    // Joins the text lines of the log, so "a" and "b" become "a; b". This has to happen before the
    // findings are moved into the state below.
    for (const Json& line : json_member(findings, "log"))
        if (line.is_string()) note += (note.empty() ? "" : "; ") + line.get<std::string>();
    state.product_findings = std::move(findings);
    return note;
}

using StepBehaviour = StepOutcome (*)(const Step&, const RunContext&, RunState&);

struct StepRunner {
    std::string_view type;
    StepBehaviour run;
};

// What the run does for each step type of the catalogue. Only catalogue types belong here; a
// catalogue type missing here is one the run cannot do yet.
constexpr StepRunner k_step_runners[] = {
    {"research", research_step},
    {"competitors", competitors_step},
    {"product_research", product_research_step},
    {"write", write_step},
    {"rewrite", rewrite_step},
    {"seo_review", seo_review_step},
    {"eeat_review", eeat_review_step},
    {"tailored_rewrite", tailored_rewrite_step},
    {"resolve_sources", resolve_sources_step},
    {"final_polish", final_polish_step},
    {"ensure_product_blocks", ensure_product_blocks_step},
    {"clean_html", clean_html_step},
    {"validate_links", validate_links_step},
    {"images", images_step},
    {"custom_llm", custom_llm_step},
    {"http_request", http_request_step},
};

// The behaviour of a catalogue step type, or null for a type the catalogue does not list or the
// run has no behaviour for.
StepBehaviour find_step_behaviour(std::string_view type) {
    if (find_step_type(type) == nullptr) return nullptr;
    for (const StepRunner& runner : k_step_runners)
        if (runner.type == type) return runner.run;
    return nullptr;
}

} // namespace

// Splits at the first colon only, so "X-Time: 10:30" gives the name "X-Time" and the value
// "10:30".
std::vector<std::pair<std::string, std::string>> parse_header_lines(std::string_view text,
                                                                    const StepVariables& vars) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Moved on before the colon test: otherwise the continue for a line without a colon would
        // read that same line forever.
        start = end + 1;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // Lines are split before the values are filled, so a line break inside a variable can't
        // start a new header here. It does stay in the value, because trimming also comes before
        // filling; http_request_step therefore checks the filled pairs.
        out.emplace_back(trim_blanks(line.substr(0, colon)),
                         fill_template_vars(trim_blanks(line.substr(colon + 1)), vars));
    }
    return out;
}

// Builds a fresh article from the known members and fills gaps where it can: the title from the
// content's first h1, the meta title from the title.
Result<Json> parse_article_answer(const Json& answer) {
    const std::string content = json_str_member(answer, "content");
    // Storing the answer's JSON text as the article would publish raw JSON: refuse instead.
    if (content.empty()) return Error("The rewrite answer holds no article content");
    std::string title = json_str_member(answer, "title");
    if (title.empty()) {
        // With "<h1>Best <em>bikes</em></h1>" the title becomes "Best bikes". Without a heading it
        // stays empty, which is not an error.
        if (auto m = h1_pattern().find(content); m && m->group(1)) {
            static const Regex tags = Regex::built_in("<[^>]+>");
            title = trim_blanks(tags.replace_all(m->group(1)->text, ""));
        }
    }
    std::string meta_title = json_str_member(answer, "meta_title");
    // Must follow the title fallback above, so that a title found in the heading also serves as
    // meta title.
    if (meta_title.empty()) meta_title = title;
    // Anything but a list becomes an empty list, so readers of the article can rely on the type.
    // The contains test is needed because reading a missing member of a const object is undefined.
    Json faq = answer.is_object() && answer.contains("faq_items") && answer["faq_items"].is_array()
                   ? answer["faq_items"]
                   : Json::array();
    return Json{{"title", title},
                {"content", content},
                {"excerpt", json_str_member(answer, "excerpt")},
                {"meta_title", meta_title},
                {"meta_description", json_str_member(answer, "meta_description")},
                {"slug", json_str_member(answer, "slug")},
                {"faq_items", std::move(faq)}};
}

// The article test comes before the lookup and answers a note, not an error. Content made of
// blanks only counts as no article.
StepOutcome run_step(const Step& step, const RunContext& context, RunState& state) {
    if (is_post_write_step(step.type) && trim_blanks(article_content(state)).empty())
        return std::string("skipped (no article yet — put this step after 'Write the article')");
    if (const StepBehaviour run = find_step_behaviour(step.type)) return run(step, context, state);
    return Error("Unknown step type: " + step.type);
}

// The views point at the string literals in the table, so they stay valid for the whole program.
std::vector<std::string_view> step_types_with_runner() {
    std::vector<std::string_view> types;
    for (const StepRunner& runner : k_step_runners) types.push_back(runner.type);
    return types;
}

} // namespace qv
