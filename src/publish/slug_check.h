#pragma once
// Two articles of one site may not end up under one slug: the receivers find a post again by its
// slug, so the second would overwrite the first one's post. Slugs are compared in the form the
// site's receiver stores them. Making that form takes a transliteration of each slug, so the
// slugs are read under the lock and compared after it is released.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Another article of the site with a slug.
struct SlugHolder {
    int64_t id = 0;
    std::string title;
    std::string slug;
};

// The other articles of the site that hold a slug, in id order; with `among`, only those of
// these ids. The caller holds the lock.
Result<std::vector<SlugHolder>> read_slug_holders(Db::Locked& held, SiteId site, ArticleId article,
                                                  SlugHolders holders,
                                                  const std::vector<int64_t>* among = nullptr);

// The title of the first holder whose slug the site would store as it stores `slug`, or none.
std::optional<std::string> holder_of_same_slug(const Site& site, std::string_view slug,
                                               const std::vector<SlugHolder>& holders);

// The title of the first other article of the site whose slug the site would store as it stores
// `slug`, or none. Takes the lock to read the slugs only.
Result<std::optional<std::string>> article_with_same_slug(Db& db, const Site& site,
                                                          ArticleId article, std::string_view slug,
                                                          SlugHolders holders);

// "Another article of this site already has the slug …": the owner's refusal of such a slug.
std::string slug_taken_text(std::string_view slug, std::string_view title);

} // namespace qv
