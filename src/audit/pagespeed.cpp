/*
 * Asks Google's PageSpeed Insights service for mobile performance figures of a site's home page
 * and a few crawled pages, and turns the answers into small JSON entries for the report.
 * measure_pagespeed picks the addresses, sends the requests one after another on the calling
 * thread, and stores the figures through answer_entry or, for a failed or refused request, an
 * error text through error_entry. The `error` member is what marks an entry as failed, and a note
 * is added when no entry is without it. Figures that are missing or not numeric become null
 * instead of failing the entry.
 */
#include "audit/pagespeed.h"

#include <cmath>
#include <set>
#include <thread>

#include "audit/url_rules.h"
#include "platform/http.h"

namespace qv {

namespace {

// Counts the home page too, so at most four other pages are measured.
constexpr size_t k_max_measured = 5;
constexpr auto k_request_timeout = std::chrono::seconds(90);
// A Lighthouse answer is a few hundred kilobytes; past this it is no answer we can use.
constexpr size_t k_max_answer_bytes = 16 * 1024 * 1024;

// The first segment of the address's path: "about" for /about, "" for "/".
std::string section_of(const std::string& url) {
    std::string path = url_path(url);
    size_t start = path.find_first_not_of('/');
    if (start == std::string::npos) return "";
    size_t end = path.find('/', start);
    return path.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Puts the home page first, then takes crawled pages in their given order, at most one per
// section. With /blog/a, /blog/b and /about crawled, the result is the home page, /blog/a and
// /about.
std::vector<std::string> urls_to_measure(const RoastOptions& options,
                                         const std::vector<RoastPage>& pages) {
    std::string home = url_compare_form(options.url);
    std::vector<std::string> urls = {home};
    std::set<std::string> sections;
    for (const RoastPage& page : pages) {
        if (urls.size() >= k_max_measured) break;
        // Tested before the section is recorded, so a page that did not answer 200 does not use up
        // its section for a later one.
        if (page.status != 200 || url_compare_form(page.url) == home) continue;
        if (sections.insert(section_of(page.url)).second) urls.push_back(page.url);
    }
    return urls;
}

// The member path of an object; null where a member is missing or a value is no object.
const Json& at_path(const Json& value, std::initializer_list<std::string_view> path) {
    // A pointer, because a reference could not be moved on to the next member. Nothing is copied,
    // so the result must not outlive `value`.
    const Json* at = &value;
    for (std::string_view key : path) at = &json_member(*at, key);
    return *at;
}

// JSON has no notation for NaN or infinity, so such a value is stored as null.
Json finite_or_null(double value) {
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

// A millisecond figure: a real is rounded, an integer kept as it is; stored as a real either way.
Json milliseconds(const Json& value) {
    // nlohmann counts unsigned numbers as integers too. A real such as 1234.6 goes to the next
    // branch and becomes 1235.0; text or a missing metric ends as null.
    if (value.is_number_integer()) return finite_or_null(value.get<double>());
    if (value.is_number_float()) return finite_or_null(std::round(value.get<double>()));
    return nullptr;
}

Json answer_entry(const std::string& url, const Json& answer) {
    const Json& audits = at_path(answer, {"lighthouseResult", "audits"});
    auto metric = [&](std::string_view name) -> const Json& {
        return at_path(audits, {name, "numericValue"});
    };
    Json entry = Json::object();
    entry["url"] = url;
    const Json& score = at_path(answer, {"lighthouseResult", "categories", "performance", "score"});
    // Lighthouse scores run from 0 to 1, so 0.87 becomes 87. Rounding also removes the error of
    // the binary product: 0.29 * 100 falls just below 29.
    entry["score"] =
        score.is_number() ? finite_or_null(std::round(score.get<double>() * 100)) : Json(nullptr);
    entry["lcp_ms"] = milliseconds(metric("largest-contentful-paint"));
    entry["fcp_ms"] = milliseconds(metric("first-contentful-paint"));
    const Json& cls = metric("cumulative-layout-shift");
    // Keeps three decimals: 0.1234 is scaled to 123.4, rounded to 123 and stored as 0.123.
    entry["cls"] = cls.is_number() ? finite_or_null(std::round(cls.get<double>() * 1000) / 1000)
                                   : Json(nullptr);
    entry["tbt_ms"] = milliseconds(metric("total-blocking-time"));
    entry["ttfb_ms"] = milliseconds(metric("server-response-time"));
    entry["field"] = at_path(answer, {"loadingExperience", "overall_category"});
    return entry;
}

Json error_entry(const std::string& url, std::string error) {
    return Json{{"url", url}, {"error", std::move(error)}};
}

} // namespace

PageSpeedOutcome measure_pagespeed(const RoastOptions& options,
                                   const std::vector<RoastPage>& pages) {
    return measure_pagespeed(options, pages, k_rate_limit_pause);
}

PageSpeedOutcome measure_pagespeed(const RoastOptions& options, const std::vector<RoastPage>& pages,
                                   std::chrono::milliseconds rate_limit_pause) {
    PageSpeedOutcome outcome;
    if (!options.enabled("speed")) return outcome;
    std::string base = service_base("pagespeed", "https://www.googleapis.com");
    for (const std::string& url : urls_to_measure(options, pages)) {
        HttpRequest request;
        // The key is encoded like the address, so no character of it can end the parameter or
        // add one of its own.
        request.url = base + "/pagespeedonline/v5/runPagespeed?url=" + url_encode_component(url) +
                      "&strategy=mobile&category=performance";
        if (!options.pagespeed_key.empty())
            request.url += "&key=" + url_encode_component(options.pagespeed_key);
        request.timeout = k_request_timeout;
        request.max_body_bytes = k_max_answer_bytes;
        Result<HttpResponse> response = http_send(request);
        // Only a 429 is repeated, and only once; a request that got no answer at all is not. The
        // second response replaces the first, so a second 429 becomes an error entry below. The
        // pause blocks the calling thread.
        if (response.ok() && response->status == 429) {
            std::this_thread::sleep_for(rate_limit_pause);
            response = http_send(request);
        }
        // The client's error texts never hold the request's address, and with it the key.
        if (!response.ok()) {
            outcome.entries.push_back(error_entry(url, response.error()));
            continue;
        }
        if (response->status < 200 || response->status > 299) {
            outcome.entries.push_back(
                error_entry(url, "PageSpeed answered " + std::to_string(response->status)));
            continue;
        }
        Result<Json> answer = parse_json(body_text(*response));
        if (!answer.ok()) continue;
        outcome.entries.push_back(answer_entry(url, *answer));
    }
    // Starts as false for an empty list, so the note needs at least one entry, and a single entry
    // without `error` is enough to suppress it.
    bool all_failed = !outcome.entries.empty();
    for (const Json& entry : outcome.entries)
        if (!entry.contains("error")) all_failed = false;
    if (all_failed) {
        outcome.note =
            options.pagespeed_key.empty()
                ? "Google's PageSpeed service refused the requests (it allows very few without a "
                  "key). Add a free Google API key in the scan form to get Core Web Vitals; the "
                  "server-side speed checks above still ran."
                : "Google's PageSpeed service did not answer; the server-side speed checks still "
                  "ran.";
    }
    return outcome;
}

} // namespace qv
