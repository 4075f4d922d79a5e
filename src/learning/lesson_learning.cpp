/*
 * Turns failed quality checks, editor feedback and the owner's own text into stored lessons. The
 * two model-driven paths copy what they need under the lock, release it, ask the chat model for
 * JSON, cap the answered list, filter each rule through accepted_rule and hand it to store_lesson.
 * build_lesson_context reports errors and a count to its caller, while learn_lessons_task returns
 * nothing and stops quietly on failure. learning_add skips the model and goes straight to storing.
 */
#include "learning/lesson_learning.h"

#include <vector>

#include "ai/answers.h"
#include "ai/provider.h"
#include "learning/lesson_store.h"
#include "library/embeddings.h"
#include "platform/text.h"
#include "records/html_text.h"
#include "records/json_text.h"
#include "records/orderings.h"
#include "records/pickers.h"
#include "store/article_row.h"
#include "store/site_row.h"
#include "store/store.h"

namespace qv {

namespace {

// The owner's provider, and the OpenAI key for the embeddings (none when blank).
struct ModelSettings {
    ProviderConfig provider;
    std::optional<std::string> embedding_key;
};

// Needs the lock held by the caller. A provider that cannot be read is an error, but a missing
// embedding key is not.
Result<ModelSettings> model_settings(Db::Locked& db) {
    QV_ASSIGN_OR_RETURN(ProviderConfig provider, text_provider_config(db));
    return ModelSettings{std::move(provider), openai_key(db)};
}

// The answer's "lessons" elements; none when it has no such list.
std::vector<Json> answered_lessons(const Json& answer) {
    const Json& lessons = json_member(answer, "lessons");
    if (!lessons.is_array()) return {};
    return lessons.get<std::vector<Json>>();
}

std::string rule_lines(const std::vector<Json>& rows) {
    std::string out;
    for (const Json& row : rows) {
        if (!out.empty()) out += "\n";
        out += "- " + json_str_member(row, "rule");
    }
    return out;
}

// A check's score as a JSON number of a real, so that a whole score keeps its point (60.0).
std::string score_number(const Json& score) {
    if (score.is_number()) return Json(score.get<double>()).dump();
    return json_value_text(score);
}

} // namespace

// Both model paths send this text. The key names in the JSON shape are the ones the code reads
// back, so rename them in both places. The limits are only requests to the model; the callers and
// accepted_rule enforce their own.
std::string lesson_system_prompt() {
    return "You are a senior editor who coaches an AI article writer. You study an article that "
           "failed automatic quality checks and write SHORT, REUSABLE writing rules that would "
           "have prevented the problems.\n"
           "\n"
           "Rules for your rules:\n"
           "- Maximum 3 rules, each one imperative sentence of at most 200 characters.\n"
           "- General writing behaviour, not tied to this article's topic or keyword.\n"
           "- They must improve the article for a real reader. NEVER write rules that game a "
           "metric (keyword stuffing, filler to reach a word count, fake statistics, fake "
           "sources, hiding AI phrases by swapping synonyms).\n"
           "- Do not repeat or contradict the EXISTING RULES list.\n"
           "- If the article's problems are already covered by the existing rules or need no new "
           "rule, return an empty list.\n"
           "Respond with JSON only: "
           "{\"lessons\":[{\"rule\":\"...\",\"check_type\":\"seo_score|ai_detection|eeat_"
           "compliance|readability|content_completeness|tone_of_voice|information_density|"
           "other\",\"rationale\":\"one sentence\"}]}";
}

// Lengths are bytes after trimming, while the prompt asks for at most 200 characters. In UTF-8,
// 200 characters of which 30 take two bytes are 230 bytes and pass. Both 15 and 260 are accepted;
// a longer rule is dropped, not cut.
std::optional<std::string> accepted_rule(std::string_view rule) {
    std::string trimmed = trim(rule);
    if (trimmed.size() < 15 || trimmed.size() > 260) return std::nullopt;
    return trimmed;
}

// Returns how many lessons were newly stored. With nothing to learn from it returns 0 without
// asking the model. With on_request set, an article without failed checks is still studied through
// its low-scoring ones.
Result<int64_t> build_lesson_context(Db& db, ArticleId article_id, bool on_request) {
    Article article;
    std::string language;
    std::vector<Json> checks;
    std::vector<Json> known;
    ModelSettings settings;
    {
        // Everything the prompt needs is copied out under this one hold, so the slow model request
        // runs without the lock.
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(auto found, find_article(held, article_id));
        if (!found) return Error("article not found");
        article = std::move(*found);
        QV_ASSIGN_OR_RETURN(auto site, find_site(held, article.site_id));
        if (!site) return Error("article not found");
        language = site->language;
        auto check_rows = query_json_rows(
            held,
            "SELECT check_type, score, passed, details FROM quality_checks WHERE article_id=?1",
            {article_id});
        // A failed read leaves the list empty, which ends below as nothing to learn, not as an
        // error.
        if (check_rows.ok()) checks = std::move(*check_rows);
        // The model sees these so that it does not repeat them. If the read fails, the prompt says
        // "(none yet)".
        auto rule_rows = query_json_rows(held,
                                         "SELECT rule FROM lessons WHERE enabled=1 AND (site_id "
                                         "IS ?1 OR site_id IS NULL) ORDER BY id DESC LIMIT 60",
                                         {article.site_id});
        if (rule_rows.ok()) known = std::move(*rule_rows);
        // This comes before the checks are examined, so an unreadable provider is an error even
        // for an article with no failed checks.
        QV_ASSIGN_OR_RETURN(settings, model_settings(held));
    }
    // The fallback goes into both the prompt and the lesson. choose_learned_rules treats an empty
    // language as fitting every language, so the value matters beyond the wording.
    if (language.empty()) language = "nl";

    std::vector<Json> shown;
    for (const Json* row : pick_failed_checks(checks)) shown.push_back(*row);
    if (shown.empty()) {
        if (!on_request) return 0;
        for (const Json* row : pick_low_score_checks(checks)) shown.push_back(*row);
        // Sorting comes before the cut, so the score order and not the query's row order decides
        // which three remain.
        sort_by_score(shown);
        if (shown.size() > 3) shown.resize(3);
        if (shown.empty()) return 0;
    }
    const std::string source = on_request ? "manual" : "quality";

    std::string check_lines;
    for (const Json& row : shown) {
        if (!check_lines.empty()) check_lines += "\n";
        // The details are cut by code points, so a multi-byte character is not split.
        check_lines += "- " + json_str_member(row, "check_type") + " (score " +
                       score_number(json_member(row, "score")) +
                       "): " + cut_code_points(json_str_member(row, "details"), 600);
    }
    // Tags are stripped before the cut, so the 4500 code points are spent on text and not on
    // markup.
    const std::string user =
        "Language of the article: " + language + "\nArticle type: " + article.article_type +
        "\nFocus keyword: " + article.focus_keyword + "\n\nFAILED CHECKS (score, details):\n" +
        check_lines + "\n\nEXISTING RULES:\n" + (known.empty() ? "(none yet)" : rule_lines(known)) +
        "\n\nARTICLE (plain text excerpt):\n" + cut_code_points(strip_tags(article.content), 4500);

    QV_ASSIGN_OR_RETURN(
        Json answer, chat_json(settings.provider, ChatClient{}, lesson_system_prompt(), user, 0.3));
    std::vector<Json> lessons = answered_lessons(answer);
    // The cap comes before the filter, so a refused rule uses up a place: of five answers the
    // first three are looked at, and if one of them is too short at most two are stored.
    if (lessons.size() > 3) lessons.resize(3);
    int64_t count = 0;
    for (const Json& item : lessons) {
        auto rule = accepted_rule(json_str_member(item, "rule"));
        if (!rule) continue;
        // The values are positional and must follow NewLesson's field order; two neighbouring
        // texts swapped by mistake would still compile.
        NewLesson lesson{article.site_id.value,
                         language,
                         "",
                         std::move(*rule),
                         json_str_member(item, "rationale"),
                         json_str_member(item, "check_type"),
                         source,
                         settings.embedding_key};
        // An error here returns at once: lessons stored earlier in the loop remain, and the log
        // line is not written.
        QV_ASSIGN_OR_RETURN(bool inserted, store_lesson(db, lesson));
        // Adds 1 only when store_lesson reports an insertion, so the count can be lower than the
        // number of accepted rules.
        count += inserted;
    }
    {
        auto held = db.lock();
        write_log(held, article.brief_id,
                  "optimizer: " + std::to_string(count) + " new lesson(s) from the checks");
    }
    return count;
}

// The shared pointer is taken by value, which keeps the database alive through the model request
// even if other owners let go of it.
void learn_lessons_task(const std::string& feedback, std::shared_ptr<Db> db, BriefId brief_id) {
    // Feedback under 12 bytes after trimming, such as "Too short" with 9, ends here without a
    // model request.
    if (!db || trim(feedback).size() < 12) return;
    std::optional<int64_t> site_id;
    std::string language;
    ModelSettings settings;
    {
        auto held = db->lock();
        // The inner join gives no row when the brief or its site is gone, and the task then stops.
        auto rows = query_json_rows(held,
                                    "SELECT b.site_id, s.language FROM briefs b JOIN sites s ON "
                                    "s.id=b.site_id WHERE b.id=?1",
                                    {brief_id});
        if (!rows.ok() || rows->empty()) return;
        site_id = json_int64_member(rows->front(), "site_id");
        language = json_str_member(rows->front(), "language");
        auto got = model_settings(held);
        if (!got.ok()) return;
        settings = std::move(*got);
    }
    if (language.empty()) language = "nl";
    // This message asks for at most 2 rules where the shared system prompt allows 3; the resize
    // below holds the answer to 2.
    const std::string user =
        "An editor rejected an AI-written article with this feedback:\n\n\"" +
        cut_code_points(feedback, 1500) +
        "\"\n\nTurn it into at most 2 general, reusable writing rules (imperative, max 200 "
        "characters each, not about this specific topic). If the feedback is only about this one "
        "topic, return an empty list. JSON: "
        "{\"lessons\":[{\"rule\":\"\",\"check_type\":\"other\",\"rationale\":\"\"}]}";
    auto answer = chat_json(settings.provider, ChatClient{}, lesson_system_prompt(), user, 0.3);
    if (!answer.ok()) return;
    std::vector<Json> lessons = answered_lessons(*answer);
    if (lessons.size() > 2) lessons.resize(2);
    for (const Json& item : lessons) {
        auto rule = accepted_rule(json_str_member(item, "rule"));
        if (!rule) continue;
        // Only a null rationale gets the stock text. The check type is fixed to "other" below,
        // whatever the model answered.
        const Json& rationale = json_member(item, "rationale");
        NewLesson lesson{site_id,
                         language,
                         "",
                         std::move(*rule),
                         rationale.is_null() ? std::string("editor feedback")
                                             : json_str_member(item, "rationale"),
                         "other",
                         "feedback",
                         settings.embedding_key};
        // The first failed store ends the task; lessons already stored stay.
        if (!store_lesson(*db, lesson).ok()) return;
    }
}

// The owner's text does not pass through accepted_rule: 10 bytes after trimming are enough, and no
// upper limit is applied here.
Result<void> learning_add(App& app, Db& db, std::optional<int64_t> site_id, std::string_view rule) {
    std::string trimmed = trim(rule);
    if (trimmed.size() <= 9) return Error("Write the rule as a short instruction");
    NewLesson lesson;
    lesson.site_id = site_id;
    lesson.rule = std::move(trimmed);
    lesson.rationale = "added by you";
    lesson.check_type = "other";
    lesson.source = "manual";
    {
        auto held = db.lock();
        // Without a site, or when its lookup fails, the language keeps its default and the rule is
        // still stored.
        if (site_id) {
            auto site = find_site(held, SiteId(*site_id));
            if (site.ok() && *site) lesson.language = (*site)->language;
        }
        lesson.openai_api_key = openai_key(held);
    }
    // Runs after the lock block has closed. The pages are told only once storing succeeded, even
    // if store_lesson reports that nothing new was inserted.
    QV_TRY(store_lesson(db, lesson));
    emit_data_changed(app);
    return Ok();
}

} // namespace qv
