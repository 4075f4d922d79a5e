/*
 * Reads what a publishing target answered and turns it into values the program can use, or into
 * sentences the owner can act on. Post ids and picture warnings are taken from a JSON answer.
 * Refusals are sorted by status code, by the code in the body and by whether the body is JSON or
 * an HTML page, and each recognised kind gets its own explanation. Functions with an optional
 * result return no value when the answer is not of their kind, so a caller can try another
 * explanation. Nothing here sends a request or keeps state between calls; the current time comes
 * in as an argument or from wall_clock_seconds.
 */
#include "publish/site_rules.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/ascii.h"
#include "platform/text.h"

namespace qv {

std::string site_platform_settings(const Site& site) {
    return site.platform();
}

namespace {

// Follows the path one object key at a time. A missing key, a step into something that is not an
// object, and a value whose text is empty all give no value, so response_post_id goes on to its
// next candidate instead of accepting an empty id.
std::optional<std::string> text_at(const Json& answer, const std::vector<std::string>& path) {
    const Json* at = &answer;
    for (const std::string& step : path) {
        if (!at->is_object()) return std::nullopt;
        auto it = at->find(step);
        if (it == at->end()) return std::nullopt;
        at = &*it;
    }
    std::string text = value_to_text(*at);
    if (text.empty()) return std::nullopt;
    return text;
}

} // namespace

// The path configured for the site comes first. When it is blank or leads to nothing, the usual
// places are tried in their listed order, so a wrong path does not by itself lose the id. With
// {"id": 7, "data": {"id": 9}} and no path, the top-level id wins and the result is 7.
std::optional<std::string> response_post_id(const Json& answer, std::string_view id_path) {
    const std::string path(trim(id_path));
    if (!path.empty()) {
        std::vector<std::string> steps;
        size_t start = 0;
        while (true) {
            size_t dot = path.find('.', start);
            // For the last step dot is npos, and dot - start is then a huge length that substr
            // clamps to the end of the string. "data.post.id" thus gives "data", "post" and "id",
            // and the check below ends the loop before start is computed from npos.
            steps.push_back(path.substr(start, dot - start));
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        if (auto found = text_at(answer, steps)) return found;
    }
    static const std::vector<std::vector<std::string>> k_fallbacks = {
        {"wordpress_post_id"}, {"post_id"}, {"id"}, {"data", "id"}, {"data", "post_id"}};
    for (const auto& candidate : k_fallbacks)
        if (auto found = text_at(answer, candidate)) return found;
    return std::nullopt;
}

// Anything but an array counts as no warnings, and array items that are not strings are skipped,
// so a malformed list cannot turn a successful publication into an error here.
std::vector<std::string> response_image_warnings(const Json& answer) {
    std::vector<std::string> warnings;
    const Json& list = json_member(answer, "image_warnings");
    if (!list.is_array()) return warnings;
    for (const Json& item : list)
        if (item.is_string()) warnings.push_back(item.get<std::string>());
    return warnings;
}

// Cuts the address at its last slash: ".../v1/publish" becomes ".../v1". It works as well when the
// route stands in a query, as in "index.php?rest_route=/quorvane/v1/publish", because the last
// slash is then the one inside the query. An address without a slash comes back whole.
std::string receiver_base(const Site& site) {
    const std::string& url = site.webhook_url;
    const size_t slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(0, slash);
}

// Only the address in the copy changes. The key and the platform stay those of the given site, so
// a request to the sibling endpoint can be built just like one to the original, and the caller's
// site is left as it was.
Site sibling_endpoint_url(const Site& site, std::string_view endpoint) {
    Site copy = site;
    copy.webhook_url = receiver_base(site) + "/" + std::string(endpoint);
    return copy;
}

namespace {

// The title of an HTML error page (a proxy's "502 Bad Gateway", a host's maintenance page), its
// white space folded; "" for a body that is no HTML page or has no title.
std::optional<std::string> html_page_title(std::string_view body) {
    // Only the first 4096 bytes are searched, so a title that closes later counts as missing. No
    // value means that the body is not an HTML page, while an empty string means a page without a
    // usable title; both callers depend on that difference.
    const std::string head = ascii_lower(trim(body.substr(0, std::min<size_t>(body.size(), 4096))));
    // The body must begin with a tag, so a JSON or plain-text message that merely quotes some HTML
    // is not taken for a page.
    if (!head.starts_with("<") || (head.find("<html") == std::string::npos &&
                                   head.find("<!doctype html") == std::string::npos))
        return std::nullopt;
    const size_t open = head.find("<title");
    // Looking for the closing bracket separately allows attributes on the title tag. A failed
    // search hands npos on through the chain, so the one check of end covers all three searches.
    const size_t start = open == std::string::npos ? open : head.find('>', open);
    const size_t end = start == std::string::npos ? start : head.find("</title", start);
    if (end == std::string::npos) return std::string();
    // The lower-cased copy only finds the places; the title is taken from the body itself.
    const std::string lead = trim(body);
    // The positions found in head fit lead because both have the same leading white space trimmed
    // off and lower-casing ASCII keeps the length. Changing the trimming of only one of them would
    // shift the title.
    std::string title;
    for (char c : std::string_view(lead).substr(start + 1, end - start - 1)) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        // A space is dropped at the start and after another space, so a title broken over two
        // indented lines, "502", then "   Bad Gateway", becomes "502 Bad Gateway". At most one
        // space can remain at the end, which the final trim removes.
        if (c == ' ' && (title.empty() || title.back() == ' ')) continue;
        title += c;
    }
    return trim(title);
}

} // namespace

// The status itself is not judged: any answer that holds an HTML page gives a text, even a 200.
// The title is added only when it says more than the status, and is cut to 200 code points.
std::optional<std::string> html_error_reason(const HttpResponse& response) {
    auto title = html_page_title(body_text(response));
    if (!title) return std::nullopt;
    const std::string status = status_line(response.status);
    if (title->empty() || equals_ignoring_ascii_case(*title, status)) return status;
    return status + ": " + cut_code_points(*title, 200);
}

// Takes the reason from the best source available: the title of an HTML page, then the message of
// a JSON refusal, then the raw body. The page test has to come before the raw body, or the owner
// would be shown markup. max_chars limits the quoted reason, not the whole sentence.
std::string site_answered(const HttpResponse& response, size_t max_chars) {
    const std::string status = status_line(response.status);
    const std::string body = body_text(response);
    // An HTML page is the proxy's or the host's, not the receiver's words: only its title is a
    // reason, and none when it repeats the status.
    if (auto title = html_page_title(body)) {
        if (title->empty() || equals_ignoring_ascii_case(*title, status))
            return "Site answered " + status;
        return "Site answered " + status + ": " + cut_code_points(*title, max_chars);
    }
    // A receiver's JSON refusal says its reason in one member; the rest of the object (codes,
    // data) means nothing to the owner. A message that only repeats the status adds nothing.
    if (auto message = receiver_error_message(body)) {
        // Skipping four characters drops the number and its space, so for "404 Not Found" both
        // that text and a bare "Not Found" count as repetition. The min keeps substr from throwing
        // when the status line is shorter than four characters.
        if (equals_ignoring_ascii_case(*message, status) ||
            equals_ignoring_ascii_case(*message, status.substr(std::min(status.size(), size_t{4}))))
            return "Site answered " + status;
        return "Site answered " + status + ": " + cut_code_points(*message, max_chars);
    }
    return "Site answered " + status + ": " + cut_code_points(body, max_chars);
}

// Someone who runs their own API is told about the limits of several servers, since its language
// is unknown here; every other platform gets the advice for a PHP website.
std::string too_large_text(std::string_view platform, uint64_t bytes) {
    const std::string size = byte_size_text(bytes);
    if (platform == k_platform_custom)
        return "Your API refused the article as too large (" + size +
               "). Raise the request size limits of your API and of the web server in front of "
               "it above that (in PHP post_max_size and upload_max_filesize, in nginx "
               "client_max_body_size, in Apache LimitRequestBody), then publish again.";
    return "The website refused the article as too large (" + size +
           "). Raise PHP's post_max_size and upload_max_filesize on the website and the web "
           "server's body limit (client_max_body_size in nginx, LimitRequestBody in Apache) above "
           "that, then publish again.";
}

std::string site_key(const Site& site) {
    return site.api_key;
}

// A 404 alone is not enough, since a web server or a missing post can give one too. The code
// rest_no_route is WordPress's own sign that its REST API runs but has no such route registered.
bool is_no_such_route(const HttpResponse& response) {
    if (response.status != 404) return false;
    auto body = parse_json(body_text(response));
    return body.ok() && json_str_member(*body, "code") == "rest_no_route";
}

namespace {

// The time stamp a signed request carried, in Unix seconds.
std::optional<int64_t> sent_timestamp(const HttpRequest& sent) {
    // Header names are compared without regard to case, as HTTP requires. The check for digits and
    // the limit of 12 characters keep stoll from throwing on text or on a number too large for 64
    // bits; a value that fails them is passed over as if the header were absent.
    for (const auto& [name, value] : sent.headers)
        if (equals_ignoring_ascii_case(name, "X-Quorvane-Timestamp") && is_ascii_digits(value) &&
            value.size() <= 12)
            return std::stoll(value);
    return std::nullopt;
}

} // namespace

// Recognises just the two refusals in which the plugin rejects a request for its time or its
// repetition; other 401 answers give no value and are left to other checks such as rest_api_block.
std::optional<std::string> plugin_signature_refusal(const HttpRequest& sent,
                                                    const HttpResponse& response) {
    if (response.status != 401) return std::nullopt;
    auto body = parse_json(body_text(response));
    if (!body.ok() || !body->is_object()) return std::nullopt;
    const std::string code = json_str_member(*body, "code");
    if (code != "qv_stale_request" && code != "qv_replayed_request") return std::nullopt;
    // The offset is measured against the stamp the request carried, not against the present time,
    // so a slow answer does not distort it. If either time is missing, the plugin's own message is
    // used below.
    if (code == "qv_stale_request") {
        const auto site_time = json_int64(json_member(json_member(*body, "data"), "site_time"));
        const auto ours = sent_timestamp(sent);
        if (site_time && ours) return clock_offset_text(*site_time - *ours);
    }
    std::string message = json_str_member(*body, "message");
    if (message.empty()) return std::nullopt;
    return message;
}

// A positive argument means that the site's clock is ahead. Minutes are rounded to the nearest:
// -400 seconds gives (400 + 30) / 60 = 7, so "7 minutes behind". From 120 minutes on the amount is
// told in hours, rounded the same way: 9000 seconds are 150 minutes, and (150 + 30) / 60 gives "3
// hours".
std::string clock_offset_text(int64_t site_minus_ours) {
    const int64_t seconds = site_minus_ours < 0 ? -site_minus_ours : site_minus_ours;
    const int64_t minutes = (seconds + 30) / 60;
    const std::string amount = minutes < 120 ? std::to_string(minutes) + " minutes"
                                             : std::to_string((minutes + 30) / 60) + " hours";
    const std::string way = site_minus_ours < 0 ? " behind" : " ahead of";
    return "The website's clock is " + amount + way +
           " this computer's, so the website refused the request: it takes requests only within 5 "
           "minutes of its own time. If this computer's clock is right, ask your host to set the "
           "server's clock right; otherwise set this computer's clock right (let it set the time "
           "automatically). Then try again.";
}

// Tells who refused a 401 or 403. A code beginning with "qv_" comes from the plugin itself, so the
// request did get through and there is no block. Any other code is taken as WordPress's and kept
// in the result; a body that is not JSON, or has no code, is put down to the web server and the
// status line is kept instead.
std::optional<RestBlock> rest_api_block(const HttpResponse& response) {
    if (response.status != 401 && response.status != 403) return std::nullopt;
    auto body = parse_json(body_text(response));
    const std::string code = body.ok() ? json_str_member(*body, "code") : std::string();
    if (code.starts_with("qv_")) return std::nullopt;
    if (!code.empty()) return RestBlock{RestBlock::By::WordPress, code};
    return RestBlock{RestBlock::By::WebServer, status_line(response.status)};
}

namespace {

// The first part of each block's sentences: what blocks the plugin's address.
std::string rest_block_cause(const RestBlock& block) {
    // The sentences end without a full stop because rest_block_text and rest_block_detour_text
    // both continue them with a comma.
    switch (block.by) {
    case RestBlock::By::WebServer:
        return "The web server of this site blocks the plugin's address (it answered " +
               block.what + " with a page of its own)";
    case RestBlock::By::WordPress:
        return "WordPress on this site refuses its REST API to visitors (it answered " +
               block.what + ")";
    }
    return {};
}

} // namespace

namespace {

// The code of a package refusal; an older package's sentence stands for the code it now sends.
std::string package_refusal_code(const Json& answer) {
    // A code sent by the package wins over its sentence. The sentences below must stay exactly as
    // older packages send them, since they are compared whole or by their beginning; a sentence
    // not listed gives "" and so no explanation.
    std::string code = json_str_member(answer, "code");
    if (!code.empty()) return code;
    const std::string said = json_str_member(answer, "error");
    if (said == "Invalid or missing secret.") return "bad_signature";
    if (said == "QUORVANE_INGEST_SECRET not set \xE2\x80\x94 ingest disabled.")
        return "ingest_disabled";
    if (said.starts_with("The request's time stamp is missing")) return "stale_request";
    if (said == "This request was already received once and is refused.") return "replayed_request";
    if (said.starts_with("This site's cache keeps nothing")) return "cache_not_lasting";
    return "";
}

std::string clock_refusal(const Json& answer, int64_t now_seconds) {
    const std::string tail = " Set both clocks to the right time (the server's through NTP), then "
                             "try again.";
    const auto site_time = json_int64(json_member(answer, "site_time"));
    if (!site_time)
        return "The website refused the request as sent at another time: the clocks of its "
               "server and of this computer are more than 5 minutes apart." +
               tail;
    // Unlike plugin_signature_refusal, this compares the site's time with the time the caller
    // passes in, so that should be taken close to the answer's arrival.
    const int64_t apart = *site_time - now_seconds;
    // Rounded to the nearest minute but not below 2, which keeps the plural right: 400 seconds
    // apart gives 7, and 40 seconds would round to 1 but is told as 2.
    const int64_t minutes =
        std::max<int64_t>(2, std::llround(static_cast<double>(std::llabs(apart)) / 60.0));
    return "The website refused the request as sent at another time: its clock is " +
           std::to_string(minutes) + " minutes " + (apart < 0 ? "behind" : "ahead of") +
           " this computer's." + tail;
}

} // namespace

// `working` is an address at which the plugin did answer. When there is one, the owner only has to
// switch to it, so it replaces the advice on lifting the block, which differs between a web server
// and WordPress.
std::string rest_block_text(const RestBlock& block, const std::optional<std::string>& working) {
    std::string text =
        rest_block_cause(block) + ", so the request never reached the Quorvane plugin";
    if (block.by == RestBlock::By::WordPress)
        text +=
            ": a setting or a security plugin that disables the REST API for visitors blocks it";
    if (working)
        return text + ". The plugin answers at another address. Use this one, then check again: " +
               *working;
    if (block.by == RestBlock::By::WebServer)
        return text + ". Ask your host to allow the addresses of the Quorvane plugin "
                      "(/wp-json/quorvane/v1/ and /index.php?rest_route=/quorvane/v1/), then "
                      "check again.";
    return text + ". In that setting or plugin, allow the routes under /quorvane/v1/ (or switch "
                  "the block off), then check again.";
}

// For an article that was sent by the other address after a block. It asks for a change of
// settings so that later sends need no detour, whereas rest_block_text explains a request that did
// not arrive.
std::string rest_block_detour_text(const RestBlock& block, const std::string& address) {
    return rest_block_cause(block) +
           ", so the article went to the address where the plugin answers. Put that address in "
           "the site's settings (Sites \xE2\x86\x92 Edit \xE2\x86\x92 Connect) to send there "
           "straight away: " +
           address;
}

// Only a JSON object whose "ok" is the boolean false counts as a package refusal; a missing "ok"
// or the string "false" does not match. An unknown code gives no value as well, so a new code
// needs a branch here before the owner gets an explanation for it.
std::optional<std::string> package_refusal_text(const HttpResponse& response, int64_t now_seconds) {
    auto parsed = parse_json(body_text(response));
    if (!parsed.ok() || !parsed->is_object() || json_member(*parsed, "ok") != Json(false))
        return std::nullopt;
    const std::string code = package_refusal_code(*parsed);
    if (code == "ingest_disabled")
        return "Ingest is switched off on the website: QUORVANE_INGEST_SECRET is not set. Put this "
               "site's secret from Quorvane in the application's .env as QUORVANE_INGEST_SECRET, "
               "then try again." +
               std::string(k_cached_configuration_note);
    if (code == "cache_not_lasting")
        return "The website's cache keeps nothing from one request to the next (the array or null "
               "store), so the package refuses every request: it could not tell a request sent "
               "again from a new one. Set a lasting cache store in the application's .env "
               "(CACHE_DRIVER=file, database or redis; CACHE_STORE from Laravel 11), then try "
               "again." +
               std::string(k_cached_configuration_note);
    if (code == "bad_signature")
        return "The website's QUORVANE_INGEST_SECRET differs from this site's secret in Quorvane, "
               "so it refused the request. Put the same secret on both sides (the site's Secret "
               "in Quorvane, QUORVANE_INGEST_SECRET in the application's .env), then try again." +
               std::string(k_cached_configuration_note);
    if (code == "unsigned_request")
        return "The website received the request without its time stamp and signature "
               "(X-Quorvane-Timestamp, X-Quorvane-Nonce, X-Quorvane-Signature), which Quorvane "
               "sends with every request: a proxy, firewall or security rule in front of the "
               "application removes these headers. Let them through, then try again.";
    if (code == "stale_request") return clock_refusal(*parsed, now_seconds);
    if (code == "replayed_request")
        return "The website refused the request as one it had already received. Try again: a new "
               "request is taken. If this happens every time, something between this computer "
               "and the website sends each request twice.";
    // The package's own sentence is passed on here, as it can say what this program cannot know.
    // Without one there is no explanation, and the function ends with no value.
    if (code == "not_utf8") {
        std::string said = json_str_member(*parsed, "error");
        if (!said.empty()) return said;
    }
    return std::nullopt;
}

// Uses the system clock because the result is compared with another machine's time, which a steady
// clock could not be. It can jump when the computer's clock is set, so it does not suit measuring
// how long something took.
int64_t wall_clock_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The names are worded to stand inside a sentence. A platform not listed here is called WordPress,
// and remote_id_label falls back the same way, so a new platform has to be added to both.
std::string platform_name(std::string_view platform) {
    if (platform == k_platform_laravel) return "the Laravel site";
    if (platform == k_platform_shopify) return "the store";
    if (platform == k_platform_custom) return "your API";
    return "WordPress";
}

std::string remote_id_label(std::string_view platform, std::string_view id) {
    if (platform == k_platform_laravel) return "Laravel post " + std::string(id);
    if (platform == k_platform_shopify) return "store post " + std::string(id);
    if (platform == k_platform_custom) return "your API's id " + std::string(id);
    return "wordpress id " + std::string(id);
}

} // namespace qv
