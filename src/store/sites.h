#pragma once
// Sites: the owner's web sites, their per-site settings object and the three site commands.
// Secrets of a site (its `api_key` and `serper_api_key`, the `token` of each language version,
// `ga4.credentials`, `affiliate_apis` and the password of each receiver address) are sealed in
// the file; everything here hands them
// out in plain text and seals them again on the way in.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// Every site by name, with `article_count` and `pending_count`, as the views get it: a saved
// `api_key`, `serper_api_key` or language-version `token` reads `k_saved_secret`, so does the
// password of a receiver address (`webhook_url`, `wordpress_url`, a language version's `url`,
// the custom receiver's `update_url`: "https://user:pass@host/…"), and the settings carry
// markers in place of the analytics key and the affiliate credentials.
Result<std::vector<Json>> list_sites(Db& db);

// Inserts (no integer `id`) or updates a site from the editor's object; the site id. Members of
// the settings object that background work writes and the editor does not (`ga4`,
// `topic_suggestions`, `affiliate_apis`, `masterfeed_provider`) keep their stored values. A
// secret given as `k_saved_secret` keeps the saved one (none for a new site).
Result<SiteId> save_site(Db& db, const Json& site);

// An address as a view gave it back: a password of `k_saved_secret` stands for the password of
// `stored` (the address saved), and for none when that has none.
std::string saved_url(const std::string& given, const std::string& stored);

// The site's own receiver secret (`api_key`) in plain text, for the editor's show and copy.
Result<std::string> site_secret(Db& db, SiteId site_id);

// Deletes a site with everything that references it, unless it has published briefs.
Result<void> delete_site(Db& db, SiteId site_id);

// The site's settings object in plain text: {} when the stored text is not a JSON object.
Result<Json> read_site_settings(Db::Locked& db, SiteId site_id);
// Writes the whole settings object back, sealing its secrets.
Result<void> write_site_settings(Db::Locked& db, SiteId site_id, const Json& settings);

// Seals the passwords of receiver addresses saved in plain text by an earlier version (the
// columns and the addresses in the settings), at start.
Result<void> seal_saved_receiver_passwords(Db::Locked& db);

// Row and settings secrets, in both directions.
void open_site_row_secrets(const SecretBox& box, Json& row);
Json open_site_settings_secrets(const SecretBox& box, Json settings);
Json seal_site_settings_secrets(const SecretBox& box, Json settings);

} // namespace qv
