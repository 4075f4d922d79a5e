#pragma once
// Two articles of one site may not end up under one slug: the receivers find a post again by its
// slug, so the second would overwrite the first one's post. Slugs are compared in the form the
// site's receiver stores them.

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"
#include "store/site_row.h"

namespace qv {

// The slug as the site's receiver stores it: the framework package's, the blog plugin's or the
// store's form; the owner's own endpoint gets it as written, so there only case and white space
// around it are set aside.
std::string site_slug_form(const Site& site, std::string_view slug);

// Which articles count as holders of a slug: every other article, or only those the site holds
// already (a remote post id).
enum class SlugHolders { Any, OnTheSite };

// The title of the first other article of the site whose slug the site would store as it stores
// `slug`, or none. The caller holds the lock.
Result<std::optional<std::string>> article_with_same_slug(Db::Locked& held, const Site& site,
                                                          ArticleId article, std::string_view slug,
                                                          SlugHolders holders);

// "Another article of this site already has the slug …": the owner's refusal of such a slug.
std::string slug_taken_text(std::string_view slug, std::string_view title);

} // namespace qv
