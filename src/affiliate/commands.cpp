/*
 * Carries out the affiliate commands for one site: listing networks, reading and saving
 * credentials, choosing the masterfeed network, searching, looking up products and testing
 * credentials. Commands that talk to a network open a ProviderClient from the site's stored
 * credentials and pass it to the network operations; search and product lookup try the response
 * cache first. The two commands that change settings read, edit and write them under one database
 * lock and announce the change afterwards. The offer search across networks gives each network a
 * LookupJob, shared between the worker pool and the command's own thread.
 */
#include "affiliate/affiliate.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "affiliate/client.h"
#include "affiliate/networks.h"
#include "affiliate/records.h"
#include "platform/text.h"
#include "store/sites.h"
#include "store/store.h"

namespace qv {

namespace {

// Takes the held lock as an argument so that the caller can read and write back under the same
// lock. Only the not-found error gets new wording; other errors pass through as they are.
Result<Json> settings_for_update(Db::Locked& held, SiteId site_id) {
    auto settings = read_site_settings(held, site_id);
    if (!settings.ok() && settings.error_kind() == ErrorKind::NotFound)
        return Error("Site not found.", ErrorKind::NotFound);
    return settings;
}

// One lookup of the offer search. It runs on the worker pool or, when no worker has taken it
// yet by the time the command needs it, on the command's own thread, so a busy pool never
// leaves the command waiting for work nobody runs.
class LookupJob {
public:
    LookupJob(std::string network, ProviderClient client, std::string ean)
        : network_(std::move(network)), client_(std::move(client)), ean_(std::move(ean)) {}

    // Whoever sets `started_` first does the lookup, and a second caller returns at once, perhaps
    // before the result exists. The mutex is free during the network call, so that second caller
    // is not blocked here.
    void run() {
        {
            std::lock_guard lock(mutex_);
            if (started_) return;
            started_ = true;
        }
        std::optional<LookupOutcome> outcome;
        // An exception has to become an outcome too: with `outcome_` left empty, wait() would
        // block forever.
        try {
            outcome.emplace(find_product_by_ean(client_, ean_));
        } catch (...) {
            outcome.emplace(Error("lookup failed"));
        }
        std::lock_guard lock(mutex_);
        outcome_ = std::move(outcome);
        done_.notify_all();
    }

    // Calling run() first does the work here if no worker has begun; otherwise the condition
    // variable waits for the worker. The reference stays valid after the unlock because `outcome_`
    // is set once and lives as long as the job.
    const LookupOutcome& wait() {
        run();
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return outcome_.has_value(); });
        return *outcome_;
    }

    const std::string& network() const { return network_; }

private:
    std::string network_;
    ProviderClient client_;
    std::string ean_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool started_ = false;
    std::optional<LookupOutcome> outcome_;
};

bool is_web_link(const std::string& url) {
    return url.starts_with("http://") || url.starts_with("https://");
}

} // namespace

Json affiliate_providers() {
    return build_network_catalogue();
}

Result<Json> affiliate_site_state(Db& db, SiteId site_id) {
    QV_ASSIGN_OR_RETURN(Site row, load_affiliate_site(db, site_id));
    Json providers = Json::array();
    Json credentials = Json::object();
    for (auto provider : k_all_providers) {
        std::string id(provider_id(provider));
        if (auto creds = read_affiliate_apis(row, id); creds && creds->is_object()) {
            // Saved secrets leave as the placeholder `k_saved_secret`; a missing or null one stays
            // so, which lets the form tell set from unset. affiliate_save_credentials recognises
            // the placeholder when it comes back.
            for (const std::string& key : provider_secret_keys(provider)) {
                auto it = creds->find(key);
                if (it != creds->end() && !it->is_null()) *it = k_saved_secret;
            }
            credentials[id] = *creds;
        }
        if (provider_has_credentials(row, id)) providers.push_back(id);
    }
    auto masterfeed = masterfeed_provider(row);
    return Json{{"providers", providers},
                {"masterfeed_provider", masterfeed ? Json(*masterfeed) : Json(nullptr)},
                {"language", row.language},
                {"credentials", credentials}};
}

// The saved entry is rebuilt from the fields the network defines, so a field left out or blank in
// `creds` is dropped, and unknown fields are ignored. If nothing remains, the network's entry is
// removed, along with the masterfeed choice when it named this network.
Result<void> affiliate_save_credentials(App& app, Db& db, SiteId site_id,
                                        const std::string& provider, const Json& creds) {
    auto network = parse_provider_id(provider);
    if (!network) return Error("Unsupported affiliate provider: " + provider);
    const std::vector<std::string> secrets = provider_secret_keys(*network);
    auto is_secret = [&](const std::string& key) {
        return std::find(secrets.begin(), secrets.end(), key) != secrets.end();
    };
    {
        // One lock spans the read and the write; releasing it between them would let another save
        // slip in and be overwritten.
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(Json settings, settings_for_update(held, site_id));
        if (!settings["affiliate_apis"].is_object()) settings["affiliate_apis"] = Json::object();
        Json& apis = settings["affiliate_apis"];
        const Json saved =
            apis.contains(provider) && apis[provider].is_object() ? apis[provider] : Json::object();
        Json accepted = Json::object();
        if (creds.is_object()) {
            for (const Json& field : provider_credential_fields(*network)) {
                const std::string key = field["key"].get<std::string>();
                auto it = creds.find(key);
                if (it == creds.end()) continue;
                auto text = json_scalar_text(*it);
                if (!text) continue;
                std::string trimmed = trim(*text);
                if (is_secret(key) && trimmed == k_saved_secret) {
                    // The form gave back what it was shown: the secret stays as saved.
                    if (auto kept = saved.find(key); kept != saved.end()) accepted[key] = *kept;
                } else if (!trimmed.empty()) {
                    accepted[key] = trimmed;
                }
            }
        }
        if (!accepted.empty()) {
            // The whole member is sealed in the file (store/sites.h), the secrets with it.
            apis[provider] = accepted;
            if (!settings.contains("masterfeed_provider") ||
                !settings["masterfeed_provider"].is_string())
                settings["masterfeed_provider"] = provider;
        } else {
            apis.erase(provider);
            if (settings.value("masterfeed_provider", Json()) == Json(provider))
                settings.erase("masterfeed_provider");
        }
        QV_TRY(write_site_settings(held, site_id, settings));
    }
    // Reached only after a successful write, with the database lock already released by the end of
    // the block.
    emit_data_changed(app);
    return Ok();
}

// A missing or unknown network name clears the choice instead of giving an error.
Result<void> affiliate_set_masterfeed(App& app, Db& db, SiteId site_id,
                                      const std::optional<std::string>& provider) {
    {
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(Json settings, settings_for_update(held, site_id));
        if (provider && parse_provider_id(*provider))
            settings["masterfeed_provider"] = *provider;
        else
            settings.erase("masterfeed_provider");
        QV_TRY(write_site_settings(held, site_id, settings));
    }
    emit_data_changed(app);
    return Ok();
}

Result<OrderedJson> affiliate_search(const std::shared_ptr<Db>& db, SiteId site_id,
                                     const SearchRequest& request) {
    const std::string query = trim(request.query);
    if (query.empty()) return Error("Enter a search term.");
    // The length is taken before trimming, so blanks around the term count; 255 characters pass
    // and 256 do not.
    if (code_point_count(request.query) >= 256) return Error("Search term too long.");
    QV_ASSIGN_OR_RETURN(ProviderClient client, open_provider_client(db, site_id, request.provider));
    // Limits are applied before the key is built, so requests that mean the same share one cache
    // entry: "lego" with page 0 and no size gives "lego||1|20", as does page 1 with size 50.
    uint32_t page = std::max<uint32_t>(request.page.value_or(1), 1);
    uint32_t page_size = std::clamp<uint32_t>(request.page_size.value_or(20), 1, 20);
    std::optional<std::string> category = request.category_id;
    if (category && category->empty()) category.reset();
    const std::string key = query + "|" + category.value_or("") + "|" + std::to_string(page) + "|" +
                            std::to_string(page_size);
    if (auto cached = aff_cache_get<SearchResult>(client, "search", key)) return to_json(*cached);
    QV_ASSIGN_OR_RETURN(SearchResult result,
                        search_products_at_provider(client, query, category, page, page_size));
    // An empty result is not cached, so the same search asks the network again next time.
    if (!result.products.empty()) aff_cache_put(client, "search", key, result, 3600);
    return to_json(result);
}

Result<OrderedJson> affiliate_product(const std::shared_ptr<Db>& db, SiteId site_id,
                                      const std::string& id,
                                      const std::optional<std::string>& provider) {
    QV_ASSIGN_OR_RETURN(ProviderClient client, open_provider_client(db, site_id, provider));
    if (auto cached = aff_cache_get<Product>(client, "product", id)) return to_json(*cached);
    QV_ASSIGN_OR_RETURN(auto found, get_product_at_provider(client, id));
    // An unknown product answers JSON null, not an error, and is not cached.
    if (!found) return OrderedJson(nullptr);
    aff_cache_put(client, "product", id, *found, 3600);
    return to_json(*found);
}

// Starts all lookups before waiting for the first, so they can overlap. Networks without usable
// credentials are passed over, and a failed lookup leaves only its own network out of the answer.
Result<Json> affiliate_find_links(App& app, const std::shared_ptr<Db>& db, SiteId site_id,
                                  const std::string& ean,
                                  const std::optional<std::string>& exclude_provider) {
    QV_ASSIGN_OR_RETURN(Site row, load_affiliate_site(*db, site_id));
    std::vector<std::shared_ptr<LookupJob>> jobs;
    for (auto provider : k_all_providers) {
        std::string id(provider_id(provider));
        if (!provider_has_credentials(row, id)) continue;
        if (exclude_provider && *exclude_provider == id) continue;
        auto creds = read_affiliate_apis(row, id);
        if (!creds) continue;
        auto client = make_provider_client(id, *creds);
        if (!client.ok()) continue;
        // With the database set, cached answers go to the shared table instead of process memory.
        client->db = db;
        auto job = std::make_shared<LookupJob>(id, std::move(client).value(), ean);
        // The lambda holds its own shared_ptr, so a worker that gets to the job after this command
        // has returned still finds it alive, sees `started_` and does nothing.
        app.spawn([job] { job->run(); });
        jobs.push_back(std::move(job));
    }
    Json offers = Json::object();
    for (const auto& job : jobs) {
        const LookupOutcome& outcome = job->wait();
        // The first test is for a failed lookup, the second for one that found no product.
        if (!outcome.ok() || !outcome->has_value()) continue;
        const Product& p = **outcome;
        // Only a web link becomes a buy link: the front end and the owner's site open it.
        if (!p.url || !is_web_link(*p.url)) continue;
        offers[job->network()] = {{"currency", p.currency.empty() ? "EUR" : p.currency},
                                  {"price", p.price ? Json(*p.price) : Json(nullptr)},
                                  {"title", p.title},
                                  {"url", *p.url}};
    }
    return offers;
}

Result<OrderedJson> affiliate_categories(const std::shared_ptr<Db>& db, SiteId site_id,
                                         const std::optional<std::string>& provider,
                                         const std::optional<std::string>& parent_id) {
    QV_ASSIGN_OR_RETURN(ProviderClient client, open_provider_client(db, site_id, provider));
    QV_ASSIGN_OR_RETURN(auto list, list_provider_categories(client, parent_id));
    return to_json(list);
}

// An unknown network is an error, while missing or refused credentials are a normal answer with
// `valid` false and a message.
Result<Json> affiliate_validate(Db& db, SiteId site_id, const std::string& provider) {
    QV_ASSIGN_OR_RETURN(Site row, load_affiliate_site(db, site_id));
    if (!parse_provider_id(provider)) return Error("Unsupported affiliate provider: " + provider);
    if (!provider_has_credentials(row, provider))
        return Json{{"valid", false}, {"message", "No credentials saved for this provider."}};
    QV_ASSIGN_OR_RETURN(ProviderClient client,
                        make_provider_client(provider, *read_affiliate_apis(row, provider)));
    if (credentials_accepted(client)) return Json{{"valid", true}, {"message", nullptr}};
    return Json{{"valid", false},
                {"message", "The provider rejected these credentials or could not be reached."}};
}

} // namespace qv
