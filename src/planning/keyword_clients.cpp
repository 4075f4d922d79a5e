/*
 * Fetches keyword ideas from a suggestion service and a search service and boils them down to
 * short, distinct lists. google_suggest and serper_search each build one request and read it
 * through json_answer, where a failure becomes a null answer and ends as an empty result, not an
 * error. collect_keyword_ideas joins the parts: it asks the suggestion service with several
 * prefixes, picks from the pool and turns to the search service only when too few are left.
 * Keywords are compared in the form that normalize_keyword gives them.
 */
#include "planning/keyword_clients.h"

#include <array>
#include <unordered_set>

#include "platform/http.h"
#include "platform/json.h"
#include "platform/text.h"

namespace qv {

namespace {

// A suggestion answer is a few kilobytes; a search answer some tens. Anything far past that is
// a service gone wrong, and reading it on would only cost memory.
constexpr size_t k_max_suggest_bytes = 1024 * 1024;

// The first pause follows a suggestion request when another prefix may come; the second follows a
// paid search, to space it from whatever the caller asks next.
constexpr std::chrono::milliseconds k_suggest_pause{100};
constexpr std::chrono::milliseconds k_search_pause{200};
// Enough distinct suggestions to choose from: further prefixes would only cost requests.
constexpr size_t k_enough_suggestions = 20;
// The length a top-up aims for, and the length an overlong list is cut to.
constexpr size_t k_max_picks = 8;

using Prefixes = std::array<std::string_view, 7>;

// The query prefixes of a top-up; the bare seed is asked first.
const Prefixes& suggestion_prefixes(std::string_view language) {
    // A prefix is joined straight to the seed, so its trailing space is needed: "beste " and
    // "fiets" make "beste fiets". The tables run in order, and the loop may stop before the later
    // entries.
    static constexpr Prefixes english = {"",     "best ", "how to ", "what is ",
                                         "why ", "tips ", "cost of "};
    static constexpr Prefixes dutch = {"",        "beste ", "hoe ",   "wat is ",
                                       "waarom ", "tips ",  "kosten "};
    static constexpr Prefixes german = {"",       "beste ", "wie ",   "was ist ",
                                        "warum ", "tipps ", "kosten "};
    static constexpr Prefixes spanish = {"",         "mejor ",    "cómo ", "qué es ",
                                         "por qué ", "consejos ", "costo "};
    static constexpr Prefixes french = {"",          "meilleur ", "comment ", "qu est ce que ",
                                        "pourquoi ", "conseils ", "coût "};
    // The code must match exactly: "nl" gets the Dutch prefixes, while "nl-BE", like every other
    // language not listed here, gets the English ones.
    if (language == "nl") return dutch;
    if (language == "de") return german;
    if (language == "es") return spanish;
    if (language == "fr") return french;
    return english;
}

// Form encoding of a query value: a space becomes "+", every byte but ASCII letters, digits and
// "*-._" becomes %XX.
std::string form_encode(std::string_view text) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The bytes must be unsigned: a negative char shifted right would index outside k_hex. A UTF-8
    // "é" is two bytes and becomes "%C3%A9".
    for (unsigned char c : text) {
        const bool kept = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                          (c >= 'A' && c <= 'Z') || c == '*' || c == '-' || c == '.' || c == '_';
        if (kept) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += k_hex[c >> 4];
            out += k_hex[c & 0x0F];
        }
    }
    return out;
}

// The JSON answer of a request, or null when it failed, timed out, was cut at the size cap,
// answered outside 200-299 or did not answer JSON (an error page, say).
Json json_answer(const HttpRequest& request) {
    auto response = http_send(request);
    if (!response.ok() || response->status < 200 || response->status > 299) return nullptr;
    auto parsed = parse_json(body_text(*response));
    if (!parsed.ok()) return nullptr;
    return std::move(*parsed);
}

// The normalised text members `name` of the objects in the array member `list`.
void append_texts(const Json& answer, std::string_view list, std::string_view name,
                  std::vector<std::string>& out) {
    const Json& items = json_member(answer, list);
    if (!items.is_array()) return;
    for (const Json& item : items) {
        const Json& text = json_member(item, name);
        if (!text.is_string()) continue;
        std::string keyword = normalize_keyword(text.get<std::string>());
        if (!keyword.empty() && keyword != "0") out.push_back(std::move(keyword));
    }
}

} // namespace

// The client keeps only a pointer to the clock, so the clock must outlive it.
KeywordClient keyword_client(Clock& clock) {
    KeywordClient client;
    client.suggest_base = service_base("suggest", "https://suggestqueries.google.com");
    client.search_base = service_base("serper", "https://google.serper.dev");
    client.pauses = &clock;
    return client;
}

// The sets and comparisons here match exact strings, so " Fiets " and "fiets" count as one keyword
// only after passing through this.
std::string normalize_keyword(std::string_view keyword) {
    return to_lower(trim(keyword));
}

std::vector<std::string> read_keyword_list(std::string_view json_text) {
    auto parsed = parse_json(json_text);
    if (!parsed.ok() || !parsed->is_array()) return {};
    std::vector<std::string> out;
    for (const Json& item : *parsed) {
        // One entry that is no string voids the whole list: ["a", 5] reads as empty, not as "a"
        // alone.
        if (!item.is_string()) return {};
        out.push_back(item.get<std::string>());
    }
    return out;
}

// A failed request and a search without ideas look the same to the caller: both lists are empty.
// assign_focus_and_secondary relies on this to leave a brief alone when nothing came back.
SerperIdeas serper_search(const KeywordClient& client, std::string_view api_key,
                          std::string_view query, std::string_view country,
                          std::string_view language) {
    HttpRequest request;
    request.method = "POST";
    request.url = client.search_base + "/search";
    request.headers = {{"X-API-KEY", std::string(api_key)}, {"Content-Type", "application/json"}};
    request.body = json_dump(Json{{"q", query}, {"gl", country}, {"hl", language}, {"num", 10}});
    request.timeout = client.search_timeout;
    request.max_body_bytes = k_max_service_answer_bytes;
    SerperIdeas ideas;
    const Json answer = json_answer(request);
    append_texts(answer, "relatedSearches", "query", ideas.related);
    append_texts(answer, "peopleAlsoAsk", "question", ideas.questions);
    return ideas;
}

std::vector<std::string> google_suggest(const KeywordClient& client, std::string_view query,
                                        std::string_view language) {
    HttpRequest request;
    request.url = client.suggest_base + "/complete/search?client=firefox&q=" + form_encode(query) +
                  "&hl=" + form_encode(language);
    request.timeout = client.suggest_timeout;
    request.max_body_bytes = k_max_suggest_bytes;
    const Json answer = json_answer(request);
    std::vector<std::string> out;
    // The suggestions are the second element, as in ["fiets", ["fiets kopen", "fiets huren"]],
    // which yields two strings. The size test must come before index 1 is read, and a null answer
    // from json_answer ends here too. The strings are returned as received; normalising is left to
    // the callers.
    if (!answer.is_array() || answer.size() < 2 || !answer[1].is_array()) return out;
    for (const Json& item : answer[1])
        if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
}

// The seed must come in normalised, because it is compared with normalised candidates. For the
// seed "fiets", the candidates "Fiets", " Fiets kopen ", "fiets kopen" and "ab" give just "fiets
// kopen": the first equals the seed, the third is a repeat and the last is too short.
std::vector<std::string> pick_brief_keywords(std::string_view seed,
                                             std::span<const std::string> candidates,
                                             size_t maximum) {
    std::vector<std::string> picked;
    // The loop compares the size only after adding a keyword, so a maximum of 0 would never be met
    // there.
    if (maximum == 0) return picked;
    std::unordered_set<std::string> seen{std::string(seed)};
    for (const std::string& candidate : candidates) {
        std::string keyword = normalize_keyword(candidate);
        if (keyword.empty() || keyword == "0" || seen.contains(keyword)) continue;
        const size_t length = code_point_count(keyword);
        // Both ends are allowed: 3 and 80 code points pass, 2 and 81 do not.
        if (length < 3 || length > 80) continue;
        // The set takes its copy before the string is moved into the result; the other way round
        // it would record a moved-from string.
        seen.insert(keyword);
        picked.push_back(std::move(keyword));
        if (picked.size() == maximum) break;
    }
    return picked;
}

std::vector<std::string> dedupe_keyword_ideas(std::span<const std::string> ideas) {
    std::vector<std::string> out;
    // The views point into the caller's strings, which stay in place during the call, while the
    // result holds copies. The comparison is exact, so "Fiets" and "fiets" both remain until
    // pick_brief_keywords merges them.
    std::unordered_set<std::string_view> seen;
    for (const std::string& idea : ideas)
        if (seen.insert(idea).second) out.push_back(idea);
    return out;
}

// Five to ten keywords come back untouched and twelve come back as the first eight, both without a
// request. Only a list of four or fewer, with a seed that is not blank, reaches the services.
std::vector<std::string> collect_keyword_ideas(const std::vector<std::string>& current,
                                               std::string_view seed, std::string_view language,
                                               std::string_view country,
                                               const KeywordClient& client,
                                               const std::optional<std::string>& api_key) {
    const size_t n = current.size();
    if (n >= 5 && n <= 10) return current;
    if (n > 10) return {current.begin(), current.begin() + k_max_picks};
    const std::string base = normalize_keyword(seed);
    if (base.empty()) return current;

    std::vector<std::string> ideas;
    // Counts different suggestions across prefixes, since the same one often returns. If the bare
    // seed gives 10 and the next prefix 10 new ones, the loop stops after two requests.
    std::unordered_set<std::string> distinct;
    for (std::string_view prefix : suggestion_prefixes(language)) {
        for (std::string& idea : google_suggest(client, std::string(prefix) + base, language)) {
            distinct.insert(idea);
            ideas.push_back(std::move(idea));
        }
        if (distinct.size() >= k_enough_suggestions) break;
        client.pauses->sleep(k_suggest_pause);
    }
    const std::vector<std::string> unique_ideas = dedupe_keyword_ideas(ideas);

    // The current keywords go first so that they take their places before any new idea: three
    // usable ones leave room for at most five others.
    std::vector<std::string> candidates = current;
    candidates.insert(candidates.end(), unique_ideas.begin(), unique_ideas.end());
    std::vector<std::string> picked = pick_brief_keywords(base, candidates, k_max_picks);

    // The search service is paid per request: only when the free suggestions fell short.
    if (picked.size() <= 4 && api_key && !api_key->empty()) {
        SerperIdeas found = serper_search(client, *api_key, base, country, language);
        candidates.insert(candidates.end(), found.related.begin(), found.related.end());
        candidates.insert(candidates.end(), found.questions.begin(), found.questions.end());
        // Picks again from the start of the longer list, so earlier choices keep their places and
        // repeats between the two services drop out.
        picked = pick_brief_keywords(base, candidates, k_max_picks);
        client.pauses->sleep(k_search_pause);
    }
    // Picking can also shrink the list, as it drops repeats, the seed itself and lengths out of
    // range. If three keywords shrink to two and no ideas came in, the original three are returned
    // as they were.
    return picked.size() > n ? picked : current;
}

} // namespace qv
