#pragma once
// Which building blocks a brief's writer was handed, and whether the finished article uses them:
// the own-experience check and the usage rows behind the blocks' recent-use counts.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "library/search.h"
#include "platform/json.h"
#include "records/ids.h"
#include "records/word_sets.h"
#include "store/db.h"

namespace qv {

struct ExperienceCheck {
    int64_t score = 0; // 0 to 100
    Json details = Json::object();
};

// Remembers the handed blocks as [{id, text, type}] on the brief; a failure is ignored.
void set_brief_experience_used(Db& db, BriefId brief_id, const std::vector<LibraryChunk>& blocks);
// The brief's handed items; empty for anything unreadable. Locks by itself.
std::vector<Json> get_brief_experience_used(Db& db, BriefId brief_id);
// Replaces the article's usage rows under one holding of the lock; failures are ignored.
void record_experience_usage(Db& db, ArticleId article_id, const std::vector<int64_t>& chunk_ids);
// None when no eligible item (rules and blank texts are not) was handed.
std::optional<ExperienceCheck> check_experience_usage(const std::vector<Json>& items,
                                                      std::string_view content);
// Whether the block's text counts as used in an article with these words.
bool text_word_overlap(std::string_view text, const WordSet& article_words);

} // namespace qv
