/*
 * Measures whether an article makes use of the building blocks its writer was handed. The blocks
 * are kept as JSON on the brief by set_brief_experience_used and read back by
 * get_brief_experience_used. check_experience_usage then reduces the article to a set of words,
 * tests each item against it with text_word_overlap and gives a score with details.
 * record_experience_usage writes chunk ids per article to a table of their own. The functions that
 * touch the database take the lock themselves.
 */
#include "library/experience_usage.h"

#include <cmath>

#include "platform/ascii.h"
#include "platform/text.h"
#include "store/brief_row.h"
#include "store/store.h"

namespace qv {
namespace {

// Each '<' leaves a space behind, so words on either side of a tag stay apart: "one</p><p>two"
// must not become the single word "onetwo".
std::string strip_markup(std::string_view content) {
    std::string out;
    out.reserve(content.size());
    bool in_tag = false;
    for (char c : content) {
        if (c == '<') {
            out += ' ';
            in_tag = true;
        } else if (c == '>') {
            in_tag = false;
        } else if (!in_tag) {
            out += c;
        }
    }
    return out;
}

std::string block_label(const Json& item) {
    const Json& type = json_member(item, "type");
    const Json& text = json_member(item, "text");
    return "[" + (type.is_string() ? type.get<std::string>() : std::string()) + "] " +
           cut_code_points(text.is_string() ? text.get<std::string>() : std::string(), 120);
}

} // namespace

void set_brief_experience_used(Db& db, BriefId brief_id, const std::vector<LibraryChunk>& blocks) {
    Json list = Json::array();
    for (const LibraryChunk& b : blocks) {
        Json item = Json::object();
        item["id"] = b.chunk_id;
        item["text"] = b.text;
        // A block without a type is stored with null, which check_experience_usage still counts as
        // eligible because it is not "rule".
        item["type"] = b.block_type ? Json(*b.block_type) : Json(nullptr);
        list.push_back(std::move(item));
    }
    // The JSON is complete before the lock is taken, so the lock covers just the update.
    auto held = db.lock();
    (void)execute(held, "UPDATE briefs SET experience_used=?1 WHERE id=?2",
                  {json_dump(list), brief_id});
}

std::vector<Json> get_brief_experience_used(Db& db, BriefId brief_id) {
    auto held = db.lock();
    auto brief = find_brief(held, brief_id);
    if (!brief.ok() || !*brief || !(*brief)->experience_used) return {};
    // Text that does not parse becomes a null value, which the array test below turns into an
    // empty list.
    const Json parsed = parse_json(*(*brief)->experience_used).value_or(Json());
    if (!parsed.is_array()) return {};
    return std::vector<Json>(parsed.begin(), parsed.end());
}

void record_experience_usage(Db& db, ArticleId article_id, const std::vector<int64_t>& chunk_ids) {
    auto held = db.lock();
    (void)execute(held, "DELETE FROM experience_usage WHERE article_id=?1", {article_id});
    // The old rows are gone by now, so an empty list simply clears the article. A row that fails
    // does not stop the ones after it.
    for (int64_t id : chunk_ids)
        (void)execute(held,
                      "INSERT OR IGNORE INTO experience_usage (chunk_id, article_id) VALUES "
                      "(?1,?2)",
                      {id, article_id});
}

bool text_word_overlap(std::string_view text, const WordSet& article_words) {
    WordSet words;
    collect_word_set(text, words);
    if (words.empty()) return false;
    size_t digits = 0, digits_found = 0, found = 0;
    for (const std::string& w : words) {
        const bool in_article = article_words.contains(w);
        if (in_article) ++found;
        if (is_ascii_digits(w)) {
            ++digits;
            if (in_article) ++digits_found;
        }
    }
    // Half of the block's numbers are enough, whatever its other words do: 1 of 2 passes, while 1
    // of 3 (2 < 3) falls through to the word share. Without the digits > 0 test a block with no
    // numbers would pass as 0 >= 0.
    if (digits > 0 && 2 * digits_found >= digits) return true;
    const size_t n = words.size();
    // One or two words must all be found. Then the share is compared in whole numbers: 5 words
    // need 3 (300 >= 250), 6 words need 4 (400 >= 390).
    if (n < 3) return found == n;
    if (n <= 5) return 100 * found >= 50 * n;
    return 100 * found >= 65 * n;
}

std::optional<ExperienceCheck> check_experience_usage(const std::vector<Json>& items,
                                                      std::string_view content) {
    // These pointers refer into items, which has to stay unchanged while they are in use.
    std::vector<const Json*> eligible;
    for (const Json& item : items) {
        if (!item.is_object()) continue;
        const Json& type = json_member(item, "type");
        if (type.is_string() && type.get<std::string>() == "rule") continue;
        const Json& text = json_member(item, "text");
        if (!text.is_string() || trim(text.get<std::string>()).empty()) continue;
        eligible.push_back(&item);
    }
    if (eligible.empty()) return std::nullopt;
    WordSet article;
    collect_word_set(strip_markup(content), article);
    std::vector<const Json*> used, unused;
    // Indexing a const Json needs the key to exist; the filter above made sure that "text" is
    // there and is a string.
    for (const Json* item : eligible)
        (text_word_overlap((*item)["text"].get<std::string>(), article) ? used : unused)
            .push_back(item);
    const size_t handed = eligible.size();
    // At most three used items are asked for, fewer when fewer were handed. With 5 handed and 2
    // used the ratio is 2/3 and the score 67; with 5 used it is capped at 100. The target is at
    // least 1 here, so the division is defined.
    const size_t target = std::min<size_t>(handed, 3);
    const double ratio =
        std::min(1.0, static_cast<double>(used.size()) / static_cast<double>(target));
    const int64_t score = static_cast<int64_t>(std::round(ratio * 100));

    Json details = Json::object();
    details["handed"] = handed;
    details["used"] = used.size();
    details["target"] = target;
    Json ids = Json::array(), labels = Json::array();
    for (const Json* item : used) {
        // An item without an integer id still gets a label, so used_ids can be shorter than
        // used_blocks.
        if (auto id = json_int64(json_member(*item, "id"))) ids.push_back(*id);
        labels.push_back(block_label(*item));
    }
    details["used_ids"] = ids;
    details["used_blocks"] = labels;
    // Below 100 means used < target <= handed, so at least one unused item exists to name as an
    // example.
    if (score < 100) {
        std::string names;
        for (size_t i = 0; i < unused.size() && i < 3; ++i) {
            if (i > 0) names += " | ";
            names += block_label(*unused[i]);
        }
        details["feedback"] = "The article uses " + std::to_string(used.size()) + " of the " +
                              std::to_string(target) +
                              " own-experience items it should show. Only if it fits the topic "
                              "naturally, work in more of the owner's own input, e.g.: " +
                              names;
    }
    return ExperienceCheck{score, details};
}

} // namespace qv
