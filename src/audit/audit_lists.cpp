/*
 * Shapes the audit's lists with functions that keep no state between calls: it picks known check
 * names, filters addresses by text, and turns group members and shared search rows into JSON
 * arrays in input order.
 */
#include "audit/audit_lists.h"

#include <algorithm>

#include "platform/text.h"

namespace qv {

void collect_roast_options(const std::vector<std::string>& checks, std::set<std::string>& into) {
    static const std::set<std::string> k_names = {"technical", "onpage",          "content",
                                                  "speed",     "cannibalization", "links"};
    for (const auto& check : checks)
        if (k_names.count(check)) into.insert(check);
}

std::vector<std::string> filter_audit_addresses(const std::vector<std::string>& addresses,
                                                const std::vector<std::string>& include,
                                                const std::vector<std::string>& exclude) {
    std::vector<std::string> in, out;
    for (const auto& t : include) in.push_back(to_lower(t));
    for (const auto& t : exclude) out.push_back(to_lower(t));
    std::vector<std::string> kept;
    for (const auto& address : addresses) {
        const std::string lower = to_lower(address);
        auto holds = [&](const std::string& t) { return lower.find(t) != std::string::npos; };
        // An empty include list lets every address through. Excludes are tested afterwards, so an
        // address matching both lists is dropped.
        if (!in.empty() && std::none_of(in.begin(), in.end(), holds)) continue;
        if (std::any_of(out.begin(), out.end(), holds)) continue;
        kept.push_back(address);
    }
    return kept;
}

Json pluck_url_values(const Json& members) {
    Json out = Json::array();
    if (!members.is_array()) return out;
    for (const auto& m : members) {
        auto it = m.is_object() ? m.find("url") : m.end();
        // The null keeps the output as long as the input, so entry i still belongs to member i.
        // The object test comes before the dereference because `it` is only a placeholder for
        // other values.
        out.push_back(m.is_object() && it != m.end() ? *it : Json(nullptr));
    }
    return out;
}

Json cannibal_page_entries(const std::vector<SharedSearchRow>& rows,
                           const std::vector<std::string>& addresses) {
    Json out = Json::array();
    for (const auto& row : rows) {
        Json position = nullptr;
        // JSON has no NaN or infinity, so those stay null. Otherwise 3.14 becomes 31.4, rounds to
        // 31 and is written as 3.1.
        if (std::isfinite(row.position)) position = std::round(row.position * 10) / 10;
        out.push_back(Json{{"clicks", row.clicks},
                           {"impressions", row.impressions},
                           {"position", position},
                           {"url", row.page < addresses.size() ? addresses[row.page] : ""}});
    }
    return out;
}

} // namespace qv
