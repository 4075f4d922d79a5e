/*
 * Keeps two process-wide tables of per-model behaviour, one for thinking types and one for models
 * that refuse a temperature. A caller builds its request from thinking_for_model and passes a
 * refusal to learn_thinking_from_error; when that stores nothing, retry_thinking_error tells
 * whether the table already holds the demanded type. Both read the demanded type through the same
 * parser, so they agree on what a message says.
 */
#include "ai/quirks.h"

#include "platform/regex.h"
#include "platform/text.h"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace qv {
namespace {

constexpr std::string_view k_default_thinking = "disabled";

// Function-local statics, so the tables exist from their first use on, whatever the order in
// which other static objects start.
struct ThinkingTable {
    std::mutex mutex;
    // std::less<> allows lookups by string_view without building a std::string for each one.
    std::map<std::string, std::string, std::less<>> types;
};
ThinkingTable& thinking_table() {
    static ThinkingTable table;
    return table;
}

struct TemperatureTable {
    std::mutex mutex;
    std::set<std::string, std::less<>> refusing;
};
TemperatureTable& temperature_table() {
    static TemperatureTable table;
    return table;
}

// Finds the type in a thinking object quoted inside a provider message, with plain quotes,
// backslash-escaped quotes or none at all. Runs before any lock is taken.
std::optional<std::string> type_named_by_error(uint16_t status, std::string_view error) {
    if (status != 400) return std::nullopt;
    // A cheap test that spares unrelated 400 errors the regular expression.
    if (to_lower(error).find("thinking") == std::string::npos) return std::nullopt;
    // Both thinking: {type: adaptive} and the form with escaped quotes match, and group 1 holds
    // the bare word, here adaptive.
    static const Regex pattern =
        Regex::built_in(R"re((?i)thinking\\?"?\s*:\s*\{\s*\\?"?type\\?"?\s*:\s*\\?"?(\w+))re");
    auto match = pattern.find(error);
    if (!match) return std::nullopt;
    return match->group(1)->text;
}

} // namespace

Json thinking_for_model(std::string_view model) {
    ThinkingTable& table = thinking_table();
    std::string type;
    {
        // The type is copied out under the lock, because another thread may overwrite the entry as
        // soon as it is released.
        std::lock_guard lock(table.mutex);
        auto it = table.types.find(model);
        type = it == table.types.end() ? std::string(k_default_thinking) : it->second;
    }
    return Json{{"type", std::move(type)}};
}

bool learn_thinking_from_error(std::string_view model, uint16_t status, std::string_view error) {
    auto named = type_named_by_error(status, error);
    if (!named) return false;
    ThinkingTable& table = thinking_table();
    std::lock_guard lock(table.mutex);
    auto it = table.types.find(model);
    std::string_view current = it == table.types.end() ? k_default_thinking : it->second;
    // Reporting no change here keeps a caller from treating a repeated demand as something new. A
    // model without an entry that is told "disabled" also ends here and gets no entry.
    if (*named == current) return false;
    if (it == table.types.end())
        table.types.emplace(std::string(model), std::move(*named));
    else
        it->second = std::move(*named);
    return true;
}

bool retry_thinking_error(std::string_view model, uint16_t status, std::string_view error) {
    auto named = type_named_by_error(status, error);
    if (!named) return false;
    ThinkingTable& table = thinking_table();
    std::lock_guard lock(table.mutex);
    auto it = table.types.find(model);
    // Covers two requests in flight with the old type: the first refusal stores the new one, the
    // second finds it already stored and can be resent with it. An entry is required, so a demand
    // for the default type on a model never corrected gives false.
    return it != table.types.end() && it->second == *named;
}

bool model_rejects_temperature(std::string_view model) {
    TemperatureTable& table = temperature_table();
    std::lock_guard lock(table.mutex);
    return table.refusing.find(model) != table.refusing.end();
}

void remember_no_temperature(std::string_view model) {
    TemperatureTable& table = temperature_table();
    std::lock_guard lock(table.mutex);
    if (table.refusing.find(model) == table.refusing.end()) table.refusing.emplace(model);
}

} // namespace qv
