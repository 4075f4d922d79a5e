#include "store/settings.h"

#include "platform/ascii.h"
#include "store/store.h"

namespace qv {

std::optional<std::string> saved_credential(Db& db, std::string_view key, std::string_view given) {
    if (given != k_saved_secret) return std::string(given);
    if (!is_credential_setting(key)) return std::nullopt;
    auto held = db.lock();
    return get_setting(held, key);
}

Result<Json> get_settings(Db& db) {
    auto held = db.read();
    QV_ASSIGN_OR_RETURN(auto rows, query_json_rows(held, "SELECT key, value FROM settings"));
    Json out = Json::object();
    for (const auto& row : rows) {
        if (!row["key"].is_string()) continue;
        std::string key = row["key"].get<std::string>();
        Json value = row["value"];
        if (value.is_string() && is_credential_setting(key))
            value = shown_secret(held.secrets().open(value.get<std::string>()).value_or(""));
        out[key] = std::move(value);
    }
    return out;
}

Result<void> save_settings(Db& db, const std::map<std::string, std::string>& values) {
    for (const auto& [key, value] : values) {
        if (is_credential_setting(key) && has_ascii_control(value))
            return Error("An API key cannot contain control characters (invisible characters "
                         "such as NUL or a line break). Paste the key again.");
        if (key == "language" && !value.empty() && !is_language_tag(value))
            return Error(std::string(k_bad_language_code));
    }
    auto held = db.lock();
    return in_transaction(held, [&](Db::Locked& tx) -> Result<void> {
        for (const auto& [key, value] : values) {
            // The form gave back what it was shown: the saved key stays as it is.
            if (value == k_saved_secret && is_credential_setting(key)) continue;
            QV_TRY(set_setting(tx, key, value));
        }
        return Ok();
    });
}

Result<std::vector<Json>> list_logs(Db& db) {
    auto held = db.read();
    return query_json_rows(held, "SELECT * FROM logs ORDER BY id DESC LIMIT 100");
}

} // namespace qv
