#pragma once
// One translation: one article put into one target language by the text model and posted to
// one language version's receiver. Touches no table and emits nothing; the run over all
// language versions (exports/translations.h) records the outcome.

#include <chrono>
#include <optional>
#include <string>

#include "ai/chat.h"
#include "ai/provider.h"
#include "platform/json.h"
#include "platform/result.h"
#include "store/article_row.h"

namespace qv {

// A delivery to a language version answers within 30 s.
inline constexpr std::chrono::seconds k_translation_delivery_timeout{30};

// What one translation needs, filled from the article row, the site row and the version.
struct TranslationJob {
    std::string source_language; // the site's article language
    std::string target_language;
    std::string url;   // the version's receiver address; "" when it has none
    std::string token; // the version's shared secret; "" when it has none
    std::string title;
    std::string content; // HTML
    std::string excerpt;
    std::string meta_title;
    std::string meta_description;
    std::string focus_keyword;
    std::string slug;
    std::string article_type;
    std::string featured_image; // only a web address ("http..."); "" otherwise
    Json faq_items;             // the parsed `faq_items` column; null when it does not parse
    // A product review's products as the main site gets them (`find_product_data`); null for
    // any other article.
    Json product_data;
};

// The job of one article row for one version; `product_data` as `find_product_data` gives it.
TranslationJob translation_job_from_article(const Article& article, std::string source_language,
                                            std::string target_language, std::string url,
                                            std::string token, Json product_data = nullptr);

struct TranslationPrompts {
    std::string system;
    std::string user;
};

TranslationPrompts build_translation_prompts(const TranslationJob& job);

// The body posted to the receiver, built from the model's answer object: eleven members, and for
// a product review the four product members the main site's publication carries
// (`product_names`, `product_features`, `affiliate_links`, `masterfeed_provider`), from which
// the language site's plugin renders the cards of the markers that the translation keeps.
Json build_translation_body(const TranslationJob& job, const Json& answer);

// Where the receiver stored the translation; either half may be unknown.
struct TranslationDelivery {
    std::optional<std::string> post_id;
    std::optional<std::string> url;
};

// The post id and address named in a receiver's answer (any JSON value).
TranslationDelivery read_translation_reply(const Json& reply);

// Translates and delivers one job; the delivery or one error text. `client` serves every model
// call of the caller's run. Blocks while the model and the receiver answer; holds no lock. A
// version without an address fails with "Target site URL is missing" before the model is paid
// for; the request is signed with the token (never carrying it), and a receiver's redirect is
// answered as it is, never followed. A 2xx answer that is not the plugin's JSON (a web page, an
// empty body, JSON without `success`) or that says `success: false` is a failure: only the
// plugin's acceptance counts as delivered.
Result<TranslationDelivery> translate_and_deliver(const TranslationJob& job,
                                                  const ProviderConfig& provider,
                                                  const ChatClient& client);

} // namespace qv
