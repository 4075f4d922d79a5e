/*
 * Refreshes the prices stored for product articles from the affiliate networks and passes changed
 * ones to WordPress. run_price_check collects the due article ids and hands them to check_article
 * one by one. That reads the article, its brief and its site, gathers quotes, merges them with
 * apply_price_updates, stores the result and then posts it through send_price_update. Database
 * work sits in short locked blocks, with the network requests between them, so a slow server does
 * not hold the lock.
 */
#include "products/price_check.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "affiliate/client.h"
#include "affiliate/networks.h"
#include "platform/ascii.h"
#include "platform/http.h"
#include "platform/request_signature.h"
#include "platform/text.h"
#include "platform/time.h"
#include "store/article_row.h"
#include "store/brief_row.h"
#include "store/plugin_routes.h"
#include "store/store.h"

namespace qv {

namespace {

// Updated means the check ran and was stored, even if no network gave a quote or WordPress refused
// the new prices. Skipped means there was nothing to check: no brief, site, links or network
// credentials.
enum class Outcome { Updated, Failed, Skipped };

// The default outcome is Skipped, so a bare `return {}` in check_article reports a skip.
struct ArticleCheck {
    Outcome outcome = Outcome::Skipped;
    std::string error; // of a failed article
};

// An offer's stored price as a number: numbers as they are, texts read as decimals, else 0.
double stored_price(const Json& offer) {
    const Json& price = json_member(offer, "price");
    if (price.is_number()) return price.get<double>();
    if (!price.is_string()) return 0;
    const std::string text = trim(price.get<std::string>());
    double value = 0;
    // The whole text must be a number: "12.99" reads as 12.99, but "12,99" stops at the comma and
    // counts as 0.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// An empty text is refused too, since the loop alone would accept it.
bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// One offer's quote from one network. Every failure, from absent credentials to a product without
// a price, gives none, and the caller then leaves the stored offer as it is.
std::optional<PriceQuote> price_lookup_task(const Site& site, const std::string& network,
                                            const std::string& ean) {
    auto credentials = read_affiliate_apis(site, network);
    if (!credentials) return std::nullopt;
    auto client = make_provider_client(network, *credentials);
    if (!client.ok()) return std::nullopt;
    // Checked before the lookup, so a network that is only partly set up is not asked.
    for (const std::string& key : provider_required_keys(client->network))
        if (!json_text_field(client->credentials, {key})) return std::nullopt;
    auto found = find_product_by_ean(*client, ean);
    if (!found.ok() || !found->has_value()) return std::nullopt;
    return offer_from_product(**found);
}

// Sends the new links to the site's plugin; the failure's text, or none on success.
std::optional<std::string> send_price_update(HttpSession& session, const Site& site,
                                             const std::string& post_id, const Json& links) {
    auto url = update_prices_url(site, post_id);
    if (!url) return std::string("site has no WordPress URL");
    // The route takes a decimal post id only; anything else would reach some other address.
    if (!all_digits(post_id)) return "post id is not a number: " + post_id;
    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.body = json_dump(Json{{"affiliate_links", links}});
    request.headers = {{"Content-Type", "application/json"}};
    // The signature covers the body, so the body must be final here; changing it afterwards would
    // make the two disagree.
    add_signature_headers(request.headers, site.api_key, request.body);
    request.timeout = std::chrono::seconds(30);
    request.max_body_bytes = 1024 * 1024;
    // Only the status and at most 200 code points of the answer are used, so an oversized answer
    // need not fail the request.
    request.on_overflow = BodyOverflow::Truncate;
    auto response = session.send(request);
    if (!response.ok()) return response.error();
    if (response->status >= 200 && response->status <= 299) return std::nullopt;
    return "WordPress answered " + status_line(response->status) + ": " +
           cut_code_points(body_text(*response), 200);
}

// Runs in the order read, ask, store, send. A return before the store step leaves the article
// without a new check time, so it stays due for the next run.
ArticleCheck check_article(Db& db, HttpSession& session, int64_t article_id) {
    Json links;
    int64_t brief_id = 0;
    std::string post_id;
    SiteId site_id{0};
    {
        auto held = db.lock();
        auto found = find_article(held, ArticleId(article_id));
        if (!found.ok()) return {Outcome::Failed, found.error()};
        if (!*found) return {Outcome::Failed, "article not found"};
        const Article& article = **found;
        const int64_t named = article.brief_id ? article.brief_id->value : -1;
        // A brief can be found from either side: the article names it, or it names the article.
        // The sort puts the one the article names first; -1 stands in when it names none.
        auto briefs = query_json_rows(held,
                                      "SELECT * FROM briefs WHERE id=?1 OR article_id=?2 "
                                      "ORDER BY (id=?1) DESC LIMIT 1",
                                      {named, article_id});
        if (!briefs.ok()) return {Outcome::Failed, briefs.error()};
        if (briefs->empty()) return {};
        const Brief brief = Brief::from_row(briefs->front());
        brief_id = brief.id.value;
        // Content that does not parse is treated as a null value here, not reported as a failure.
        links = json_member(parse_json(brief.brief_content).value_or(Json()), "affiliate_links");
        site_id = article.site_id;
        post_id = article.wordpress_post_id.value_or("");
    }
    // The site with its secrets opened (the network credentials and the shared secret).
    std::optional<Site> site;
    {
        auto held = db.lock();
        auto found = find_site(held, site_id);
        if (!found.ok()) return {Outcome::Failed, found.error()};
        if (!*found) return {};
        site = std::move(*found);
    }
    if (!links.is_object() || links.empty()) return {};
    std::vector<std::string> networks;
    // The provider ids double as the offer keys inside the links, so this list serves below to
    // pick the offers that can be looked up.
    for (AffiliateProvider provider : k_all_providers)
        if (provider_has_credentials(*site, provider_id(provider)))
            networks.emplace_back(provider_id(provider));
    if (networks.empty()) return {};

    PriceQuotes quotes;
    // The links are nested by EAN, then by network id, with the offer innermost. Quotes are keyed
    // by the same pair, which is how apply_price_updates finds them again.
    for (auto ean = links.begin(); ean != links.end(); ++ean) {
        if (!ean.value().is_object()) continue;
        for (auto offer = ean.value().begin(); offer != ean.value().end(); ++offer) {
            if (std::find(networks.begin(), networks.end(), offer.key()) == networks.end())
                continue;
            // A missing quote adds no entry, so one silent network does not stop the others.
            if (auto quote = price_lookup_task(*site, offer.key(), ean.key()))
                quotes[{ean.key(), offer.key()}] = std::move(*quote);
        }
    }
    PriceUpdates updates = apply_price_updates(links, quotes);
    {
        auto held = db.lock();
        for (const PriceHistoryRow& row : updates.history) {
            auto inserted = execute(held,
                                    "INSERT INTO prices_history (article_id, ean, provider, "
                                    "price, currency) VALUES (?1,?2,?3,?4,?5)",
                                    {article_id, row.ean, row.provider, row.price, row.currency});
            if (!inserted.ok()) return {Outcome::Failed, inserted.error()};
        }
        // json_set replaces this one member inside the stored text, so the rest of the brief
        // content stays as the database holds it now. The json() call makes the value an object;
        // without it the links would be stored as a quoted string.
        auto stored = execute(held,
                              "UPDATE briefs SET brief_content=json_set(brief_content,"
                              "'$.affiliate_links',json(?1)) WHERE id=?2",
                              {json_dump(updates.links), brief_id});
        if (!stored.ok()) return {Outcome::Failed, stored.error()};
        // The time is stamped even when no quote came back, so such an article also waits 30 days
        // before an unforced run takes it again.
        auto stamped = execute(held,
                               "INSERT INTO prices_checked (article_id, checked_at) VALUES (?1, "
                               "datetime('now')) ON CONFLICT(article_id) DO UPDATE SET "
                               "checked_at=datetime('now')",
                               {article_id});
        if (!stamped.ok()) return {Outcome::Failed, stamped.error()};
    }
    // The site hears only of a price that moved; a new currency or link alone is stored but does
    // not set `changed`.
    if (updates.changed && !post_id.empty()) {
        // The request is made before the lock is taken again. Its failure is only logged, and the
        // outcome stays Updated because the new prices are already stored.
        auto failure = send_price_update(session, *site, post_id, updates.links);
        auto held = db.lock();
        write_log(held, BriefId{brief_id},
                  failure ? "WordPress price update failed: " + *failure
                          : std::string("price update sent to WordPress"));
    }
    return {Outcome::Updated, {}};
}

} // namespace

bool is_published_or_due(const Json& article_row, TimePoint now) {
    const std::string status = json_str_member(article_row, "status");
    if (status == "published") return true;
    if (status != "scheduled") return false;
    std::string at = json_str_member(article_row, "publish_at");
    // A stored time may read "YYYY-MM-DD hh:mm:ss"; index 10 is the space between day and hour,
    // which becomes the "T" of RFC 3339. A time that still does not parse counts as not due.
    if (at.size() > 10 && at[10] == ' ') at[10] = 'T';
    auto when = parse_rfc3339(at);
    return when && *when <= now;
}

std::optional<PriceQuote> offer_from_product(const Product& product) {
    if (!product.price) return std::nullopt;
    PriceQuote quote;
    quote.price = *product.price;
    quote.currency = product.currency.empty() ? "EUR" : product.currency;
    // An empty link is left out of the quote, so the merge keeps the stored link instead of
    // blanking it.
    if (product.url && !product.url->empty()) quote.url = product.url;
    return quote;
}

// Works on copies and touches neither database nor network. Offers without a quote come through
// unchanged and add no history row; each quote used adds one, even if the price is the same.
PriceUpdates apply_price_updates(const Json& links, const PriceQuotes& quotes) {
    PriceUpdates out;
    out.links = Json::object();
    if (!links.is_object()) return out;
    for (auto ean = links.begin(); ean != links.end(); ++ean) {
        // An entry that is no object comes out as an empty object under the same EAN.
        Json inner = ean.value().is_object() ? ean.value() : Json::object();
        for (auto offer = inner.begin(); offer != inner.end(); ++offer) {
            auto quote = quotes.find({ean.key(), offer.key()});
            if (quote == quotes.end()) continue;
            // Must be read before the offer is overwritten below, or the comparison would see the
            // new price twice.
            const double old_price = stored_price(offer.value());
            out.history.push_back(
                {ean.key(), offer.key(), quote->second.currency, quote->second.price});
            // Starts from the stored offer so that its other fields survive; an offer that is no
            // object is replaced by a new one.
            Json updated = offer.value().is_object() ? offer.value() : Json::object();
            updated["price"] = quote->second.price;
            updated["currency"] = quote->second.currency;
            if (quote->second.url) updated["url"] = *quote->second.url;
            offer.value() = std::move(updated);
            // From 19.99 to 20.49 counts as a change, from 19.99 to 19.995 does not. An unreadable
            // old price is 0, so a quote of 5.00 counts. One such offer is enough for the whole
            // article.
            if (std::fabs(quote->second.price - old_price) > 0.01) out.changed = true;
        }
        out.links[ean.key()] = std::move(inner);
    }
    return out;
}

std::optional<std::string> update_prices_url(const Site& site, std::string_view post_id) {
    // A WordPress with Plain permalinks answers the plugin only through its ?rest_route= form,
    // which the article address then holds; the price route hangs beside the article's.
    const std::string plain_routes = std::string(k_plugin_plain_query) + "/";
    const std::string article_url = trim(site.webhook_url);
    // Keeps the address up to and including the slash after the plugin's query, and puts
    // "update-prices/" and the post id in place of what followed.
    if (const size_t plain = article_url.find(plain_routes); plain != std::string::npos)
        return article_url.substr(0, plain + plain_routes.size()) + "update-prices/" +
               url_encode_component(post_id);
    std::string base = trim(site.wordpress_url);
    if (base.empty()) base = trim(site.domain);
    if (base.empty()) return std::nullopt;
    base = without_trailing_slashes(base);
    // Only a real scheme counts: a host such as "httpbin.example" still needs one.
    const std::string lower = to_lower(base);
    if (!lower.starts_with("http://") && !lower.starts_with("https://")) base = "https://" + base;
    return base + std::string(k_plugin_routes) + "/update-prices/" + url_encode_component(post_id);
}

Result<OrderedJson> run_price_check(Db& db, bool force) {
    std::vector<int64_t> ids;
    {
        auto held = db.lock();
        // The left join keeps articles that were never checked, whose check time is then NULL.
        // `force` bypasses only the 30-day wait; the type, status and post id conditions still
        // hold. A failed query ends the run with its error.
        QV_ASSIGN_OR_RETURN(
            auto rows,
            query_json_rows(held,
                            "SELECT a.id, a.status, a.publish_at FROM articles a "
                            "LEFT JOIN prices_checked pc ON pc.article_id=a.id "
                            "WHERE a.article_type='product' AND a.status IN "
                            "('published','scheduled') AND COALESCE(a.wordpress_post_id,'')<>'' "
                            "AND (?1 OR pc.checked_at IS NULL OR pc.checked_at < "
                            "datetime('now','-30 days')) ORDER BY a.id",
                            {force ? 1 : 0}));
        const TimePoint now = db.clock().utc_now();
        // Scheduled articles are sifted here, not in the query, because their publish time has to
        // be parsed. Only ids are kept, and check_article reads each article afresh when its turn
        // comes.
        for (const Json& row : rows)
            if (is_published_or_due(row, now))
                if (auto id = json_int64(json_member(row, "id"))) ids.push_back(*id);
    }
    uint32_t updated = 0;
    uint32_t failed = 0;
    uint32_t skipped = 0;
    HttpSession session(AddressOrigin::Configured);
    for (int64_t id : ids) {
        const ArticleCheck check = check_article(db, session, id);
        switch (check.outcome) {
        case Outcome::Updated:
            ++updated;
            break;
        case Outcome::Skipped:
            ++skipped;
            break;
        // One failed article is counted and logged, and the loop goes on to the next.
        case Outcome::Failed: {
            ++failed;
            auto held = db.lock();
            write_log(held, std::nullopt,
                      "price update failed for article " + std::to_string(id) + ": " + check.error);
            break;
        }
        }
    }
    OrderedJson summary;
    summary["updated"] = updated;
    summary["failed"] = failed;
    summary["skipped"] = skipped;
    return summary;
}

Result<Json> PriceTracking::run_price_check(Db& db, bool force) {
    // The qv:: prefix is needed: inside the class the plain name means this method, which would
    // call itself.
    QV_ASSIGN_OR_RETURN(OrderedJson summary, qv::run_price_check(db, force));
    // Goes through text to turn the ordered JSON type into the one this interface returns.
    return Json::parse(summary.dump());
}

} // namespace qv
