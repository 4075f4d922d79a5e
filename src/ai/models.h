#pragma once
// The model picker of Settings: the models the owner's key can see, sorted newest-looking first,
// split into chat and image models, with one recommended model per family and a short tag.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"
#include "store/db.h"

namespace qv {

inline constexpr std::chrono::milliseconds k_model_list_timeout = std::chrono::seconds(20);

// One OpenAI chat-model family ("gpt-4.1", "gpt-4o"); `key` is also its full model's id.
struct ModelFamily {
    std::string key;
    double version = 0;
    bool has_o = false;
    std::optional<std::string> mini; // the family's "-mini" model
};

struct ModelChoice {
    std::string id;
    std::string tag; // "newest", "cheaper", "best balance" ...
};

// An Anthropic id with its version numbers, as compare_model_versions weighs it.
struct VersionPick {
    std::string id;
    std::vector<uint64_t> numbers;
};

// Ascending byte order (a prefix first); stable.
void sort_model_ids(std::vector<std::string>& ids);

// Highest version first; at equal versions the "o" family first; otherwise input order.
void sort_models_by_rank(std::vector<ModelFamily>& families);

// The id among `current` and those of `following` that contain `family` with the greatest
// version numbers; at equal numbers the one that comes last.
VersionPick compare_model_versions(std::span<const std::string> following, std::string_view family,
                                   VersionPick current);

// True for an OpenAI id that can be used for chat (fine-tuned gpt models included).
bool is_openai_chat_model(std::string_view id);

// A run of decimal digits as a number; none when it does not fit in 64 bits.
std::optional<uint64_t> parse_version_number(std::string_view digits);

// The runs of at most five digits in an id, in order (date stamps are left out).
std::vector<uint64_t> extract_version_numbers(std::string_view id);

// The string `id` members of a JSON list's elements, in order.
std::vector<std::string> pluck_ids(const Json& list);

struct OpenAiModelSplit {
    std::vector<std::string> chat;  // ascending, without duplicates
    std::vector<std::string> image; // ascending, without duplicates
};
OpenAiModelSplit split_openai_models(const std::vector<std::string>& ids);

// Over chat ids in descending order: up to four choices from the two top-ranked families.
std::vector<ModelChoice> recommend_openai_models(const std::vector<std::string>& chat_ids);
// Over image ids in ascending order: up to two choices.
std::vector<ModelChoice> recommend_image_models(const std::vector<std::string>& image_ids);
// Over all ids in descending order: one choice per family (sonnet, opus, fable, haiku) present.
std::vector<ModelChoice> recommend_anthropic_models(const std::vector<std::string>& ids);

// {"id": id, "tag": tag}.
Json model_choice_json(std::string_view id, std::string_view tag);

// Asks the provider's model endpoint with the typed key (when not blank) or the stored one and
// answers {all, chat, image, recommended, recommended_image}. Locks `db` only to read the two
// settings. Errors: "Enter an API key first", the refusal of a key holding a line break, the
// HTTP client's text, the JSON reader's text, or "<provider> answered <status>: <message>".
Result<Json> list_models(Db& db, std::string_view provider, std::optional<std::string> api_key,
                         std::chrono::milliseconds timeout = k_model_list_timeout);

} // namespace qv
