#pragma once
// The payload tests write their articles as `articles` rows with the two names (and what the
// publish flow adds: `cluster_slug`, `product_data`); these read such a row into the typed
// article the way the store reads it, and call the builders with it.

#include <optional>
#include <string>
#include <string_view>

#include "publish/deliveries.h"
#include "publish/payloads.h"

namespace qv::testing {

inline SentArticle sent_row(const Json& row) {
    SentArticle sent;
    static_cast<NamedArticle&>(sent) = NamedArticle::from_row(row);
    sent.cluster_slug = json_str_member(row, "cluster_slug");
    sent.product_data = json_member(row, "product_data");
    return sent;
}

inline Json build_wordpress_payload(const Site& site, const Json& row, std::string_view status,
                                    bool scheduled, const std::optional<std::string>& date) {
    return qv::build_wordpress_payload(site, sent_row(row), status, scheduled, date);
}

inline Json build_ingest_payload(const Json& row, bool published) {
    return qv::build_ingest_payload(sent_row(row), published);
}

inline Result<Json> build_custom_payload(const Json& row, const Site& site, bool published,
                                         std::string_view status) {
    return qv::build_custom_payload(sent_row(row), site, published, status);
}

inline std::string payload_article_type(const Json& row) {
    return qv::payload_article_type(Article::from_row(row));
}

inline Result<Json> send_ingest_article(const Site& site, const Json& row, bool published) {
    return qv::send_ingest_article(site, sent_row(row), published);
}

inline Result<CustomAnswer> send_custom_request(const Json& row, const Site& site, bool published,
                                                std::string_view status) {
    return qv::send_custom_request(sent_row(row), site, published, status);
}

inline RehostedArticle inline_pixabay_images(const Json& row, Clock& clock) {
    return qv::inline_pixabay_images(sent_row(row), clock);
}

} // namespace qv::testing
