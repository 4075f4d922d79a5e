/*
 * Keeps an article queue in memory and answers for it over HTTP. The five POST routes lead to
 * handle(), which takes mutex_, serves a scripted answer if one is waiting, else checks the body,
 * the key and machine_id and passes the body to one method per route. Those methods and the two
 * finders rely on the lock being held already, while the public methods that read or change
 * sites_, items_ or scripted_ take it themselves, because requests arrive on the server's own
 * threads. Sites and items are tied by site_id alone, and a site must be registered before an
 * article for it is accepted.
 */
#include "fakes/fake_queue.h"

#include <chrono>
#include <ctime>

namespace qv::testing {

namespace {

constexpr std::string_view k_prefix = "/api/v1/queue";

FakeAnswer queue_answer(int status, const Json& body) {
    return {status, {{"Content-Type", "application/json"}}, json_dump(body)};
}

FakeAnswer refusal(int status, std::string_view code) {
    return queue_answer(status, Json{{"error", code}});
}

FakeAnswer ok() {
    return queue_answer(200, Json{{"ok", true}});
}

std::string now_utc() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return out;
}

bool non_empty_text(const Json& body, std::string_view name) {
    const Json& value = json_member(body, name);
    return value.is_string() && !value.get_ref<const std::string&>().empty();
}

// Open items count towards k_queue_limit and are the ones that unregistering a site cancels. A
// failed item is still open; delivered, returned and cancelled ones are not.
bool is_open(const std::string& status) {
    return status == "queued" || status == "leased" || status == "failed";
}

// The service's site ids travel as integers in its answers and come back as the application's
// text form of them.
std::optional<int64_t> site_id_of(const Json& value) {
    // Both 12 and "12" give 12. Text with a sign, a space or no digits at all gives nullopt, so
    // the caller sees an unknown site.
    if (auto number = json_int64(value)) return number;
    if (!value.is_string()) return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoll(text);
}

} // namespace

FakeQueueService::FakeQueueService(std::string key) : key_(std::move(key)) {
    // The handler captures a copy of `path`, since the loop variable is gone by the time a request
    // arrives.
    for (std::string path : {"/sites/register", "/articles", "/articles/list", "/articles/cancel",
                             "/sites/unregister"})
        server_.on("POST", std::string(k_prefix) + path,
                   [this, path](const RecordedRequest& request) { return handle(path, request); });
}

std::string FakeQueueService::base_url() const {
    return server_.base_url() + "/api";
}

std::string FakeQueueService::queue_url() const {
    return base_url() + "/v1/queue";
}

FakeAnswer FakeQueueService::handle(const std::string& path, const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    // Scripted answers come before the body and key are looked at, so even a malformed request
    // uses one up. Once the deque for a path is empty, normal handling resumes.
    if (auto scripted = scripted_.find(path);
        scripted != scripted_.end() && !scripted->second.empty()) {
        FakeAnswer answer = std::move(scripted->second.front());
        scripted->second.pop_front();
        return answer;
    }
    auto parsed = parse_json(request.body);
    if (!parsed.ok() || !parsed->is_object()) return refusal(400, "bad_request");
    const Json& body = *parsed;
    // The key is checked before machine_id, so a request that fails both gets 401, not 400.
    if (json_str_member(body, "key") != key_) return refusal(401, "unauthorized");
    if (!non_empty_text(body, "machine_id")) return refusal(400, "bad_request");

    if (path == "/sites/register") return register_site(body);
    if (path == "/articles") return add_article(body);
    if (path == "/articles/list") return list_articles();
    if (path == "/articles/cancel") return cancel_article(body);
    // Only the five paths from the constructor can arrive here, so what is left is
    // "/sites/unregister".
    return unregister_site(body);
}

FakeAnswer FakeQueueService::register_site(const Json& body) {
    if (!non_empty_text(body, "domain")) return refusal(400, "bad_request");
    const std::string domain = json_str_member(body, "domain");
    FakeQueueSite* site = nullptr;
    for (auto& s : sites_)
        if (s.domain == domain) site = &s;
    if (!site) {
        // Ids only count up, so a domain that unregisters and registers again gets a new one. The
        // pointer is taken after push_back, which may move the elements.
        sites_.push_back({next_site_id_++, domain, "", nullptr});
        site = &sites_.back();
    }
    // The token counter is shared by all sites. Registering one domain twice and then a second
    // domain gives the endings "1-1", "1-2" and "2-3", so no token comes up twice.
    site->site_token =
        "fake-site-token-" + std::to_string(site->site_id) + "-" + std::to_string(++tokens_made_);
    return queue_answer(200, Json{{"site_id", site->site_id}, {"site_token", site->site_token}});
}

FakeAnswer FakeQueueService::add_article(const Json& body) {
    if (!non_empty_text(body, "article_ref") || !non_empty_text(body, "due_at") ||
        !json_member(body, "payload").is_object())
        return refusal(400, "bad_request");
    FakeQueueSite* site = find_site(json_member(body, "site_id"));
    if (!site) return refusal(403, "site_not_registered");
    // The size is that of the dumped JSON, and a payload of exactly k_payload_limit bytes still
    // passes. The check above has made sure that "payload" is there.
    if (json_dump(body["payload"]).size() > k_payload_limit) return refusal(413, "too_large");

    const std::string ref = json_str_member(body, "article_ref");
    FakeQueueItem* item = find_item(ref);
    size_t open = 0;
    // The item being replaced is left out of the count. With 500 open items, handing over one of
    // them again counts 499 and passes, while a new reference counts 500 and is refused.
    for (const auto& i : items_)
        if (is_open(i.status) && &i != item) ++open;
    if (open >= k_queue_limit) return refusal(409, "queue_full");
    if (!item) {
        items_.push_back({});
        item = &items_.back();
    }
    // Handing over a reference again replaces what the service held for it.
    *item = FakeQueueItem{};
    item->article_ref = ref;
    item->site_id = site->site_id;
    item->due_at = json_str_member(body, "due_at");
    item->payload = body["payload"];
    return ok();
}

FakeAnswer FakeQueueService::list_articles() const {
    Json sites = Json::array();
    for (const auto& s : sites_)
        sites.push_back({{"site_id", s.site_id}, {"last_seen_at", s.last_seen_at}});
    Json items = Json::array();
    for (const auto& i : items_) {
        // Payloads, domains and site tokens are left out of the list; a test reads those through
        // items() and sites().
        items.push_back({{"article_ref", i.article_ref},
                         {"site_id", i.site_id},
                         {"status", i.status},
                         {"due_at", i.due_at},
                         {"attempts", i.attempts},
                         {"last_error", i.last_error},
                         {"wp_post_id", i.wp_post_id},
                         {"delivered_at", i.delivered_at}});
    }
    return queue_answer(200, Json{{"sites", sites}, {"items", items}});
}

FakeAnswer FakeQueueService::cancel_article(const Json& body) {
    FakeQueueItem* item = find_item(json_str_member(body, "article_ref"));
    if (!item) return refusal(404, "not_found");
    // Delivered is the only status that blocks a cancel; cancelling an item twice answers ok both
    // times.
    if (item->status == "delivered") return refusal(409, "already_delivered");
    item->status = "cancelled";
    return ok();
}

FakeAnswer FakeQueueService::unregister_site(const Json& body) {
    FakeQueueSite* site = find_site(json_member(body, "site_id"));
    if (!site) return refusal(404, "not_found");
    // The id is copied because erase_if below shifts or destroys the element that `site` points
    // to. The site's items stay listed, and those no longer open keep their status.
    const int64_t id = site->site_id;
    for (auto& i : items_)
        if (i.site_id == id && is_open(i.status)) i.status = "cancelled";
    std::erase_if(sites_, [id](const FakeQueueSite& s) { return s.site_id == id; });
    return ok();
}

// Called with mutex_ held, which is not recursive, so this must not lock. The pointer holds only
// until items_ grows. At most one item matches, as add_article reuses the entry of a known
// reference.
FakeQueueItem* FakeQueueService::find_item(const std::string& article_ref) {
    for (auto& i : items_)
        if (i.article_ref == article_ref) return &i;
    return nullptr;
}

FakeQueueSite* FakeQueueService::find_site(const Json& site_id) {
    auto id = site_id_of(site_id);
    if (!id) return nullptr;
    for (auto& s : sites_)
        if (s.site_id == *id) return &s;
    return nullptr;
}

bool FakeQueueService::deliver(const std::string& article_ref, const Json& wp_post_id) {
    std::lock_guard lock(mutex_);
    FakeQueueItem* item = find_item(article_ref);
    if (!item) return false;
    // The current status is not checked, so a test can deliver even a cancelled or failed item.
    item->status = "delivered";
    item->wp_post_id = wp_post_id;
    item->delivered_at = now_utc();
    item->last_error = nullptr;
    ++item->attempts;
    return true;
}

std::vector<std::string> FakeQueueService::deliver_due(const std::string& now,
                                                       const Json& wp_post_id) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> delivered;
    // The texts share one form, so their order is the order of the moments.
    for (auto& item : items_) {
        // An item due exactly at `now` is delivered. Leased and failed items are passed over even
        // when due; set_status can put them back to "queued". References come back in the order of
        // items_, not by due time.
        if (item.status != "queued" || item.due_at > now) continue;
        item.status = "delivered";
        item.wp_post_id = wp_post_id;
        item.delivered_at = now;
        item.last_error = nullptr;
        ++item.attempts;
        delivered.push_back(item.article_ref);
    }
    return delivered;
}

bool FakeQueueService::set_status(const std::string& article_ref, const std::string& status,
                                  const Json& last_error) {
    std::lock_guard lock(mutex_);
    FakeQueueItem* item = find_item(article_ref);
    if (!item) return false;
    // The status text is stored unchecked, and wp_post_id and delivered_at keep their values.
    item->status = status;
    item->last_error = last_error;
    if (status == "failed") ++item->attempts;
    return true;
}

bool FakeQueueService::set_last_seen(int64_t site_id, const std::string& last_seen_at) {
    std::lock_guard lock(mutex_);
    FakeQueueSite* site = find_site(Json(site_id));
    if (!site) return false;
    site->last_seen_at = last_seen_at;
    return true;
}

void FakeQueueService::refuse_next(const std::string& path, int status, const Json& body) {
    std::lock_guard lock(mutex_);
    // `path` is the part after k_prefix, the same key handle() looks up; an answer stored under
    // any other text is not served.
    scripted_[path].push_back(queue_answer(status, body));
}

std::vector<FakeQueueItem> FakeQueueService::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

std::optional<FakeQueueItem> FakeQueueService::item(const std::string& article_ref) const {
    std::lock_guard lock(mutex_);
    for (const auto& i : items_)
        if (i.article_ref == article_ref) return i;
    return std::nullopt;
}

std::vector<FakeQueueSite> FakeQueueService::sites() const {
    std::lock_guard lock(mutex_);
    return sites_;
}

std::vector<RecordedRequest> FakeQueueService::requests_to(const std::string& path) const {
    std::vector<RecordedRequest> out;
    // requests() returns a copy, so its elements can be moved out, and the server guards it with
    // its own lock, so mutex_ is not needed. Requests that got a scripted answer are included.
    for (auto& r : server_.requests())
        if (r.path == std::string(k_prefix) + path) out.push_back(std::move(r));
    return out;
}

} // namespace qv::testing
