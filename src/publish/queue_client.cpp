/*
 * Builds and sends the requests of the hosted delivery queue, and reads and updates the local rows
 * that mirror it. A request goes from `queue_request` through `load_credential`, which reads the
 * address and key, to `post_to_service`, which does the exchange; `refusal_message` turns a
 * refusal into the owner's text. Functions that read settings or tables take the database lock
 * themselves and release it on return, so the lock is not held during the network exchange. The
 * small helpers at the end settle the text form of domains, times and ids.
 */
#include "publish/queue_client.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/ascii.h"
#include "platform/crypto.h"
#include "platform/http.h"
#include "platform/time.h"
#include "platform/url.h"
#include "publish/site_rules.h"
#include "store/store.h"

namespace qv {

namespace {

// The hosted queue knows the program by this fixed user agent, whatever release sends it.
constexpr std::string_view k_user_agent = "Quorvane/0.1.30";
constexpr auto k_service_timeout = std::chrono::seconds(20);

constexpr std::string_view k_not_configured = "No hosted delivery queue is configured (Settings).";
constexpr std::string_view k_queue_full =
    "The queue is full (500 waiting articles). Wait for some to be delivered or cancel a few.";
constexpr std::string_view k_already_delivered =
    "This article was already delivered to the website. Edit it there, or publish it again from "
    "the article page.";
constexpr std::string_view k_too_large =
    "This article, with its pictures, is too large for the queue (2 MB). Use smaller pictures or "
    "send it without a publish date.";
constexpr std::string_view k_too_many_requests =
    "Too many requests to the queue. Try again in a minute.";
constexpr std::string_view k_not_ready =
    "The Quorvane server is not ready yet. Try again in a few minutes.";

// Text of nothing but whitespace gives "", so callers can test for a missing value with `empty()`
// after trimming.
std::string trim_ascii(std::string_view text) {
    constexpr std::string_view k_space = " \t\n\r\f\v";
    size_t begin = text.find_first_not_of(k_space);
    if (begin == std::string_view::npos) return "";
    size_t end = text.find_last_not_of(k_space);
    return std::string(text.substr(begin, end - begin + 1));
}

// The installation's machine as the service knows it: a digest rather than the raw id, so the
// machine's own identifier never leaves it. /etc/machine-id is stable across boots; the host
// name stands in where it is missing.
std::string compute_machine_id() {
    std::string source;
    if (std::ifstream file("/etc/machine-id"); file) std::getline(file, source);
    source = trim_ascii(source);
    if (source.empty()) {
        // The buffer is zero-filled and `gethostname` is told one byte less than its size, so the
        // last byte stays zero and a cut-off name still ends.
        char host[HOST_NAME_MAX + 1] = {};
        if (::gethostname(host, sizeof host - 1) == 0) source = host;
    }
    // Sixteen hex digits are the first 64 bits of the digest.
    return sha256_hex(source).substr(0, 16);
}

// Computed on the first call and kept for the life of the process; the initialisation of a local
// static is thread-safe, so concurrent first callers get the same string.
const std::string& machine_id() {
    static const std::string id = compute_machine_id();
    return id;
}

// Base address and credential, read together; none while either is missing.
struct Credential {
    // Holds no trailing "/", because the paths joined to it begin with one.
    std::string base;
    std::string key;
};

// The variable wins as soon as it exists, even when empty: an empty one gives "" and
// `load_credential` then reports no queue, whatever the setting holds.
std::string base_from(std::optional<std::string> setting) {
    if (const char* env = std::getenv("QUORVANE_API_URL")) return without_trailing_slashes(env);
    return without_trailing_slashes(setting.value_or(""));
}

std::optional<Credential> load_credential(Db& db) {
    std::optional<std::string> url, key;
    {
        // Both settings are read under one lock, so a save in between cannot pair the old address
        // with the new key.
        auto held = db.lock();
        url = get_setting(held, "queue_api_url");
        key = get_setting(held, "queue_api_key");
    }
    Credential c{base_from(std::move(url)), key.value_or("")};
    if (c.base.empty() || c.key.empty()) return std::nullopt;
    return c;
}

struct ServiceAnswer {
    int status = 0;
    Json body;
};

// One POST of `body` to `base` followed by `path`; every status is an answer, only a failed
// exchange is an error.
Result<ServiceAnswer> post_to_service(std::string_view base, std::string_view path,
                                      const Json& body) {
    HttpRequest request;
    request.method = "POST";
    request.url = std::string(base) + std::string(path);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = json_dump(body);
    request.timeout = k_service_timeout;
    request.user_agent = std::string(k_user_agent);
    request.max_body_bytes = k_max_service_answer_bytes;
    request.origin = AddressOrigin::Configured;
    auto response = http_send(request);
    if (!response.ok()) return Error("Could not reach the Quorvane server: " + response.error());
    // A body that is not JSON becomes null and the status is kept, so a gateway's HTML page with
    // status 502 still reaches the caller as an answer with 502.
    auto parsed = parse_json(body_text(*response));
    return ServiceAnswer{response->status, parsed.ok() ? std::move(parsed).value() : Json()};
}

// The 409 and 413 texts need both the status and the service's code. A 409 with another code, say
// "locked", falls through to the general text and ends in "(HTTP 409): locked". For 429 the code
// does not matter, and for 503 the service's own message goes before the fixed one.
std::string refusal_message(int status, const Json& answer) {
    const std::string code = json_str_member(answer, "error");
    if (status == 409 && code == "queue_full") return std::string(k_queue_full);
    if (status == 409 && code == "already_delivered") return std::string(k_already_delivered);
    if (status == 413 && code == "too_large") return std::string(k_too_large);
    if (status == 429) return std::string(k_too_many_requests);
    if (status == 503) {
        if (auto message = json_optional_str(answer, "message")) return *message;
        return std::string(k_not_ready);
    }
    std::string text =
        "The Quorvane server refused the request (HTTP " + std::to_string(status) + ")";
    if (!code.empty()) text += ": " + code;
    return text;
}

} // namespace

// Needs no key, unlike `load_credential`, so the host can be named in a log line while the queue
// is not configured. The lock is taken only when the setting is needed.
std::string service_base_url(Db& db) {
    std::optional<std::string> setting;
    if (!std::getenv("QUORVANE_API_URL")) {
        auto held = db.lock();
        setting = get_setting(held, "queue_api_url");
    }
    return base_from(std::move(setting));
}

bool queue_configured(Db& db) {
    return load_credential(db).has_value();
}

std::string queue_host(Db& db) {
    auto url = parse_url(service_base_url(db));
    return url ? url->hostname() : "";
}

// Error status 0 covers both a queue that is not configured and a failed exchange; any other
// status came from the service.
QueueOutcome queue_request(Db& db, std::string_view path, const Json& fields) {
    auto credential = load_credential(db);
    if (!credential) return {Json(), QueueError{0, std::string(k_not_configured)}};

    Json body = Json::object();
    body["key"] = credential->key;
    body["machine_id"] = machine_id();
    // The fields go in after the envelope, so one named "key" or "machine_id" would replace the
    // envelope's value; callers keep off these names. Anything but an object adds nothing.
    if (fields.is_object())
        for (const auto& [name, value] : fields.items()) body[name] = value;

    auto answer = post_to_service(credential->base, "/v1/queue" + std::string(path), body);
    if (!answer.ok()) return {Json(), QueueError{0, answer.error()}};
    // Success is judged by the status alone: a 2xx answer without readable JSON is ok with a null
    // `answer`, which callers must expect.
    if (answer->status >= 200 && answer->status <= 299) return {std::move(answer->body), {}};
    return {Json(), QueueError{answer->status, refusal_message(answer->status, answer->body)}};
}

std::string queue_article_ref(Db& db, ArticleId article_id) {
    std::string install_id;
    {
        // Held across the read and the store, so two first calls cannot make two ids.
        auto held = db.lock();
        // A stored id is used as it is, so the references of articles already sent stay the same
        // after a restart or a change of the machine's id.
        if (auto stored = get_setting(held, "queue_install_id")) {
            install_id = *stored;
        } else {
            auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                               db.clock().utc_now().time_since_epoch())
                               .count();
            // A clock set before 1970 counts as 0.
            if (seconds < 0) seconds = 0;
            std::ostringstream seed;
            seed << machine_id() << ':' << seconds << ':' << ::getpid();
            // Twelve hex digits keep apart the references of two installations that both have,
            // say, an article 7: each reference ends in "-7" after a different id.
            install_id = sha256_hex(seed.str()).substr(0, 12);
            (void)execute(held,
                          "INSERT INTO settings (key,value) VALUES ('queue_install_id',?1) ON "
                          "CONFLICT(key) DO UPDATE SET value=?1",
                          {install_id});
        }
    }
    return install_id + "-" + std::to_string(article_id.value);
}

bool count_queue_items(Db& db) {
    auto held = db.lock();
    auto count = query_int(held, "SELECT COUNT(*) FROM queue_items WHERE status IN " +
                                     std::string(k_open_queue_statuses));
    // A failing query counts as no open items.
    return count.ok() && count->value_or(0) > 0;
}

std::optional<std::string> queue_item_status(Db& db, ArticleId article_id) {
    auto held = db.lock();
    auto rows =
        query_json_rows(held, "SELECT status FROM queue_items WHERE article_id=?1", {article_id});
    // A failing query looks the same to the caller as an article without a row.
    if (!rows.ok() || rows->empty()) return std::nullopt;
    return json_optional_str(rows->front(), "status");
}

// The domain must equal the stored one exactly, so a link made under an earlier domain is not used
// after the site's domain changes.
std::optional<std::string> linked_queue_site(Db& db, SiteId site_id, std::string_view domain) {
    auto held = db.lock();
    auto rows = query_json_rows(
        held, "SELECT queue_site_id FROM queue_sites WHERE site_id=?1 AND linked=1 AND domain=?2",
        {site_id, domain});
    if (!rows.ok() || rows->empty()) return std::nullopt;
    return json_optional_str(rows->front(), "queue_site_id");
}

// The platform is decided first, and only a Laravel site needs the table. A missing row or a
// failing query counts as not linked, and the domain is not compared here, as it is in
// `linked_queue_site`.
bool queue_site_linked(Db& db, const Site& site) {
    const std::string platform = site_platform_settings(site);
    if (platform == k_platform_wordpress) return true;
    if (platform != k_platform_laravel) return false;
    auto held = db.lock();
    auto linked = query_int(held, "SELECT linked FROM queue_sites WHERE site_id=?1", {site.id});
    return linked.ok() && linked->value_or(0) == 1;
}

// The condition on the status makes a repeated call harmless and leaves an article alone that has
// left "scheduled" in the meantime, its date included.
void unschedule_article(Db& db, ArticleId article_id) {
    auto held = db.lock();
    (void)execute(
        held,
        "UPDATE articles SET status='draft', publish_at=NULL WHERE id=?1 AND status='scheduled'",
        {article_id});
}

std::string site_domain(const Site& site) {
    std::string domain = trim_ascii(site.domain);
    if (!domain.empty()) return domain;
    std::string_view url = site.webhook_url;
    if (auto scheme = url.find("://"); scheme != std::string_view::npos)
        url.remove_prefix(scheme + 3);
    // Without a "/" `find` gives npos and `substr` takes the whole rest. A port stays part of the
    // result.
    return std::string(url.substr(0, url.find('/')));
}

std::optional<std::string> format_utc_timestamp(std::string_view text) {
    auto at = parse_rfc3339(text);
    if (!at) return std::nullopt;
    // `floor` drops the fraction before the conversion, since `to_time_t` may round or truncate. A
    // time of 10:00:00.750+02:00 comes out as 08:00:00Z.
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(*at));
    std::tm parts{};
    // `gmtime_r` fills the caller's own struct, so threads formatting at once do not share a
    // buffer.
    if (!::gmtime_r(&seconds, &parts)) return std::nullopt;
    char out[32];
    if (std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) return std::nullopt;
    return std::string(out);
}

// The number 42 and the string "42" both give "42", so an id compares equal in either form. A null
// value gives "", the same as an empty string.
std::string value_as_string(const Json& value) {
    if (auto number = json_int64(value)) return std::to_string(*number);
    if (value.is_string()) return value.get<std::string>();
    return "";
}

} // namespace qv
