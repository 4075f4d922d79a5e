#pragma once
// Where the framework package says a post lives, and whether the site shows it there: the host
// the package builds addresses from (its APP_URL), and the post's page after a publication.

#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "store/site_row.h"

namespace qv {

// Whether `address` lies on the site: its host and port are those of the site's `webhook_url`
// or of its `domain` (a leading "www." aside; 80 and 443 count as the same port, since a site
// moved to https keeps its addresses).
bool on_site_host(const Site& site, std::string_view address);

// The connection test's refusal of a framework site whose answer names an `app_url` on another
// host than the site's (the framework's default http://localhost, say); none when the answer
// names the site's host or no `app_url` at all (a package before it named one).
std::optional<std::string> foreign_app_url_refusal(const Site& site, const Json& answer);

// After an ingest: the note that the post's addresses point at another host, from the answer's
// `app_url` (its pictures, links and canonical) or, where that is the site's, its `permalink`.
std::optional<std::string> foreign_address_note(const Site& site, const Json& answer);

// After a publication that is live now: a GET of the post's address (10 s, outside any lock).
// The note that the post is stored but the site shows nothing there, when the address answers
// another status than 2xx or a page without the post's title; none when it shows the post or
// cannot be reached at all (the site's own trouble, said by its next request).
std::optional<std::string> unshown_post_note(const std::string& address, const std::string& title);

} // namespace qv
