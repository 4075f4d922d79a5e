#pragma once
// The clients of the two outside keyword services, the suggestion service (autocomplete) and the
// search-results service (related searches and "People also ask"), and the keyword-list work on
// top of them. No call here fails: an unreachable, slow, refusing or garbled service gives an
// empty answer and the caller goes on with what it has. Every call that makes a request waits
// on the network and on pauses: never call one holding the database lock.

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/time.h"

namespace qv {

// One run's way to the keyword services. The bases are scheme, host and port, from
// QUORVANE_SUGGEST_BASE and QUORVANE_SERPER_BASE when set, else the public services.
struct KeywordClient {
    std::string suggest_base;
    std::string search_base;
    Clock* pauses = nullptr; // waits between the requests of a top-up; never null
    // Whole-exchange limits per request; only tests shorten them.
    std::chrono::milliseconds suggest_timeout{std::chrono::seconds(10)};
    std::chrono::milliseconds search_timeout{std::chrono::seconds(30)};
};

// A client on the configured bases that pauses on `clock`.
KeywordClient keyword_client(Clock& clock);

// Trimmed of Unicode white space and lower-cased; "" and "0" stand for no keyword at all.
std::string normalize_keyword(std::string_view keyword);

// The texts of a JSON list of texts; empty for anything else (not JSON, another value, a member
// that is no text).
std::vector<std::string> read_keyword_list(std::string_view json_text);

// What one search-results request adds: normalised related searches and questions, in order.
struct SerperIdeas {
    std::vector<std::string> related;
    std::vector<std::string> questions;
};

// One search (ten results) for `query` with the key; empty lists on any failure.
SerperIdeas serper_search(const KeywordClient& client, std::string_view api_key,
                          std::string_view query, std::string_view country,
                          std::string_view language);

// The suggestions for `query`, exactly as the service wrote them; empty on any failure.
std::vector<std::string> google_suggest(const KeywordClient& client, std::string_view query,
                                        std::string_view language);

// Up to `maximum` distinct normalised candidates of 3 to 80 characters, in candidate order,
// none equal to `seed` (taken as it stands).
std::vector<std::string>
pick_brief_keywords(std::string_view seed, std::span<const std::string> candidates, size_t maximum);

// The texts without byte-for-byte repeats, first occurrences in order.
std::vector<std::string> dedupe_keyword_ideas(std::span<const std::string> ideas);

// A brief's secondary keywords brought to a workable length: 5 to 10 come back as they are and
// more as their first 8, both without a request; 4 or fewer are topped up to at most 8 from
// suggestions around the seed (up to seven requests) and, when those leave 4 or fewer and a
// key is given, one search. The current list comes back unchanged unless the top-up is longer.
std::vector<std::string> collect_keyword_ideas(const std::vector<std::string>& current,
                                               std::string_view seed, std::string_view language,
                                               std::string_view country,
                                               const KeywordClient& client,
                                               const std::optional<std::string>& api_key);

} // namespace qv
