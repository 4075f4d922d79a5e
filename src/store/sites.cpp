#include "store/sites.h"

#include <algorithm>

#include "platform/ascii.h"
#include "platform/http.h"
#include "platform/url.h"
#include "store/settings.h"
#include "store/site_row.h"
#include "store/store.h"

namespace qv {

namespace {

// Replaces each language version's text token with `change(token)`.
template <typename Change> void change_version_tokens(Json& settings, Change change) {
    auto versions = settings.find("language_versions");
    if (versions == settings.end() || !versions->is_array()) return;
    for (auto& version : *versions) {
        if (!version.is_object()) continue;
        auto token = version.find("token");
        if (token != version.end() && token->is_string())
            *token = change(token->get_ref<const std::string&>());
    }
}

// Settings members that background work writes and the site editor never does; the editor's
// copy of them may be stale, so saving a site keeps what is stored.
constexpr std::string_view k_background_members[] = {"ga4", "topic_suggestions", "affiliate_apis",
                                                     "masterfeed_provider"};

// A JSON-in-text member as the editor sends it: a text as it is, any other value as its JSON
// text, and "null" (absent, null, or the text "null") as `empty`.
std::string json_text_member(const Json& object, std::string_view name, std::string_view empty) {
    auto it = object.find(name);
    std::string text;
    if (it == object.end())
        text = "null";
    else if (it->is_string())
        text = it->get<std::string>();
    else
        text = json_dump(*it);
    if (text == "null") return std::string(empty);
    return text;
}

std::optional<Json> parse_object(std::string_view text) {
    auto parsed = parse_json(text);
    if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
    return std::move(parsed).value();
}

// Where the password of an address with a user part ("https://user:pass@host/…") stands:
// its first byte and its length; none when it has no password.
std::optional<std::pair<size_t, size_t>> url_password_span(std::string_view url) {
    size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::nullopt;
    size_t from = scheme + 3;
    size_t end = url.find_first_of("/?#", from);
    std::string_view authority = url.substr(from, end == std::string_view::npos ? end : end - from);
    size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    size_t colon = authority.substr(0, at).find(':');
    if (colon == std::string_view::npos || colon + 1 == at) return std::nullopt;
    return std::pair{from + colon + 1, at - colon - 1};
}

// The address with `k_saved_secret` in place of a password it holds.
std::string url_for_views(const std::string& url) {
    auto span = url_password_span(url);
    if (!span) return url;
    return std::string(url).replace(span->first, span->second, k_saved_secret);
}

// A sealed password inside an address is the sealed text percent-encoded (its marker's colon and
// the base64 signs), so the stored address stays an address (its host and path read as before)
// whose password only the key file opens.

// The address with its password sealed (one sealed already stays as it is).
std::string seal_url_password(const SecretBox& box, const std::string& url) {
    auto span = url_password_span(url);
    if (!span) return url;
    const std::string_view password = std::string_view(url).substr(span->first, span->second);
    if (password.starts_with(k_sealed_in_url_marker)) return url;
    return std::string(url).replace(span->first, span->second,
                                    url_encode_component(box.seal(password)));
}

// The address with its sealed password opened; one that does not open leaves no password.
std::string open_url_password(const SecretBox& box, const std::string& url) {
    auto span = url_password_span(url);
    if (!span) return url;
    const std::string_view password = std::string_view(url).substr(span->first, span->second);
    if (!password.starts_with(k_sealed_in_url_marker)) return url;
    return std::string(url).replace(span->first, span->second,
                                    box.open(percent_decode(password)).value_or(""));
}

// Applies `change` to each language version's address and to the custom receiver's update
// address.
template <typename Change> void change_settings_urls(Json& settings, Change change) {
    if (auto versions = settings.find("language_versions");
        versions != settings.end() && versions->is_array()) {
        for (auto& version : *versions) {
            if (!version.is_object()) continue;
            if (auto url = version.find("url"); url != version.end() && url->is_string())
                *url = change(url->get_ref<const std::string&>());
        }
    }
    if (auto custom = settings.find("custom"); custom != settings.end() && custom->is_object()) {
        if (auto url = custom->find("update_url"); url != custom->end() && url->is_string())
            *url = change(url->get_ref<const std::string&>());
    }
}

// A language version's address, and the custom receiver's update address, as views get them.
void mask_settings_urls(Json& settings) {
    change_settings_urls(settings, [](const std::string& url) { return url_for_views(url); });
}

// The editor shows each saved language-version token as `k_saved_secret`; given back, it stands
// for the token of the stored version with the same receiver address, or else of the one with
// the same language (the owner may have fixed a typo in the address). Versions are added,
// removed and reordered freely, so their places say nothing. A marker that matches no stored
// version is no token.
void keep_saved_urls(Json& settings, const Json& stored);

void keep_saved_tokens(Json& settings, const Json& stored) {
    keep_saved_urls(settings, stored);
    auto versions = settings.find("language_versions");
    if (versions == settings.end() || !versions->is_array()) return;
    const Json none = Json::array();
    auto stored_it = stored.find("language_versions");
    const Json& saved = stored_it != stored.end() && stored_it->is_array() ? *stored_it : none;
    auto saved_token = [&](std::string_view member, const Json& version) -> const Json* {
        const Json* want = json_find_str(version, member);
        if (!want) return nullptr;
        for (const Json& candidate : saved) {
            if (!candidate.is_object()) continue;
            const Json* have = json_find_str(candidate, member);
            const Json* token = json_find_str(candidate, "token");
            if (have && token && *have == *want && !token->get_ref<const std::string&>().empty())
                return token;
        }
        return nullptr;
    };
    for (auto& version : *versions) {
        if (!version.is_object()) continue;
        auto token = version.find("token");
        if (token == version.end() || !token->is_string() || *token != k_saved_secret) continue;
        const Json* kept = saved_token("url", version);
        if (!kept) kept = saved_token("language", version);
        *token = kept ? *kept : Json("");
    }
}

// The addresses of the settings as a view gave them back, a shown password standing for the one
// of the stored address: a language version's is the one of the stored version whose address
// reads the same when shown, else of the one with the same language.
void keep_saved_urls(Json& settings, const Json& stored) {
    const Json none = Json::array();
    const Json* saved = json_find(stored, "language_versions");
    if (!saved || !saved->is_array()) saved = &none;
    if (auto versions = settings.find("language_versions");
        versions != settings.end() && versions->is_array()) {
        for (auto& version : *versions) {
            if (!version.is_object()) continue;
            auto url = version.find("url");
            if (url == version.end() || !url->is_string()) continue;
            std::string given = url->get<std::string>();
            const Json* language = json_find_str(version, "language");
            std::string kept_from;
            for (const Json& candidate : *saved) {
                const Json* have =
                    candidate.is_object() ? json_find_str(candidate, "url") : nullptr;
                if (have && url_for_views(have->get<std::string>()) == given) {
                    kept_from = have->get<std::string>();
                    break;
                }
            }
            if (kept_from.empty() && language) {
                for (const Json& candidate : *saved) {
                    if (!candidate.is_object()) continue;
                    const Json* have = json_find_str(candidate, "url");
                    const Json* lang = json_find_str(candidate, "language");
                    if (have && lang && *lang == *language) {
                        kept_from = have->get<std::string>();
                        break;
                    }
                }
            }
            *url = saved_url(given, kept_from);
        }
    }
    if (auto custom = settings.find("custom"); custom != settings.end() && custom->is_object()) {
        auto url = custom->find("update_url");
        if (url == custom->end() || !url->is_string()) return;
        std::string kept_from;
        if (const Json* was = json_find(stored, "custom"); was && was->is_object())
            if (const Json* have = json_find_str(*was, "update_url"))
                kept_from = have->get<std::string>();
        *url = saved_url(url->get<std::string>(), kept_from);
    }
}

// The settings text to store: the given text with its secrets sealed and, for an existing site,
// the background members as stored and the shown tokens mapped back to the saved ones. A text
// that is no JSON object is stored as it is.
std::string settings_to_store(const SecretBox& box, const std::string& given,
                              const std::optional<std::string>& stored_text) {
    auto settings = parse_object(given);
    if (!settings) return given;
    Json stored =
        stored_text ? parse_object(*stored_text).value_or(Json::object()) : Json::object();
    keep_saved_tokens(*settings, stored);
    if (stored_text) {
        for (auto member : k_background_members) {
            auto it = stored.find(member);
            if (it != stored.end())
                (*settings)[std::string(member)] = *it;
            else
                settings->erase(std::string(member));
        }
    }
    return json_dump(seal_site_settings_secrets(box, std::move(*settings)));
}

// The settings as the views get them. The analytics service-account key, the affiliate
// credentials and the language-version tokens are needed only by the calls that use them: a view
// learns that they are there (`ga4.credentials` becomes the account's e-mail and "connected",
// each network of `affiliate_apis` reads "connected", a saved token reads `k_saved_secret`),
// never what they are. `settings` holds them opened.
Json settings_for_views(Json settings) {
    if (auto ga4 = settings.find("ga4"); ga4 != settings.end() && ga4->is_object()) {
        if (auto creds = ga4->find("credentials"); creds != ga4->end()) {
            Json marker = {{"status", "connected"}};
            // The key is kept as its JSON text.
            Json key =
                creds->is_string()
                    ? parse_object(creds->get_ref<const std::string&>()).value_or(Json::object())
                    : *creds;
            if (key.is_object()) {
                auto email = key.find("client_email");
                if (email != key.end() && email->is_string()) marker["client_email"] = *email;
            }
            *creds = std::move(marker);
        }
    }
    if (auto apis = settings.find("affiliate_apis"); apis != settings.end()) {
        Json networks = Json::object();
        if (apis->is_object())
            for (const auto& [network, creds] : apis->items()) networks[network] = "connected";
        *apis = std::move(networks);
    }
    change_version_tokens(settings, [](const std::string& token) { return shown_secret(token); });
    mask_settings_urls(settings);
    return settings;
}

bool holds_view_secrets(const Json& settings) {
    if (settings.contains("affiliate_apis") || settings.contains("language_versions") ||
        settings.contains("custom"))
        return true;
    auto ga4 = settings.find("ga4");
    return ga4 != settings.end() && ga4->is_object() && ga4->contains("credentials");
}

} // namespace

std::string saved_url(const std::string& given, const std::string& stored) {
    auto span = url_password_span(given);
    if (!span || std::string_view(given).substr(span->first, span->second) != k_saved_secret)
        return given;
    std::string out = given;
    if (auto kept = url_password_span(stored))
        return out.replace(span->first, span->second, stored, kept->first, kept->second);
    // No saved password to stand for: the address has none.
    return out.erase(span->first - 1, span->second + 1);
}

void open_site_row_secrets(const SecretBox& box, Json& row) {
    for (const char* column : {"api_key", "serper_api_key"}) {
        auto it = row.find(column);
        if (it != row.end() && it->is_string()) *it = box.open(it->get<std::string>()).value_or("");
    }
    for (const char* column : {"webhook_url", "wordpress_url"}) {
        auto it = row.find(column);
        if (it != row.end() && it->is_string())
            *it = open_url_password(box, it->get_ref<const std::string&>());
    }
    auto settings = row.find("settings");
    if (settings == row.end() || !settings->is_string()) return;
    const auto& text = settings->get_ref<const std::string&>();
    if (text.find(k_sealed_marker) == std::string::npos &&
        text.find(k_sealed_in_url_marker) == std::string::npos)
        return;
    if (auto object = parse_object(text))
        *settings = json_dump(open_site_settings_secrets(box, std::move(*object)));
}

Json open_site_settings_secrets(const SecretBox& box, Json settings) {
    if (!settings.is_object()) return settings;
    change_version_tokens(settings,
                          [&](const std::string& token) { return box.open(token).value_or(""); });
    change_settings_urls(settings,
                         [&](const std::string& url) { return open_url_password(box, url); });
    if (auto ga4 = settings.find("ga4"); ga4 != settings.end() && ga4->is_object()) {
        if (auto creds = ga4->find("credentials"); creds != ga4->end()) {
            if (auto plain = box.open_json(*creds))
                *creds = std::move(*plain);
            else
                ga4->erase(creds);
        }
    }
    if (auto apis = settings.find("affiliate_apis"); apis != settings.end()) {
        if (auto plain = box.open_json(*apis))
            *apis = std::move(*plain);
        else
            settings.erase(apis);
    }
    return settings;
}

Json seal_site_settings_secrets(const SecretBox& box, Json settings) {
    if (!settings.is_object()) return settings;
    change_version_tokens(settings, [&](const std::string& token) { return box.seal(token); });
    change_settings_urls(settings,
                         [&](const std::string& url) { return seal_url_password(box, url); });
    if (auto ga4 = settings.find("ga4"); ga4 != settings.end() && ga4->is_object()) {
        if (auto creds = ga4->find("credentials"); creds != ga4->end())
            *creds = box.seal_json(*creds);
    }
    if (auto apis = settings.find("affiliate_apis"); apis != settings.end())
        *apis = box.seal_json(*apis);
    return settings;
}

Result<std::vector<Json>> list_sites(Db& db) {
    auto held = db.read();
    QV_ASSIGN_OR_RETURN(
        auto rows,
        query_json_rows(held,
                        "SELECT s.*, (SELECT COALESCE(SUM(n), 0) FROM status_counts c WHERE "
                        "c.kind='article' AND c.site_id=s.id) AS article_count, (SELECT "
                        "COALESCE(SUM(n), 0) FROM status_counts c WHERE c.kind='brief' AND "
                        "c.site_id=s.id AND c.status=?1) AS pending_count FROM sites s ORDER BY "
                        "s.name",
                        {BriefStatus::Pending}));
    for (auto& row : rows) {
        open_site_row_secrets(held.secrets(), row);
        for (const char* column : {"api_key", "serper_api_key"}) {
            auto it = row.find(column);
            if (it != row.end() && it->is_string())
                *it = shown_secret(it->get_ref<const std::string&>());
        }
        for (const char* column : {"webhook_url", "wordpress_url"}) {
            auto it = row.find(column);
            if (it != row.end() && it->is_string())
                *it = url_for_views(it->get_ref<const std::string&>());
        }
        auto settings = row.find("settings");
        if (settings == row.end() || !settings->is_string()) continue;
        auto object = parse_object(settings->get_ref<const std::string&>());
        if (object && holds_view_secrets(*object))
            *settings = json_dump(settings_for_views(std::move(*object)));
    }
    return rows;
}

Result<SiteId> save_site(Db& db, const Json& site_arg) {
    const Json site = site_arg.is_object() ? site_arg : Json::object();
    // The language reaches prompts, search requests and the site's own addresses: only a
    // language code (or nothing, stored empty) is taken.
    if (const std::string language = json_str_member(site, "language");
        !language.empty() && !is_language_tag(language))
        return Error(std::string(k_bad_language_code));
    auto held = db.lock();
    const SecretBox& box = held.secrets();

    int64_t min_posts =
        std::clamp<int64_t>(json_int64_member(site, "min_posts_per_day").value_or(1), 1, 5);
    int64_t max_posts = std::clamp<int64_t>(
        json_int64_member(site, "max_posts_per_day").value_or(min_posts), min_posts, 5);
    std::string settings = json_text_member(site, "settings", "{}");
    std::string excluded_days = json_text_member(site, "excluded_days", "[]");
    std::string country = json_str_member(site, "country");
    if (country.empty()) country = "nl";
    std::optional<int64_t> id = json_int64_member(site, "id");
    int64_t is_active = json_int64_member(site, "is_active").value_or(1);
    std::optional<int64_t> total_posts_target = json_int64_member(site, "total_posts_target");

    std::optional<std::string> stored_settings;
    Json stored_row = Json::object();
    if (id) {
        QV_ASSIGN_OR_RETURN(
            auto rows,
            query_json_rows(held,
                            "SELECT settings, api_key, serper_api_key, webhook_url, wordpress_url "
                            "FROM sites WHERE id=?1",
                            {*id}));
        if (!rows.empty()) stored_row = std::move(rows.front());
        if (!rows.empty() && stored_row["settings"].is_string())
            stored_settings = stored_row["settings"].get<std::string>();
        else if (!rows.empty())
            stored_settings = "{}";
    }
    settings = settings_to_store(box, settings, stored_settings);
    // The editor holds `k_saved_secret` for a saved key: given back, the stored (sealed) key stays.
    auto secret_column = [&](std::string_view column) {
        std::string given = json_str_member(site, column);
        if (given != k_saved_secret) return box.seal(given);
        return json_str_member(stored_row, column);
    };

    std::vector<SqlValue> params = {
        json_str_member(site, "name"),
        json_str_member(site, "domain"),
        json_str_member(site, "language"),
        seal_url_password(box, saved_url(json_str_member(site, "webhook_url"),
                                         json_str_member(stored_row, "webhook_url"))),
        secret_column("api_key"),
        min_posts,
        max_posts,
        is_active,
        settings,
        excluded_days,
        SqlValue(total_posts_target),
        country,
        seal_url_password(box, saved_url(json_str_member(site, "wordpress_url"),
                                         json_str_member(stored_row, "wordpress_url"))),
        secret_column("serper_api_key"),
    };
    if (id) {
        params.push_back(*id);
        QV_TRY(execute(held,
                       "UPDATE sites SET name=?1, domain=?2, language=?3, webhook_url=?4, "
                       "api_key=?5, min_posts_per_day=?6, max_posts_per_day=?7, is_active=?8, "
                       "settings=?9, excluded_days=?10, total_posts_target=?11, country=?12, "
                       "wordpress_url=?13, serper_api_key=?14 WHERE id=?15",
                       params));
        return SiteId(*id);
    }
    QV_TRY(execute(held,
                   "INSERT INTO sites (name,domain,language,webhook_url,api_key,min_posts_per_day,"
                   "max_posts_per_day,is_active,settings,excluded_days,total_posts_target,country,"
                   "wordpress_url,serper_api_key) VALUES "
                   "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14)",
                   params));
    QV_ASSIGN_OR_RETURN(auto new_id, query_int(held, "SELECT last_insert_rowid()"));
    return SiteId(new_id.value_or(0));
}

Result<std::string> site_secret(Db& db, SiteId site_id) {
    auto held = db.lock();
    QV_ASSIGN_OR_RETURN(auto rows,
                        query_json_rows(held, "SELECT api_key FROM sites WHERE id=?1", {site_id}));
    if (rows.empty()) return Error("Site not found");
    const Json& key = rows.front()["api_key"];
    if (!key.is_string()) return std::string();
    return held.secrets().open(key.get<std::string>()).value_or("");
}

Result<void> delete_site(Db& db, SiteId site_id) {
    auto held = db.lock();
    QV_ASSIGN_OR_RETURN(auto published,
                        query_int(held,
                                  "SELECT COUNT(*) FROM briefs WHERE site_id=?1 AND status=?2",
                                  {site_id, BriefStatus::Published}));
    if (published.value_or(0) >= 1)
        return Error("This site has published articles and cannot be removed");
    QV_TRY(execute(held, "DELETE FROM sites WHERE id=?1", {site_id}));
    return Ok();
}

Result<void> seal_saved_receiver_passwords(Db::Locked& db) {
    QV_ASSIGN_OR_RETURN(auto rows,
                        query_json_rows(db, "SELECT id, webhook_url, wordpress_url, "
                                            "settings FROM sites WHERE instr(webhook_url, "
                                            "'@') > 0 OR instr(wordpress_url, '@') > 0 OR "
                                            "instr(settings, '@') > 0"));
    const SecretBox& box = db.secrets();
    for (const Json& row : rows) {
        const std::string webhook = json_str_member(row, "webhook_url");
        const std::string wordpress = json_str_member(row, "wordpress_url");
        const std::string text = json_str_member(row, "settings");
        std::string settings = text;
        if (auto object = parse_object(text)) {
            Json sealed = *object;
            change_settings_urls(
                sealed, [&](const std::string& url) { return seal_url_password(box, url); });
            if (sealed != *object) settings = json_dump(sealed);
        }
        const std::string sealed_webhook = seal_url_password(box, webhook);
        const std::string sealed_wordpress = seal_url_password(box, wordpress);
        if (sealed_webhook == webhook && sealed_wordpress == wordpress && settings == text)
            continue;
        QV_TRY(execute(db,
                       "UPDATE sites SET webhook_url=?1, wordpress_url=?2, settings=?3 WHERE id=?4",
                       {sealed_webhook, sealed_wordpress, settings, row["id"].get<int64_t>()}));
    }
    return Ok();
}

Result<Json> read_site_settings(Db::Locked& db, SiteId site_id) {
    QV_ASSIGN_OR_RETURN(Site site, load_site(db, site_id));
    return std::move(site.settings);
}

Result<void> write_site_settings(Db::Locked& db, SiteId site_id, const Json& settings) {
    std::string text = json_dump(seal_site_settings_secrets(db.secrets(), settings));
    QV_TRY(execute(db, "UPDATE sites SET settings=?1 WHERE id=?2", {text, site_id}));
    return Ok();
}

} // namespace qv
