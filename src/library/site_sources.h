#pragma once
// Further addresses about the owner's business kept per site, the collector that reads one
// website (start page, sitemaps, the pages that look most like pages about the owner), and the
// scan that turns the owner's sites into proposed building blocks.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

struct SiteLink {
    std::string url; // absolute, without trailing "/"
    std::string text;
};

struct CollectedPages {
    std::string text;
    size_t pages = 0;
};

struct CollectOptions {
    std::vector<std::string> topic_words;
    size_t page_budget = 0;
    bool read_sitemaps = false;
    bool skip_blog = false;
};

inline constexpr size_t k_max_page_bytes = 10 * 1024 * 1024;

// A social network's own host or one of its subdomains (linkedin.com, facebook.com,
// instagram.com, x.com, twitter.com).
bool is_social_network_host(std::string_view host);
int classify_owner_page(std::string_view url, std::string_view text,
                        const std::vector<std::string>& topic_words);
// The page's links on the host (or its www twin), resolved against `base`, in page order.
std::vector<SiteLink> extract_site_links(std::string_view html, std::string_view base,
                                         std::string_view host);
bool looks_like_auth_wall(std::string_view text);

// None when the start page cannot be read; every other failed request only skips its address.
std::optional<CollectedPages> collect_site_pages(std::string_view start_url,
                                                 const CollectOptions& options);

Result<void> add_site_source(Db& db, SiteId site_id, std::string_view url);
Result<std::vector<Json>> list_site_sources(Db& db, SiteId site_id);
Result<void> delete_site_source(Db& db, int64_t id);

// {blocks, pages, skipped}: proposals from the owner's website and sources that repeat no saved
// block. Stores nothing.
Result<Json> experience_from_website(Db& db, SiteId site_id, std::optional<int64_t> topic_id,
                                     std::string_view instructions, bool skip_blog);

} // namespace qv
