#pragma once
// The affiliate commands: the network catalogue, a site's credentials and default network,
// product search, lookup, offers across networks, category lists, credential tests and product
// briefs from an import. The network operations themselves are in networks.h; the client
// frame, transport and cache in client.h.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "affiliate/records.h"
#include "platform/app.h"
#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"
#include "store/secrets.h"

namespace qv {

// The ten catalogue entries in network order.
Json affiliate_providers();
// {credentials, language, masterfeed_provider, providers} of a site; each saved secret of the
// credentials reads as `k_saved_secret`.
Result<Json> affiliate_site_state(Db& db, SiteId site_id);
// Replaces one network's credentials with the known, non-blank members of `creds` (none
// removes them) and keeps the default network; a secret given as `k_saved_secret` keeps the
// saved one. Emits "data-changed".
Result<void> affiliate_save_credentials(App& app, Db& db, SiteId site_id,
                                        const std::string& provider, const Json& creds);
// Sets the default network to a known id, or removes it; emits "data-changed".
Result<void> affiliate_set_masterfeed(App& app, Db& db, SiteId site_id,
                                      const std::optional<std::string>& provider);

struct SearchRequest {
    std::string query;
    std::optional<std::string> provider;
    std::optional<std::string> category_id;
    std::optional<uint32_t> page;
    std::optional<uint32_t> page_size;
};
Result<OrderedJson> affiliate_search(const std::shared_ptr<Db>& db, SiteId site_id,
                                     const SearchRequest& request);
// The Product, or null when the network has no such product.
Result<OrderedJson> affiliate_product(const std::shared_ptr<Db>& db, SiteId site_id,
                                      const std::string& id,
                                      const std::optional<std::string>& provider);
// {network id: {currency, price, title, url}} of every other network of the site that has an
// offer with a web link for the EAN; the networks are asked at once.
Result<Json> affiliate_find_links(App& app, const std::shared_ptr<Db>& db, SiteId site_id,
                                  const std::string& ean,
                                  const std::optional<std::string>& exclude_provider);
Result<OrderedJson> affiliate_categories(const std::shared_ptr<Db>& db, SiteId site_id,
                                         const std::optional<std::string>& provider,
                                         const std::optional<std::string>& parent_id);
// {message, valid} of one test call with the stored credentials.
Result<Json> affiliate_validate(Db& db, SiteId site_id, const std::string& provider);
// Stores every plan as a pending product brief, all or nothing; {created, ids}.
Result<Json> affiliate_create_briefs(App& app, Db& db, SiteId site_id,
                                     const std::optional<std::string>& provider,
                                     const std::vector<Json>& plans);

} // namespace qv
