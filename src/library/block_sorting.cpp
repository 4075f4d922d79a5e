/*
 * Turns an owner's free text into typed building blocks through a model, and asks a model which
 * block types are still lacking for an article topic. A document is cut into pieces that are
 * sorted in parallel batches; near repeats are then dropped and, on request, the blocks of each
 * type are merged by a second round of calls. Sorting and merging answers go through the same
 * parser, so both yield objects with text, title and type. Worker tasks get copies of their input
 * and never touch the database, whose lock is released before a model is called.
 */
#include "library/block_sorting.h"

#include <future>
#include <optional>
#include <string>

#include "ai/answers.h"
#include "library/documents.h"
#include "library/search.h"
#include "platform/text.h"
#include "records/word_sets.h"

namespace qv {
namespace {

// The most model calls that one run has open at once, in the sorting as well as in the merging
// stage.
constexpr size_t k_parallel = 4;
// Applies to the whole document after repeats are dropped and before the merge, whereas the limit
// of 40 applies to a single answer.
constexpr size_t k_max_blocks_kept = 80;
constexpr double k_temperature = 0.2;

// The JSON shape and the limit of 40 blocks asked for here are what parse_blocks_answer reads and
// enforces, so they have to change together.
constexpr std::string_view k_sorting_prompt =
    "You sort a document written by a website owner into 'building blocks' that a content writer "
    "can reuse. Block types: experience (their own history, stories, projects), specialty (what "
    "they are good at or deliberately do not do), tip (practical advice from their practice), "
    "viewpoint (their opinions and working method), fact (their own prices, lead times, "
    "numbers, data), faq (a real customer question with their answer; put question and answer "
    "together), feedback (customer quotes, results, cases), rule (hard do's and don'ts for the "
    "writer). Rules: only use what the document really says about the owner or their business; "
    "never invent or embellish; keep the document's language; be as complete as possible and "
    "write like a careful researcher compiling a briefing for a copywriter: capture every "
    "concrete thing the document says about the owner and the business (history, services, "
    "methods, prices, numbers, years, places, names, customer questions, results, rules) and "
    "keep these details exactly. Always keep named projects and clients (with what was done for "
    "them), complete price lists (every row, with what is included), team roles, location, "
    "opening or contact times, the working process (steps, revision rounds, lead times) and "
    "guarantees. A price list or process may be one block of up to about 400 words; other "
    "blocks are one idea of up to about 250 words, close to the original wording, never "
    "shortened to a vague summary; skip generic text, navigation and filler. Return JSON: "
    "{\"blocks\":[{\"type\":\"...\",\"title\":\"short title\",\"text\":\"...\"}]} with at most "
    "40 blocks.";

// The answer asked for here carries no type, as the input has only one; merge_blocks_of_type adds
// it before parsing.
constexpr std::string_view k_merge_prompt =
    "You get raw building blocks of ONE type, extracted from a website owner's pages. Turn them "
    "into a clean final set. Merge duplicates and near-duplicates into one block, drop generic "
    "claims and anything that is not specific to this business, and keep EVERY concrete detail "
    "(project and client names with what was done, prices, numbers, years, places, lead times, "
    "process steps, team roles). Write each block as a self-contained passage of 50-250 words "
    "in the owner's own voice (\"wij\"/\"we\"), in the language of the input, with a short "
    "descriptive title. For tips and viewpoints, end with a line that starts with the "
    "equivalent of \"From our practice:\" (in the input language) naming a real project or fact "
    "from the input that proves the point, but only when the input contains one; never invent "
    "one. Never add facts that are not in the input. Return JSON: "
    "{\"blocks\":[{\"title\":\"...\",\"text\":\"...\"}]}.";

// experience_gaps enforces the limit of 4 itself and keeps the order of the answer, so "most
// valuable first" decides which gaps survive a longer list.
constexpr std::string_view k_gap_prompt =
    "A website owner is about to publish an article. You get the article topic and the owner's "
    "existing building blocks (type + text). Decide which block types would make the article "
    "clearly more unique and trustworthy, and for which of those the owner has NO relevant "
    "material yet. For each gap write one short, concrete question to the owner (in the "
    "language of the topic) that they can answer in a few sentences. Block types: experience, "
    "specialty, tip, viewpoint, fact, faq, feedback, rule. Return JSON: {\"covered\":[types "
    "that already have relevant material],\"missing\":[{\"type\":\"...\",\"question\":\"...\"}]} "
    "with at most 4 missing items, most valuable first. Do not ask for types that are not "
    "useful for this topic.";

// Checks one item of a model's answer and builds a new object from it, so members other than text,
// title and type are left behind. An item with an unknown type or without usable text gives none
// and is skipped by the caller.
std::optional<Json> read_experience_block(const Json& item) {
    if (!item.is_object()) return std::nullopt;
    const Json& type = json_member(item, "type");
    if (!type.is_string()) return std::nullopt;
    auto kind = normalize_block_type(type.get<std::string>());
    if (!kind) return std::nullopt;
    const Json& text = json_member(item, "text");
    if (!text.is_string()) return std::nullopt;
    const std::string trimmed = trim(text.get<std::string>());
    // Counted in code points, so accented letters and other scripts are held to the same length as
    // plain ASCII.
    if (code_point_count(trimmed) < 10) return std::nullopt;
    const Json& title = json_member(item, "title");
    std::string heading =
        cut_code_points(trim(title.is_string() ? title.get<std::string>() : std::string()), 60);
    // A title that is missing, blank or not a string is replaced by the first 40 code points of
    // the text, so a block always has a heading.
    if (heading.empty()) heading = cut_code_points(trimmed, 40);
    Json out = Json::object();
    out["text"] = trimmed;
    out["title"] = heading;
    out["type"] = *kind;
    return out;
}

// Takes its arguments by value because it runs as a task of its own. The raw blocks are the
// fallback: they come back unchanged when the call fails or the answer holds no usable block, so a
// poor answer loses no material.
std::vector<Json> merge_blocks_of_type(ProviderConfig config, std::string kind,
                                       std::vector<Json> blocks) {
    std::string lines;
    for (const Json& b : blocks) {
        if (!lines.empty()) lines += "\n";
        lines += "- " + json_str_member(b, "title") + ": " + json_str_member(b, "text");
    }
    const std::string user = "BLOCK TYPE: " + kind + "\n\nRAW BLOCKS:\n" + lines;
    auto answer = chat_json(config, ChatClient{}, k_merge_prompt, user, k_temperature);
    if (!answer.ok()) return blocks;
    Json items = json_member(*answer, "blocks");
    if (!items.is_array()) items = Json::array();
    Json stamped = Json::array();
    for (Json item : items) {
        if (!item.is_object()) continue;
        // Without a type the parser would refuse the item; a type the model gave on its own is
        // overwritten, which keeps the result within this group.
        item["type"] = kind;
        stamped.push_back(std::move(item));
    }
    Json wrapper = Json::object();
    wrapper["blocks"] = stamped;
    std::vector<Json> merged = parse_blocks_answer(wrapper);
    return merged.empty() ? blocks : merged;
}

} // namespace

std::vector<Json> parse_blocks_answer(const Json& answer) {
    std::vector<Json> out;
    const Json& blocks = json_member(answer, "blocks");
    if (!blocks.is_array()) return out;
    for (const Json& item : blocks) {
        // Counts accepted blocks, not items read: of 45 items with 5 unusable ones among them, 40
        // are kept.
        if (out.size() == 40) break;
        if (auto block = read_experience_block(item)) out.push_back(std::move(*block));
    }
    return out;
}

std::string sorting_system_prompt(const std::optional<std::string>& topic,
                                  std::string_view instructions) {
    std::string prompt(k_sorting_prompt);
    if (topic)
        prompt += " Only keep blocks that are relevant to this article topic: " + *topic + ".";
    // Instructions of white space alone count as none, so the heading is not added without a text
    // under it.
    const std::string extra = trim(instructions);
    if (!extra.empty())
        prompt += "\n\nEXTRA INSTRUCTIONS FROM THE OWNER FOR THIS SCAN (follow them): " + extra;
    return prompt;
}

// Works in three stages: sort the pieces, drop near repeats, merge by type. A failed sorting call
// ends the run with an error and no partial result, while a failed merge call only leaves its
// blocks unmerged.
Result<std::vector<Json>> sort_document_into_blocks(const ProviderConfig& config,
                                                    std::string_view text,
                                                    const std::optional<std::string>& topic,
                                                    std::string_view instructions,
                                                    size_t max_pieces, bool merge) {
    const std::string system = sorting_system_prompt(topic, instructions);
    const std::vector<std::string> pieces = split_document_pieces(text, max_pieces);
    std::vector<Json> blocks;
    // Ten pieces run as batches of 4, 4 and 2, and a batch starts only when the one before it has
    // finished.
    for (size_t start = 0; start < pieces.size(); start += k_parallel) {
        std::vector<std::future<Result<Json>>> batch;
        for (size_t i = start; i < std::min(pieces.size(), start + k_parallel); ++i) {
            // The launch policy makes the task start at once on its own thread; a deferred one
            // would wait for get() and the pieces would run one after another. The captures are
            // copies, so a task does not depend on the loop's variables.
            batch.push_back(std::async(std::launch::async, [config, system, piece = pieces[i]] {
                return chat_json(config, ChatClient{}, system, "DOCUMENT:\n" + piece,
                                 k_temperature);
            }));
        }
        // Every task of the batch is waited for (a future's destructor would wait anyway), then
        // the first failure in piece order ends the run.
        std::optional<std::string> failure;
        // Reading the futures in the order they were started keeps the blocks in document order,
        // whichever call finishes first.
        for (auto& task : batch) {
            std::optional<Result<Json>> answer;
            try {
                // get() throws again whatever the task threw, and the catch turns it into an
                // ordinary error message.
                answer.emplace(task.get());
            } catch (const std::exception& e) {
                if (!failure) failure = std::string("A sorting task failed: ") + e.what();
                continue;
            }
            // Once a piece has failed, later answers are still waited for but no longer used, and
            // the first message is kept.
            if (failure) continue;
            if (!answer->ok()) {
                failure = answer->error();
                continue;
            }
            for (Json& b : parse_blocks_answer(**answer)) blocks.push_back(std::move(b));
        }
        if (failure) return Error(*failure);
    }

    std::vector<Json> kept;
    std::vector<WordSet> kept_words;
    for (Json& block : blocks) {
        WordSet words;
        collect_word_set(json_str_member(block, "text"), words);
        bool repeat = false;
        // A text without words is kept without comparison; with a size of 0 the test below would
        // be 0 >= 0 and call it a repeat.
        if (!words.empty()) {
            for (const WordSet& earlier : kept_words) {
                size_t shared = 0;
                for (const std::string& w : words) shared += earlier.contains(w) ? 1 : 0;
                // Measures how much of the new block an earlier one already holds, in whole
                // numbers: with 10 words, 8 shared give 800 >= 800, a repeat, and 7 give 700,
                // which is kept. It works in one direction: a 20-word block that contains an
                // earlier 5-word one scores 500 against 1600 and stays.
                if (shared * 100 >= 80 * words.size()) {
                    repeat = true;
                    break;
                }
            }
        }
        if (repeat) continue;
        // Only kept blocks add their words, so a dropped repeat is never compared with later
        // blocks.
        kept_words.push_back(std::move(words));
        kept.push_back(std::move(block));
        if (kept.size() == k_max_blocks_kept) break;
    }
    if (!merge) return kept;

    std::vector<std::pair<std::string, std::vector<Json>>> groups;
    // Groups follow the order of block_kinds, and blocks within a group keep their document order.
    // Kinds without blocks get no group and so no model call.
    for (std::string_view kind : block_kinds) {
        std::vector<Json> group;
        for (const Json& b : kept)
            if (json_str_member(b, "type") == kind) group.push_back(b);
        if (!group.empty()) groups.emplace_back(std::string(kind), std::move(group));
    }
    std::vector<Json> result;
    for (size_t start = 0; start < groups.size(); start += k_parallel) {
        std::vector<std::future<std::vector<Json>>> merging;
        for (size_t i = start; i < std::min(groups.size(), start + k_parallel); ++i) {
            // A single block has nothing to be merged with, so it skips the model. It enters the
            // result at once, ahead of the merged groups of its batch: with three experience
            // blocks and one tip, the tip comes first.
            if (groups[i].second.size() == 1) {
                result.push_back(groups[i].second.front());
                continue;
            }
            merging.push_back(std::async(std::launch::async, merge_blocks_of_type, config,
                                         groups[i].first, groups[i].second));
        }
        // A model error does not arrive here as an exception, since merge_blocks_of_type answers
        // it with the raw blocks.
        for (auto& task : merging) {
            try {
                for (Json& b : task.get()) result.push_back(std::move(b));
            } catch (...) {
                // A merge that broke down drops its kind from the proposal.
            }
        }
    }
    return result;
}

Result<Json> suggest_blocks(Db& db, std::string_view text) {
    ProviderConfig config;
    {
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(config, text_provider_config(held));
    }
    // At most 8 pieces of the text are asked for, with no topic filter or extra instructions, and
    // the types are merged.
    QV_ASSIGN_OR_RETURN(auto blocks,
                        sort_document_into_blocks(config, text, std::nullopt, "", 8, true));
    return Json(blocks);
}

// Shows the model the topic and the site's blocks and returns its checked questions together with
// the block count. A failed call is returned as an error; an answer without a list of missing
// types gives an empty one.
Result<Json> experience_gaps(Db& db, SiteId site_id, std::string_view topic) {
    ProviderConfig config;
    std::vector<LibraryChunk> blocks;
    {
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(config, text_provider_config(held));
    }
    {
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(blocks, find_blocks_by_type(held, site_id, std::nullopt));
    }
    std::string list;
    // At most 60 blocks, cut to 240 code points, limit the size of the prompt.
    for (size_t i = 0; i < blocks.size() && i < 60; ++i) {
        if (!list.empty()) list += "\n";
        std::string text = cut_code_points(blocks[i].text, 240);
        // A line break inside a text would look like the start of another block, as the list has
        // one block per line.
        std::replace(text.begin(), text.end(), '\n', ' ');
        list += "[" + blocks[i].block_type.value_or("") + "] " + text;
    }
    if (list.empty()) list = "(none yet)";
    const std::string user =
        "ARTICLE TOPIC: " + std::string(topic) + "\n\nEXISTING BUILDING BLOCKS:\n" + list;
    QV_ASSIGN_OR_RETURN(Json answer, chat_json(config, ChatClient{}, k_gap_prompt, user, 0.3));
    Json missing = Json::array();
    const Json& items = json_member(answer, "missing");
    if (items.is_array()) {
        for (const Json& item : items) {
            // Tested before an item is read and counts accepted gaps only, so an unknown type or a
            // blank question does not use up one of the 4 places.
            if (missing.size() == 4) break;
            if (!item.is_object()) continue;
            const Json& type = json_member(item, "type");
            const Json& question = json_member(item, "question");
            if (!type.is_string() || !question.is_string()) continue;
            auto kind = normalize_block_type(type.get<std::string>());
            const std::string asked = trim(question.get<std::string>());
            if (!kind || asked.empty()) continue;
            Json gap = Json::object();
            gap["question"] = asked;
            gap["type"] = *kind;
            missing.push_back(std::move(gap));
        }
    }
    Json out = Json::object();
    // The number of all blocks found, not of those shown to the model: with 75 blocks the prompt
    // lists 60 and this says 75.
    out["blocks"] = blocks.size();
    out["missing"] = missing;
    return out;
}

} // namespace qv
