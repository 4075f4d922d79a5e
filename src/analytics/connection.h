#pragma once
// A site's analytics connection: connecting with a service-account key and a GA4 property
// (after GA4 has answered), the access test of GA4 and Search Console, and disconnecting.
// No lock is held across a Google request.

#include <optional>
#include <string>

#include "analytics/google_access.h"
#include "platform/app.h"
#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// The property id trimmed, every leading "properties/" removed.
std::string normalise_property_id(std::string_view text);

// {"ok": true, "service_account_email": ...}; stores nothing unless GA4 answered.
Result<Json> analytics_connect(App& app, Db& db, const GoogleClient& client, SiteId site_id,
                               const std::string& credentials, const std::string& property_id,
                               const std::optional<std::string>& search_console_url);

// Replaces the site's `ga4` object with a new connection; the caller holds the lock.
Result<void> save_ga4_connection(Db::Locked& db, SiteId site_id, const std::string& credentials,
                                 const std::string& property_id,
                                 const std::optional<std::string>& search_console_url);

// {ga4, properties, properties_error, search_console}; Google's failures go into the report.
Result<Json> test_analytics_access(Db& db, const GoogleClient& client, SiteId site_id);

// Removes the site's `ga4` member; its metric rows and ROI settings stay.
Result<void> analytics_disconnect(App& app, Db& db, SiteId site_id);

} // namespace qv
