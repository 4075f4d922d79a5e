/*
 * Reads members out of lists of JSON rows, tests the type of what it finds and builds a list from
 * the values that fit, so a row of another shape is passed over and raises no error. The fixed-key
 * pluckers share pluck_texts. The two check pickers return pointers into the caller's rows, which
 * collect_ids can take, so those rows must stay alive and unmoved while the pointers are in use.
 * Prices pass through price_of, and parse_price_text when they are text, before offer_price_lines
 * formats them.
 */
#include "records/pickers.h"

#include "platform/text.h"
#include "records/json_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qv {

namespace {

// A plain decimal number such as "19.9", "-3", ".5" or "1e3"; 0 for anything else, "12,50"
// included. Words such as "inf" or "nan", and values beyond the double range, are no prices.
double parse_price_text(std::string_view raw) {
    // The shape is checked by hand because strtod accepts more than plain decimals: for "0x10" the
    // scan stops at the x with i at 1, which fails the full-length test below.
    std::string text = trim(raw);
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    // Digits on both sides of the point are counted together, so ".5" and "5." pass while "-" and
    // "." end here.
    if (digits == 0) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        size_t exponent_digits = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i, ++exponent_digits;
        // An exponent mark needs digits of its own, so "1e" and "1e+" give 0 and not 1.
        if (exponent_digits == 0) return 0;
    }
    if (i != text.size()) return 0;
    double value = std::strtod(text.c_str(), nullptr);
    // "1e999" has the right shape but overflows to infinity, which becomes 0 here.
    return std::isfinite(value) ? value : 0;
}

double price_of(const Json& price) {
    if (price.is_string()) return parse_price_text(price.get_ref<const std::string&>());
    if (price.is_number()) return price.get<double>();
    if (price.is_boolean()) return price.get<bool>() ? 1 : 0;
    return 0;
}

} // namespace

std::vector<std::string> pluck_texts(std::span<const Json> rows, std::string_view key) {
    std::vector<std::string> texts;
    for (const Json& row : rows) {
        const Json& value = json_member(row, key);
        // A skipped row leaves no gap, so the i-th text need not belong to the i-th row.
        if (value.is_string()) texts.push_back(value.get<std::string>());
    }
    return texts;
}

std::vector<std::string> pluck_titles(std::span<const Json> rows) {
    return pluck_texts(rows, "title");
}
std::vector<std::string> pluck_focus_keywords(std::span<const Json> rows) {
    return pluck_texts(rows, "focus_keyword");
}
std::vector<std::string> pluck_names(std::span<const Json> rows) {
    return pluck_texts(rows, "name");
}
std::vector<std::string> pluck_types(std::span<const Json> rows) {
    return pluck_texts(rows, "type");
}
std::vector<std::string> pluck_keywords(std::span<const Json> rows) {
    return pluck_texts(rows, "keyword");
}
std::vector<std::string> pluck_keys(std::span<const Json> rows) {
    return pluck_texts(rows, "key");
}

// An empty optional never equals 0, which is why a row without an integer "passed" is left out.
std::vector<const Json*> pick_failed_checks(std::span<const Json> rows) {
    std::vector<const Json*> picked;
    for (const Json& row : rows)
        if (json_int64(json_member(row, "passed")) == 0) picked.push_back(&row);
    return picked;
}

std::vector<const Json*> pick_low_score_checks(std::span<const Json> rows) {
    std::vector<const Json*> picked;
    for (const Json& row : rows) {
        const Json& score = json_member(row, "score");
        // The type test comes first because get<double> throws on text; 94.9 is picked, 95 is not.
        if (score.is_number() && score.get<double>() < 95) picked.push_back(&row);
    }
    return picked;
}

std::vector<int64_t> collect_row_ids(std::span<const Json> rows) {
    std::vector<int64_t> ids;
    for (const Json& row : rows)
        if (auto id = json_int64(json_member(row, "id"))) ids.push_back(*id);
    return ids;
}

// Each pointer is dereferenced unchecked, so the list must hold no null.
std::vector<int64_t> collect_ids(std::span<const Json* const> rows) {
    std::vector<int64_t> ids;
    for (const Json* row : rows)
        if (auto id = json_int64(json_member(*row, "id"))) ids.push_back(*id);
    return ids;
}

std::vector<std::pair<int64_t, int64_t>> collect_id_site_pairs(std::span<const Json> rows) {
    std::vector<std::pair<int64_t, int64_t>> pairs;
    for (const Json& row : rows) {
        auto id = json_int64(json_member(row, "id"));
        auto site_id = json_int64(json_member(row, "site_id"));
        if (id && site_id) pairs.emplace_back(*id, *site_id);
    }
    return pairs;
}

std::vector<int64_t> collect_ids_matching(std::span<const Json> rows,
                                          std::optional<int64_t> wanted) {
    std::vector<int64_t> ids;
    for (const Json& row : rows) {
        auto id = json_int64(json_member(row, "id"));
        // Without a wanted id the second test passes for every row; repeated ids are kept either
        // way.
        if (id && (!wanted || *id == *wanted)) ids.push_back(*id);
    }
    return ids;
}

std::vector<double> pluck_scores_of_ids(std::span<const Json> rows, std::span<const int64_t> ids) {
    std::vector<double> scores;
    for (const Json& row : rows) {
        // The -1 lets a row without an integer id match only when `ids` itself holds -1. Scores
        // follow the order of the rows, not that of `ids`.
        int64_t id = json_int64(json_member(row, "id")).value_or(-1);
        const Json& score = json_member(row, "opportunity_score");
        if (score.is_number() && std::find(ids.begin(), ids.end(), id) != ids.end())
            scores.push_back(score.get<double>());
    }
    return scores;
}

void filter_templates_by_intent(std::vector<Json>& templates, std::string_view intent) {
    // The predicate answers whether to drop a template, so true removes it and the first equal
    // entry returns false to keep it. The templates that stay keep their order.
    std::erase_if(templates, [&](const Json& t) {
        const Json& intents = json_member(t, "match_intents");
        // The intents are JSON written inside a string, so a member that is already an array is
        // dropped as well.
        if (!intents.is_string()) return true;
        auto parsed = parse_json(intents.get_ref<const std::string&>());
        if (!parsed.ok() || !parsed->is_array()) return true;
        for (const Json& entry : *parsed)
            if (entry.is_string() && entry.get_ref<const std::string&>() == intent) return false;
        return true;
    });
}

std::vector<Json> read_search_queries(std::span<const Json> rows) {
    std::vector<Json> queries;
    for (const Json& row : rows) {
        const Json& text = json_member(row, "search_queries");
        if (!text.is_string()) continue;
        auto parsed = parse_json(text.get_ref<const std::string&>());
        // Whatever JSON type the text parses to is kept, so a caller must check for an array
        // before walking it.
        if (parsed.ok()) queries.push_back(std::move(parsed).value());
    }
    return queries;
}

std::vector<std::string> offer_price_lines(const Json& offers, std::string_view currency) {
    std::vector<std::string> lines;
    if (!offers.is_object()) return lines;
    for (auto offer = offers.begin(); offer != offers.end(); ++offer) {
        const Json& price = json_member(*offer, "price");
        if (!json_value_is_set(price)) continue;
        const Json& offer_currency = json_member(*offer, "currency");
        // The offer's own currency wins unless it is null or missing; only then does the caller's
        // `currency` fill in.
        std::string currency_text =
            offer_currency.is_null() ? std::string(currency) : json_value_display(offer_currency);
        lines.push_back(offer.key() + ": " + currency_text + " " + format_price(price_of(price)));
    }
    return lines;
}

std::vector<std::string> score_lines(const Json& scores) {
    std::vector<std::string> lines;
    if (!scores.is_object()) return lines;
    for (auto entry = scores.begin(); entry != scores.end(); ++entry) {
        std::string score;
        if (entry->is_object()) {
            // The replacement is nine characters long, so the search resumes nine past each match,
            // just behind the inserted word.
            score = json_value_plain_text(json_member(*entry, "score"));
            // A missing score reads "undefined", as the score block has always shown it.
            for (size_t at = score.find("null"); at != std::string::npos;
                 at = score.find("null", at + 9))
                score.replace(at, 4, "undefined");
        } else {
            // A bare value is used directly: {"seo": 80} gives "  seo: 80/100".
            score = json_value_plain_text(*entry);
        }
        lines.push_back("  " + entry.key() + ": " + score + "/100");
    }
    return lines;
}

} // namespace qv
