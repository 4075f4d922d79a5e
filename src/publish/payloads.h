#pragma once
// The article bodies that the owner's sites receive: the blog plugin's payload, the ingest
// payload of the framework package and the store app, and the custom endpoint's body in its
// four formats; and the authentication headers that go with the ingest and custom requests.
// All pure.

#include <optional>
#include <string>
#include <string_view>

#include "platform/http.h"
#include "platform/json.h"
#include "platform/result.h"
#include "publish/product_data.h"
#include "store/site_row.h"

namespace qv {

// The blog plugin's 20 members. `scheduled`: the article appears later (status "future" and
// the `publish_date` when one is given).
Json build_wordpress_payload(const Site& site, const SentArticle& article,
                             std::string_view status_word, bool scheduled,
                             const std::optional<std::string>& publish_date);

// The ingest body of the framework package and the store app.
Json build_ingest_payload(const SentArticle& article, bool published);

// The article kind that sites are told: "pillar", "cluster", "product", or by the intent
// "transactional", "commercial", "comparison", else "informational".
std::string payload_article_type(const Article& article);

// The site's `custom` settings object; an empty object when there is none.
Json custom_settings(const Site& site);

// The body for the site's custom endpoint in its `format`; fails only for an empty or invalid
// template.
Result<Json> build_custom_payload(const SentArticle& article, const Site& site, bool published,
                                  std::string_view status_word);

// The template with its "{{name}}" variables filled in; a whole-value variable keeps its JSON
// type.
Json render_body_template(const Json& body_template, const Json& variables);

// With a non-empty key: Authorization "Bearer {key}", X-Quorvane-Secret {key} and
// X-Webhook-Signature over `body`, in this order.
void apply_ingest_auth(HttpRequest& request, std::string_view key, std::string_view body);

// The header that the custom settings' `auth_type` asks for, if any.
void apply_custom_auth(HttpRequest& request, const Json& custom, std::string_view key,
                       std::string_view body);

} // namespace qv
