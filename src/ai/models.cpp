/*
 * Asks a provider which models a key can use and sorts the answer into lists to choose from, with
 * a few tagged recommendations. list_models picks the key and address, sends the request, plucks
 * the ids and hands them to the splitting and recommending functions, which work on plain lists
 * and touch neither network nor store. Order carries meaning throughout: duplicates are removed
 * only between neighbours, and the Anthropic pick settles ties by position. Ids are therefore
 * sorted first and reversed before the recommendations for chat models are made.
 */
#include "ai/models.h"

#include "ai/key_safety.h"
#include "ai/provider.h"
#include "platform/ascii.h"
#include "platform/http.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "store/store.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace qv {
namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// std::unique compares neighbours only, so the list must be sorted before this is called.
void drop_adjacent_duplicates(std::vector<std::string>& ids) {
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// 0 when the text is not plain ASCII digits with an optional fraction (the family pattern's
// Unicode \d lets other digits through), so a version is never NaN.
double version_of(std::string_view text) {
    double value = 0;
    auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

Json choices_json(const std::vector<ModelChoice>& choices) {
    Json out = Json::array();
    for (const auto& choice : choices) out.push_back(model_choice_json(choice.id, choice.tag));
    return out;
}

} // namespace

// Byte order, not version order: "gpt-10" comes before "gpt-4", and "gpt-4o" before the longer
// "gpt-4o-mini".
void sort_model_ids(std::vector<std::string>& ids) {
    // std::string compares its bytes as unsigned, as memcmp does.
    std::stable_sort(ids.begin(), ids.end());
}

// Highest version first. At equal versions the "o" family leads, so "gpt-4o" comes before "gpt-4".
void sort_models_by_rank(std::vector<ModelFamily>& families) {
    std::stable_sort(families.begin(), families.end(),
                     [](const ModelFamily& a, const ModelFamily& b) {
                         // Two comparisons instead of a test for equality; the order is only
                         // consistent because version_of never yields NaN.
                         if (a.version > b.version) return true;
                         if (b.version > a.version) return false;
                         return a.has_o && !b.has_o;
                     });
}

// Returns the best of `current` and the ids that contain `family`. The number lists compare
// element by element, and a list that is the start of a longer one is the smaller: {4} < {4, 1} <
// {4, 5} < {5}.
VersionPick compare_model_versions(std::span<const std::string> following, std::string_view family,
                                   VersionPick current) {
    for (const std::string& id : following) {
        if (!contains(id, family)) continue;
        std::vector<uint64_t> numbers = extract_version_numbers(id);
        // Ties go to the later id: in the descending order callers pass, that is the alias
        // without a date stamp.
        if (!(numbers < current.numbers)) current = VersionPick{id, std::move(numbers)};
    }
    return current;
}

// A fine-tuned "ft:gpt-" id is accepted before the word list is looked at. Other ids need a known
// prefix and none of the listed words: "o3-mini" passes, "gpt-4o-audio-preview" does not, and
// "omni-moderation" already fails because no digit follows its "o".
bool is_openai_chat_model(std::string_view id) {
    if (id.starts_with("ft:gpt-")) return true;
    bool family_prefix = id.starts_with("gpt-") || id.starts_with("chatgpt-") ||
                         (id.size() >= 2 && id[0] == 'o' && is_ascii_digit(id[1]));
    if (!family_prefix) return false;
    static constexpr std::array<std::string_view, 13> k_not_chat = {
        "audio",   "realtime", "transcribe", "tts",   "embedding", "moderation", "search",
        "whisper", "dall-e",   "instruct",   "image", "davinci",   "babbage"};
    for (std::string_view word : k_not_chat)
        if (contains(id, word)) return false;
    return true;
}

// None for an empty text, for anything but ASCII digits and for a number that does not fit 64
// bits. from_chars stops quietly at the first other character, so only the check of `end` refuses
// "4x".
std::optional<uint64_t> parse_version_number(std::string_view digits) {
    uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// The numbers of an id in the order they stand: "claude-opus-4-1" gives {4, 1}, and the same id
// with an eight-digit date stamp gives the same list.
std::vector<uint64_t> extract_version_numbers(std::string_view id) {
    static const Regex digits = Regex::built_in(R"(\d+)");
    std::vector<uint64_t> numbers;
    for (const Match& run : digits.find_all(id)) {
        // Longer runs are taken for stamps; counted as versions, they would rank a dated id above
        // its alias. Five digits or fewer still count, in code points because \d also matches
        // digits outside ASCII.
        if (code_point_count(run.text()) > 5) continue;
        if (auto number = parse_version_number(run.text())) numbers.push_back(*number);
    }
    return numbers;
}

// Elements without a string "id" are skipped and a value that is not an array gives no ids, so an
// odd entry does not lose the rest.
std::vector<std::string> pluck_ids(const Json& list) {
    std::vector<std::string> ids;
    if (!list.is_array()) return ids;
    for (const Json& element : list) {
        if (!element.is_object()) continue;
        auto id = element.find("id");
        if (id != element.end() && id->is_string()) ids.push_back(id->get<std::string>());
    }
    return ids;
}

// The two tests are independent, so an id can land in one list, in both or in neither. Both lists
// come back in ascending order without duplicates.
OpenAiModelSplit split_openai_models(const std::vector<std::string>& ids) {
    OpenAiModelSplit split;
    for (const std::string& id : ids) {
        if (is_openai_chat_model(id)) split.chat.push_back(id);
        if (contains(id, "gpt-image")) split.image.push_back(id);
    }
    for (auto* list : {&split.chat, &split.image}) {
        sort_model_ids(*list);
        drop_adjacent_duplicates(*list);
    }
    return split;
}

// Groups ids into families by version and "o": "gpt-4o-mini" and "gpt-4o" share the key "gpt-4o".
// Ids with anything else after the version, such as a date stamp, do not match the pattern. From
// "gpt-5", "gpt-5-mini" and "gpt-4.1" come "gpt-5" (newest), "gpt-5-mini" (cheaper) and "gpt-4.1"
// (full quality).
std::vector<ModelChoice> recommend_openai_models(const std::vector<std::string>& chat_ids) {
    static const Regex family_id = Regex::built_in(R"(^gpt-(\d+(?:\.\d+)?)(o)?(?:-(mini|nano))?$)");
    std::vector<ModelFamily> families;
    for (const std::string& id : chat_ids) {
        auto match = family_id.find(id);
        if (!match) continue;
        const auto& size = match->group(3);
        // Skipped before the lookup, so a nano model neither starts a family nor fills its cheaper
        // slot.
        if (size && size->text == "nano") continue;
        const std::string& version = match->group(1)->text;
        const bool has_o = match->group(2).has_value();
        std::string key = "gpt-" + version + (has_o ? "o" : "");
        auto known = std::find_if(families.begin(), families.end(),
                                  [&](const ModelFamily& f) { return f.key == key; });
        if (known != families.end()) {
            // In descending order the mini arrives before its full model and starts the family
            // itself; this line serves the opposite order. A full model that finds its family has
            // nothing to add.
            if (size) known->mini = id;
        } else {
            families.push_back(ModelFamily{std::move(key), version_of(version), has_o,
                                           size ? std::optional<std::string>(id) : std::nullopt});
        }
    }
    // A "-mini" whose full model the key cannot see is no family to recommend.
    std::erase_if(families, [&](const ModelFamily& f) {
        return std::find(chat_ids.begin(), chat_ids.end(), f.key) == chat_ids.end();
    });
    sort_models_by_rank(families);

    std::vector<ModelChoice> choices;
    // Two families at most, each with an optional mini, so no more than four choices.
    for (size_t i = 0; i < families.size() && i < 2; ++i) {
        choices.push_back({families[i].key, i == 0 ? "newest" : "full quality"});
        if (families[i].mini) choices.push_back({*families[i].mini, "cheaper"});
    }
    return choices;
}

// One pass for each known id keeps the cheaper model ahead of the other whatever the order of the
// input.
std::vector<ModelChoice> recommend_image_models(const std::vector<std::string>& image_ids) {
    std::vector<ModelChoice> choices;
    bool known = false;
    for (const std::string& id : image_ids) {
        if (id == "gpt-image-1-mini") {
            choices.push_back({id, "cheaper"});
            known = true;
        }
    }
    for (const std::string& id : image_ids) {
        if (id == "gpt-image-1") {
            choices.push_back({id, "best quality"});
            known = true;
        }
    }
    if (!known && !image_ids.empty()) choices.push_back({image_ids.front(), "newest"});
    return choices;
}

// Gives at most one model for each family word, in the order of the table and not of the ids; a
// family the key cannot see is left out.
std::vector<ModelChoice> recommend_anthropic_models(const std::vector<std::string>& ids) {
    static constexpr std::pair<std::string_view, std::string_view> k_families[] = {
        {"sonnet", "best balance"},
        {"opus", "highest quality"},
        {"fable", "newest"},
        {"haiku", "fastest, cheapest"},
    };
    std::vector<ModelChoice> choices;
    for (const auto& [word, tag] : k_families) {
        const auto& family = word; // clang before 16 cannot capture a structured binding
        auto first = std::find_if(ids.begin(), ids.end(),
                                  [&](const std::string& id) { return contains(id, family); });
        if (first == ids.end()) continue;
        // The first match seeds the comparison, so the pick is always an id from the list even
        // when it holds no number at all.
        VersionPick pick{*first, extract_version_numbers(*first)};
        std::span<const std::string> following(std::next(first), ids.end());
        pick = compare_model_versions(following, word, std::move(pick));
        choices.push_back({std::move(pick.id), std::string(tag)});
    }
    return choices;
}

Json model_choice_json(std::string_view id, std::string_view tag) {
    return Json{{"id", id}, {"tag", tag}};
}

// Reads the settings, asks the provider and returns an object with "all", "chat", "image",
// "recommended" and "recommended_image" for either provider. Any provider name other than
// "anthropic" is treated as OpenAI.
Result<Json> list_models(Db& db, std::string_view provider, std::optional<std::string> api_key,
                         std::chrono::milliseconds timeout) {
    const bool anthropic = provider == "anthropic";
    std::optional<std::string> stored_key;
    std::optional<std::string> stored_base;
    {
        // The lock covers the two reads only and is released at the end of this block, so a slow
        // provider does not hold up other users of the database.
        auto held = db.lock();
        stored_key = get_setting(held, anthropic ? "anthropic_api_key" : "openai_api_key");
        stored_base = get_setting(held, anthropic ? "anthropic_base_url" : "openai_base_url");
    }
    std::string key;
    if (api_key && !trim(*api_key).empty())
        key = std::move(*api_key); // sent as typed: only a blank key falls back
    else if (stored_key)
        key = std::move(*stored_key);
    else
        return Error("Enter an API key first");
    QV_TRY(check_header_key(key));

    // The stored address applies to a typed key as well, so a new key is tried against the service
    // that is set up.
    std::string base = stored_base ? std::move(*stored_base)
                                   : default_base_url(anthropic ? "anthropic" : "openai");
    HttpRequest request;
    request.timeout = timeout;
    request.connect_timeout = timeout;
    request.max_body_bytes = k_max_service_answer_bytes;
    if (anthropic) {
        // Only the first page: a key sees far fewer than 100 models.
        request.url = base + "/v1/models?limit=100";
        request.headers = {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}};
    } else {
        request.url = base + "/v1/models";
        request.headers = {{"Authorization", "Bearer " + key}};
    }
    QV_ASSIGN_OR_RETURN(HttpResponse response, http_send(request));
    auto body = parse_json(body_text(response));
    if (!body.ok()) return Error(without_secrets(body.error(), {request.url, key}));
    if (response.status < 200 || response.status > 299) {
        std::string message = "error";
        // Each step checks the type first, so an error body of another shape falls back to the
        // plain word "error".
        if (body->is_object()) {
            auto error = body->find("error");
            if (error != body->end() && error->is_object()) {
                auto text = error->find("message");
                if (text != error->end() && text->is_string()) message = text->get<std::string>();
            }
        }
        return Error(without_secrets(std::string(provider) + " answered " +
                                         status_line(response.status) + ": " + message,
                                     {request.url, key}));
    }

    std::vector<std::string> ids;
    // An answer without a "data" list is not a failure: the lists simply come back empty.
    if (body->is_object()) {
        auto data = body->find("data");
        if (data != body->end()) ids = pluck_ids(*data);
    }
    sort_model_ids(ids);
    Json out = Json::object();
    if (anthropic) {
        // Descending order puts a dated id before its shorter alias, which the tie rule of
        // compare_model_versions relies on.
        std::reverse(ids.begin(), ids.end());
        out["all"] = ids;
        out["chat"] = ids;
        out["image"] = Json::array();
        out["recommended"] = choices_json(recommend_anthropic_models(ids));
        out["recommended_image"] = Json::array();
        return out;
    }
    OpenAiModelSplit split = split_openai_models(ids);
    std::reverse(split.chat.begin(), split.chat.end());
    // The ids are still sorted here, so equal ones are neighbours.
    drop_adjacent_duplicates(ids);
    std::reverse(ids.begin(), ids.end());
    out["all"] = ids;
    out["chat"] = split.chat;
    out["image"] = split.image;
    out["recommended"] = choices_json(recommend_openai_models(split.chat));
    out["recommended_image"] = choices_json(recommend_image_models(split.image));
    return out;
}

} // namespace qv
