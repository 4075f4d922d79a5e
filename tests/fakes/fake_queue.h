#pragma once
// A stateful stand-in for the hosted delivery queue service, on a FakeServer. It keeps the
// registered sites and the handed-over articles as the service would, answers the
// application's five requests under "/api/v1/queue" with the service's statuses and codes, and
// lets a test play the site's part (a delivery, a failed attempt) or script one refusal.
//
// Point the application at it with QUORVANE_API_URL = base_url() and the setting
// `queue_api_key` = key().
//
// Requests, all POST with a JSON body carrying `key` and `machine_id`:
//   /sites/register    {domain}                                -> {site_id: integer, site_token}
//   /articles          {site_id, article_ref, due_at, payload} -> {ok: true}
//   /articles/list     {}                                      -> {sites: [...], items: [...]}
//   /articles/cancel   {article_ref}                           -> {ok: true}
//   /sites/unregister  {site_id}                               -> {ok: true}
// Refusals: 401 {"error":"unauthorized"} for a wrong key; 400 {"error":"bad_request"} for a
// missing field; 403 {"error":"site_not_registered"} for /articles of an unknown site; 409
// {"error":"queue_full"} with 500 open items; 413 {"error":"too_large"} for a payload over 2 MB;
// 404 {"error":"not_found"} for an unknown reference or site; 409 {"error":"already_delivered"}
// when cancelling a delivered item.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_server.h"
#include "platform/json.h"

namespace qv::testing {

struct FakeQueueSite {
    int64_t site_id = 0;
    std::string domain;
    std::string site_token; // the newest token; a new registration of the domain replaces it
    Json last_seen_at;      // a text once set_last_seen was called, else null
};

struct FakeQueueItem {
    std::string article_ref;
    int64_t site_id = 0;
    std::string due_at;
    Json payload;
    std::string status = "queued"; // queued, leased, failed, delivered, returned, cancelled
    int64_t attempts = 0;
    Json last_error;   // text or null
    Json wp_post_id;   // as the site confirmed it (integer or text), or null
    Json delivered_at; // text or null
};

class FakeQueueService {
public:
    // Open items per credential before /articles answers queue_full.
    static constexpr size_t k_queue_limit = 500;
    // Largest payload, as compact JSON, before /articles answers too_large.
    static constexpr size_t k_payload_limit = 2 * 1024 * 1024;

    explicit FakeQueueService(std::string key = "queue-test-key");

    // The value for QUORVANE_API_URL: "http://127.0.0.1:PORT/api".
    std::string base_url() const;
    // The one credential key the service accepts.
    const std::string& key() const { return key_; }
    // "http://127.0.0.1:PORT/api/v1/queue", the address handed to a site with its link.
    std::string queue_url() const;

    // The site confirmed the delivery: status "delivered", the post id (an integer or a text)
    // and a delivery time; one more attempt. False for an unknown reference.
    bool deliver(const std::string& article_ref, const Json& wp_post_id);
    // Plays the site's pull at the moment `now` ("%Y-%m-%dT%H:%M:%SZ"): every queued item due at
    // or before it is delivered as deliver() does, with `now` as its delivery time. The references
    // delivered.
    std::vector<std::string> deliver_due(const std::string& now, const Json& wp_post_id);
    // Sets any status and last error (null clears it); "failed" counts one more attempt. False
    // for an unknown reference.
    bool set_status(const std::string& article_ref, const std::string& status,
                    const Json& last_error = nullptr);
    // The time the service last heard from the site, as /articles/list reports it.
    bool set_last_seen(int64_t site_id, const std::string& last_seen_at);
    // Answers the next request to `path` ("/articles", "/articles/list", ...) with `status` and
    // `body` instead of handling it, whatever its key. Calls add up: two calls script the next
    // two answers. Any status is allowed, so a 200 with an odd body scripts a strange success.
    void refuse_next(const std::string& path, int status, const Json& body);

    std::vector<FakeQueueItem> items() const;
    std::optional<FakeQueueItem> item(const std::string& article_ref) const;
    std::vector<FakeQueueSite> sites() const;
    // Every request that reached the service, in arrival order.
    std::vector<RecordedRequest> requests() const { return server_.requests(); }
    // The requests to one path, e.g. "/articles/cancel".
    std::vector<RecordedRequest> requests_to(const std::string& path) const;

private:
    FakeAnswer handle(const std::string& path, const RecordedRequest& request);
    FakeAnswer register_site(const Json& body);
    FakeAnswer add_article(const Json& body);
    FakeAnswer list_articles() const;
    FakeAnswer cancel_article(const Json& body);
    FakeAnswer unregister_site(const Json& body);
    FakeQueueItem* find_item(const std::string& article_ref);
    FakeQueueSite* find_site(const Json& site_id);

    std::string key_;
    mutable std::mutex mutex_;
    std::vector<FakeQueueSite> sites_;
    std::vector<FakeQueueItem> items_;
    std::map<std::string, std::deque<FakeAnswer>> scripted_;
    int64_t next_site_id_ = 1;
    int64_t tokens_made_ = 0;
    // Last, so it stops serving before the state its handlers use is gone.
    FakeServer server_;
};

} // namespace qv::testing
