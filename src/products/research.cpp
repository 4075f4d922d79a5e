/*
 * Collects review facts for a list of products, one product after another. For each name it
 * searches the web when a key is given, drops shop results, reads up to three pages and asks a
 * model to turn them into a fixed set of members. Each step has a fallback: a snippet replaces an
 * unreadable page, a prompt without sources replaces an empty search, and default values replace a
 * failed extraction. Failed searches and extractions leave a line in the log, and the run goes on
 * with the next product.
 */
#include "products/research.h"

#include <array>
#include <chrono>
#include <utility>

#include "platform/ascii.h"
#include "platform/http.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "records/html_text.h"

namespace qv {

namespace {

// The content is the page's text when the page could be read, otherwise the snippet from the
// search result.
struct Source {
    std::string title;
    std::string content;
};

// The country is kept apart from the language code because the two can differ: "en" searches in
// "us" and "pt" in "br".
struct LanguageRow {
    std::string_view code;
    std::string_view country;
    std::string_view name;
};

// A code missing from this table still works: the lookups below fall back to "us" and "English",
// while the code itself is sent on unchanged.
constexpr std::array<LanguageRow, 7> k_languages = {{{"nl", "nl", "Dutch"},
                                                     {"en", "us", "English"},
                                                     {"es", "es", "Spanish"},
                                                     {"de", "de", "German"},
                                                     {"fr", "fr", "French"},
                                                     {"pt", "br", "Portuguese"},
                                                     {"it", "it", "Italian"}}};

// Shops matched in every country list their name and a dot; the rest a full domain. Tweakers
// counts only for its price-comparison pages.
constexpr std::array<std::string_view, 14> k_shop_fragments = {
    "amazon.",        "bol.com",
    "coolblue.",      "mediamarkt.",
    "ebay.",          "walmart.com",
    "aliexpress.com", "alternate.nl",
    "megekko.nl",     "idealo.",
    "beslist.nl",     "kieskeurig.nl",
    "saturn.de",      "tweakers.net/pricewatch"};

// With three sources, page text takes up at most 7500 code points of a prompt. Snippets are not
// cut to this length.
constexpr size_t k_page_chars = 2500;
constexpr size_t k_max_sources = 3;

// The text of one review page, or none when it cannot be had: only http and https links, at
// most 2 MiB, and (being an address from a search result) never one that leads into the
// owner's own network.
std::optional<std::string> fetch_review_page(const std::string& link) {
    const std::string lower = to_lower(link);
    if (!lower.starts_with("http://") && !lower.starts_with("https://")) return std::nullopt;
    HttpRequest request;
    request.url = link;
    request.origin = AddressOrigin::Outside;
    request.headers = {{"Accept", "text/html"}};
    request.user_agent = "Mozilla/5.0 (compatible; Parvelith/1.0)";
    request.timeout = std::chrono::seconds(6);
    request.max_redirects = 5;
    request.max_body_bytes = k_max_review_page_bytes;
    // An oversized page is still used up to the limit, which is enough because just the first
    // k_page_chars of its text are kept.
    request.on_overflow = BodyOverflow::Truncate;
    auto response = http_send(request);
    // A failed request and a status outside 200 to 299 look the same to the caller, which then
    // uses the snippet; neither is logged.
    if (!response.ok() || response->status < 200 || response->status > 299) return std::nullopt;
    return page_text_from_html(body_text(*response), k_page_chars);
}

// log_line is set when the search itself failed. No sources and no log line means that the search
// was answered but gave nothing usable.
struct SearchOutcome {
    std::vector<Source> sources;
    std::optional<std::string> log_line;
};

SearchOutcome search_sources(const std::string& key, const std::string& name,
                             const std::string& code) {
    SearchOutcome outcome;
    HttpRequest request;
    request.method = "POST";
    request.url = service_base("serper", "https://google.serper.dev") + "/search";
    request.headers = {{"X-API-KEY", key}, {"Content-Type", "application/json"}};
    // The quotes ask for the name as one phrase. Building the body as JSON escapes them, along
    // with any quotes inside the name.
    request.body = json_dump(Json{{"q", "\"" + name + "\" review OR test OR specifications"},
                                  {"gl", serper_country_for_language(code)},
                                  {"hl", code},
                                  {"num", 8}});
    request.timeout = std::chrono::seconds(30);
    request.max_body_bytes = k_max_service_answer_bytes;
    auto response = http_send(request);
    if (!response.ok()) {
        outcome.log_line = "Serper error for \"" + name + "\": " + response.error();
        return outcome;
    }
    if (response->status < 200 || response->status > 299) {
        outcome.log_line =
            "Serper answered " + std::to_string(response->status) + " for \"" + name + "\"";
        return outcome;
    }
    // An answer that is not readable JSON, or has no "organic" list, is treated as a search
    // without results and not as an error.
    auto body = parse_json(body_text(*response));
    const Json answer = body.ok() && body->is_object() ? *body : Json::object();
    const Json organic = answer.contains("organic") && answer["organic"].is_array()
                             ? answer["organic"]
                             : Json::array();
    // Shops are removed before any page is fetched. Eight results are requested although three are
    // kept, so up to five shops can drop out of a full answer without leaving a gap.
    for (const Json& result : drop_shop_results(organic, k_max_sources)) {
        const std::string title = json_str_member(result, "title");
        const std::string link = json_str_member(result, "link");
        std::optional<std::string> page;
        // A result without a link does not match a shop, so it is kept and contributes its title
        // and snippet.
        if (!link.empty()) page = fetch_review_page(link);
        outcome.sources.push_back({title, page ? *page : json_str_member(result, "snippet")});
    }
    return outcome;
}

// Returns the system prompt first and the user prompt second. The sources decide the wording: with
// them the model may state just what they say, without them it is told to use its own knowledge.
// Both versions ask for the same members, so gather_product_review_data can merge either answer in
// the same way.
std::pair<std::string, std::string> extraction_prompts(const std::string& name,
                                                       const std::string& code,
                                                       const std::string& language_name,
                                                       const std::vector<Source>& sources) {
    if (!sources.empty()) {
        std::string text;
        for (size_t i = 0; i < sources.size(); ++i) {
            if (i) text += "\n\n";
            // Sources are numbered from 1 and separated by a blank line, so the model can tell
            // where one ends.
            text += "Source " + std::to_string(i + 1) + ": " + sources[i].title + "\n" +
                    sources[i].content;
        }
        return {"You are a product data extractor. Extract factual information from review "
                "sources. Only state facts found in the sources. Always respond in valid JSON. "
                "Respond in " +
                    language_name + ".",
                "Product: " + name + "\nLanguage: " + code + "\n\n" + text +
                    "\n\nExtract JSON: { \"product_name\": \"" + name +
                    "\", \"key_specs\": {}, \"pros\": [\"max 5\"], \"cons\": [\"max 4\"], "
                    "\"use_cases\": [\"max 3\"], \"summary\": \"2-3 sentences\" }"};
    }
    return {"You are a knowledgeable product expert. Provide accurate product specifications, "
            "pros, cons, and use cases based on your training data. Be factual and honest - if "
            "you are not sure about a specification, omit it rather than guessing. Always "
            "respond in valid JSON. Respond in " +
                language_name + ".",
            "Product: " + name + "\nLanguage: " + code +
                "\n\nProvide product information based on your knowledge. Include real "
                "specifications where you are confident. JSON format: { \"product_name\": \"" +
                name +
                "\", \"key_specs\": {\"spec_name\": \"value\"}, \"pros\": [\"max 5 real "
                "pros\"], \"cons\": [\"max 4 real cons\"], \"use_cases\": [\"max 3 ideal use "
                "cases\"], \"summary\": \"2-3 sentence expert summary\" }"};
}

} // namespace

std::string serper_country_for_language(std::string_view code) {
    for (const LanguageRow& row : k_languages)
        if (row.code == code) return std::string(row.country);
    return "us";
}

std::string product_language_name(std::string_view code) {
    for (const LanguageRow& row : k_languages)
        if (row.code == code) return std::string(row.name);
    return "English";
}

// Looks through the whole link and not just the host, which is what lets the Tweakers entry match
// on its path. An empty link matches nothing.
bool is_shop_domain(std::string_view link) {
    const std::string lower = to_lower(link);
    for (std::string_view fragment : k_shop_fragments)
        if (lower.find(fragment) != std::string::npos) return true;
    return false;
}

std::vector<Json> drop_shop_results(const Json& results, size_t limit) {
    std::vector<Json> kept;
    if (!results.is_array()) return kept;
    for (const Json& result : results) {
        // Checked before each addition, so a limit of 0 keeps nothing. With limit 3, the results
        // shop, A, shop, B, C, D give A, B, C in the order of the search.
        if (kept.size() >= limit) break;
        if (!is_shop_domain(json_str_member(result, "link"))) kept.push_back(result);
    }
    return kept;
}

std::string page_text_from_html(std::string_view html, size_t max_chars) {
    // The cut comes after the conversion, so markup does not use up the allowance, and it counts
    // code points so that no character is split.
    return cut_code_points(html_to_prompt_text(html), max_chars);
}

// Does not fail as a whole: every given name yields an entry in "items", whatever went wrong on
// the way. A name given twice is researched twice and appears twice in "items", while "by_name"
// keeps the later result.
Json gather_product_review_data(const ProductResearchRequest& request) {
    // "nl" stands in for a missing or empty language, not for an unknown one: "sv" stays "sv" and
    // is paired with "English" and "us".
    const std::string code =
        request.language && !request.language->empty() ? *request.language : "nl";
    const std::string language_name = product_language_name(code);
    // A key made of blanks becomes empty, which skips the search and leads to the prompts without
    // sources.
    const std::string key = request.search_key ? trim(*request.search_key) : std::string();

    Json log = Json::array();
    Json items = Json::array();
    Json by_name = Json::object();
    for (const std::string& given : request.product_names) {
        const std::string name = trim(given);
        std::vector<Source> sources;
        if (!key.empty()) {
            SearchOutcome searched = search_sources(key, name, code);
            if (searched.log_line) log.push_back(*searched.log_line);
            sources = std::move(searched.sources);
        }

        // These defaults give every item the same members, also when the model fails or leaves
        // some out.
        Json item = {{"product_name", name},       {"key_specs", Json::object()},
                     {"pros", Json::array()},      {"cons", Json::array()},
                     {"use_cases", Json::array()}, {"summary", "No research data available."}};
        auto [system, user] = extraction_prompts(name, code, language_name, sources);
        // Without a model callback an error takes the place of the answer, so it goes through the
        // same logging and keeps the same defaults as a failed call.
        Result<Json> answer = request.ask_model ? request.ask_model(system, user, 0.2)
                                                : Result<Json>(Error("no model"));
        if (!answer.ok()) {
            log.push_back("Extraction failed for \"" + name + "\": " + answer.error());
        } else if (!answer->is_object()) {
            log.push_back("Extraction for \"" + name + "\" returned no object");
        } else {
            // Members from the answer replace the defaults whatever their type, and extra members
            // are kept. Readers such as product_facts_block therefore check each type before use.
            for (auto it = answer->begin(); it != answer->end(); ++it) item[it.key()] = it.value();
            // Put back after the merge because the answer has its own product_name, which may be
            // spelled differently from the name that was asked for.
            item["product_name"] = name;
        }
        item["name"] = name;
        // The prompts do not ask for a rating or verdict, so these are null unless the model adds
        // them. Setting them here means the copy below finds all six members.
        if (!item.contains("rating")) item["rating"] = nullptr;
        if (!item.contains("verdict")) item["verdict"] = nullptr;

        // The copy leaves out the names and the summary. It has to be made before the item is
        // moved into the list further down.
        Json copy = Json::object();
        for (const char* member : {"key_specs", "pros", "cons", "use_cases", "rating", "verdict"})
            copy[member] = item[member];
        by_name[name] = std::move(copy);
        // Written after a failed extraction as well, so the count tells how many sources were
        // found and not whether the model could use them.
        log.push_back("Researched \"" + name + "\" (" + std::to_string(sources.size()) +
                      " sources)");
        items.push_back(std::move(item));
    }
    return Json{
        {"by_name", std::move(by_name)}, {"items", std::move(items)}, {"log", std::move(log)}};
}

} // namespace qv
