#pragma once
// Sending one article to a site: re-hosting stock pictures inside it, the blog plugin's version
// check and signed POST, the ingest POST of the framework package and the store app, and the
// custom endpoint's request. Each request builds its own client; nothing touches the database.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <chrono>

#include "platform/http.h"
#include "platform/json.h"
#include "platform/result.h"
#include "platform/time.h"
#include "publish/product_data.h"
#include "store/site_row.h"

namespace qv {

// A site's request answers within 120 s.
inline constexpr std::chrono::seconds k_delivery_timeout{120};

// Whether the article carries pictures inline (a data-URI featured image or "data:image/" in
// the content), which only a blog plugin of 2.4.1 or later can store.
bool has_inline_pictures(const Article& article);

// An article whose stock pictures were taken in as data URIs, and what could not be.
struct RehostedArticle {
    SentArticle article;
    std::vector<std::string> warnings;
};

// Downloads the stock-photo pictures of `featured_image` and of the content's src attributes
// and puts them in as data URIs; the download pauses wait on `clock`. Never fails.
RehostedArticle inline_pixabay_images(SentArticle article, Clock& clock);

// The warning that the blog plugin on the site is older than 2.4.1, if it says so.
std::optional<std::string> check_plugin_version(const Site& site);

// What the owner is told when a 2xx answer is no receiver's JSON (a web page, an empty body).
inline constexpr std::string_view k_not_a_receiver_answer =
    "The website answered with a page of its own instead of the Quorvane receiver, so nothing was "
    "sent. Check the site's address, then try again.";

// The signed JSON POST to the site's `webhook_url`; the site's JSON object answer. 404 and 405
// fail as NotFound; a 2xx answer that is no JSON object fails with `k_not_a_receiver_answer`. To
// the blog plugin, a block of its /wp-json/ route is passed as `post_plugin_article` passes it
// (silently: the route is no article), or told as the block.
Result<Json> post_signed_json(const Site& site, const Json& body);

// The blog plugin's answer to an article, and what the owner is told beside it: after a block
// of the REST API at the site's address, that the article went to the address that works.
struct PluginDelivery {
    Json answer;
    std::string notice;
};

// The signed article POST to the blog plugin: the plugin's answer (a JSON object with its
// `success` member). The failures are the connection check's sentences where they fit (plugin
// not active, secret differs, the REST API blocked, `k_not_the_plugin` for an answer that is not
// the plugin's), else "Site answered ...". When the web server or WordPress refuses the
// /wp-json/ address before the plugin sees the request and the plugin answers at its
// index.php?rest_route= address, the article goes there and the notice says so.
Result<PluginDelivery> post_plugin_article(const Site& site, const Json& body);

// The blog plugin's health answer at `base` (".../wp-json/quorvane/v1"), when it answers there
// with a 2xx JSON answer that names the plugin.
std::optional<Json> plugin_health_at(const std::string& base);

// Whether the plugin of this health answer refuses a wrong signature with its own code
// ("qv_bad_signature"): such a plugin also tells its clock, which older ones do not.
bool names_own_refusals(const Json& health);

// For an address of one of the plugin's routes in the /wp-json/ form (".../article",
// ".../queue-link"): the index.php?rest_route= form of it when the plugin's health answers there;
// none otherwise (another form, no plugin there).
std::optional<std::string> plugin_index_address(const Site& site);

// The ingest POST of the framework package or the store app; the site's JSON object answer (a
// 2xx answer that is none fails with `k_not_a_receiver_answer`).
Result<Json> send_ingest_article(const Site& site, const SentArticle& article, bool published);

// The owner's texts of a send the site refused because another post holds what it asked for:
// the slug (the site's form of it between the two parts), or the post number the app had
// stored, which now holds another article (a restored or moved site); the last ends with the
// offer to send the article as a new post.
inline constexpr const char* k_slug_taken_on_site_start = "The slug \"";
inline constexpr const char* k_slug_taken_on_site_end =
    "\" is already used on the website by another post. Choose another slug and publish again.";
inline constexpr const char* k_send_as_new_offer =
    "Send it as a new post to put it on the website again.";
std::string post_of_other_article_text(std::string_view post);
// The blog plugin's post of the article is in the trash (the owner put it there): the owner
// chooses between restoring and updating it, and a new post.
inline constexpr const char* k_post_in_trash_end =
    " of this article is in the trash, so nothing was changed. Restore it and update it, or send "
    "the article as a new post.";
std::string post_in_trash_text(std::string_view post);
// The post the blog plugin names when it refused an article because that post is in the trash,
// read from its sentence ("Post 12, which holds this article, is in the trash; ..."), which is all
// the hosted queue passes on of a failed delivery; none for any other text.
std::optional<std::string> trashed_post_in_refusal(std::string_view error);

// The refusal a receiver answered with status 409 and its `code` ("slug_taken",
// "post_of_other_article", "post_in_trash"), in the owner's words; none for another answer. The
// slug and post number that were sent stand in where the answer names none. A post of another
// article and a post in the trash are a Conflict.
std::optional<Error> post_conflict(const Json& answer, std::string_view sent_slug,
                                   std::string_view sent_post);

// Where the blog plugin's post `post_id` stands now (its `url`, an http(s) address) and its
// status, from the plugin's signed post route; for an article that the hosted queue delivered.
struct PluginPost {
    std::string url;
    std::string status;
};
Result<PluginPost> read_plugin_post(const Site& site, std::string_view post_id);

// A custom endpoint's success: its status and its JSON answer ({"raw": ...} for other text).
struct CustomAnswer {
    int status = 0;
    Json answer;
};

// The request to the owner's endpoint: a new article to `webhook_url`, one with a remote id to
// `update_url` when set.
Result<CustomAnswer> send_custom_request(const SentArticle& article, const Site& site,
                                         bool published, std::string_view status_word);

} // namespace qv
