/*
 * Turns an article's database row into scorer input, runs the scoring, and stores the outcome as
 * one row per check plus an overall score on the article. Scoring happens under the database lock,
 * the own-experience measurement without it, and the writes under a second lock in one
 * transaction. The stored rows are later read back as text lines for the checks that failed. The
 * settings helpers fall back to fixed defaults, so a missing or malformed setting does not stop a
 * run.
 */
#include "quality/report.h"

#include <charconv>
#include <cmath>

#include "store/store.h"

namespace qv {

namespace {

// The pair (article_id, check_type) identifies a row and needs a unique constraint for the
// conflict clause to work. Scoring an article again therefore overwrites the row of each check it
// writes instead of adding a second one.
constexpr std::string_view k_upsert_check =
    "INSERT INTO quality_checks (article_id, check_type, score, passed, details, checked_at) "
    "VALUES (?1,?2,?3,?4,?5,datetime('now'))\n"
    "                   ON CONFLICT(article_id, check_type) DO UPDATE SET score=?3, passed=?4, "
    "details=?5, checked_at=datetime('now')";

// The text elements of an array member, in order; others are skipped.
std::vector<std::string> text_elements(const Json& object, std::string_view name) {
    std::vector<std::string> out;
    auto it = object.find(name);
    if (it == object.end() || !it->is_array()) return out;
    for (const Json& element : *it)
        if (element.is_string()) out.push_back(element.get<std::string>());
    return out;
}

// A list of texts, or empty as soon as one element is not a text.
std::vector<std::string> keyword_list(const Json& value) {
    std::vector<std::string> out;
    if (!value.is_array()) return out;
    for (const Json& element : value) {
        // Texts already collected are dropped too: ["a", 3, "b"] gives an empty list here, while
        // text_elements would give "a" and "b" from the same array.
        if (!element.is_string()) return {};
        out.push_back(element.get<std::string>());
    }
    return out;
}

// Expects to run inside the caller's transaction, so that one failed row does not leave half a
// report. The details are stored as serialized JSON text, and passed as 1 or 0, which is what
// failed_quality_checks filters on.
Result<void> write_check(Db::Locked& db, ArticleId article_id, std::string_view check_type,
                         double score, bool passed, const Json& details) {
    QV_ASSIGN_OR_RETURN(int64_t changed, execute(db, k_upsert_check,
                                                 {article_id, std::string(check_type), score,
                                                  passed ? 1 : 0, json_dump(details)}));
    (void)changed;
    return Ok();
}

// The comparison is exact, so "Draft" is no review mode. Values that are not strings are refused
// before they are compared.
bool is_review_mode(const Json& value) {
    return value.is_string() && (value == "autopilot" || value == "draft" || value == "smart");
}

} // namespace

QualityInput quality_input_from_rows(const Article& article, const std::optional<Site>& site) {
    QualityInput in;
    in.title = article.title;
    in.slug = article.slug;
    in.content = article.content;
    in.excerpt = article.excerpt;
    in.meta_title = article.meta_title;
    in.meta_description = article.meta_description;
    in.focus_keyword = article.focus_keyword;
    // The column holds JSON text. If it does not parse, or holds something other than a list of
    // texts, the secondary keywords stay empty and the article is still scored.
    auto secondary = parse_json(article.secondary_keywords);
    if (secondary.ok()) in.secondary_keywords = keyword_list(*secondary);

    auto faq = parse_json(article.faq_items);
    in.faq_count = faq.ok() && faq->is_array() ? faq->size() : 0;

    in.has_cluster = article.cluster_id.has_value();
    if (site) in.language = site->language;
    return in;
}

// An empty tone_of_voice object still yields settings, which is a different answer from nullopt:
// only an absent or non-object member counts as no tone configured.
std::optional<ToneSettings> tone_settings_from_site_settings(const Json& site_settings) {
    if (!site_settings.is_object()) return std::nullopt;
    auto it = site_settings.find("tone_of_voice");
    if (it == site_settings.end() || !it->is_object()) return std::nullopt;
    const Json& tone = *it;
    ToneSettings out;
    out.formality = json_str_member(tone, "formality");
    out.audience_type = json_str_member(tone, "audience_type");
    out.writing_style = json_str_member(tone, "writing_style");
    out.tone_descriptors = text_elements(tone, "tone_descriptors");
    out.forbidden_words = text_elements(tone, "forbidden_words");
    out.preferred_vocabulary = text_elements(tone, "preferred_vocabulary");
    return out;
}

double quality_threshold_setting(Db::Locked& db) {
    constexpr double k_default = 70;
    std::optional<std::string> text = get_setting(db, "quality_threshold");
    if (!text) return k_default;
    double value = 0;
    const char* end = text->data() + text->size();
    auto [ptr, ec] = std::from_chars(text->data(), end, value);
    // The whole text has to be the number: "65.5" is taken, while "65%" leaves ptr before the end
    // and gives 70. from_chars also accepts "inf" and "nan", which the finite test turns away.
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return k_default;
    return value;
}

Result<QualityOutcome> check_article_quality(Db& db, ArticleId article_id,
                                             ExperienceMeasure* experience) {
    // These three are declared outside the locked block because the own-experience part and the
    // writes still need them after the first guard has been released.
    std::optional<Article> article;
    QualityInput input;
    QualityReport report;
    {
        // The scorer runs under the lock, so the stored rows describe exactly the content read.
        Db::Guard locked = db.lock();
        QV_ASSIGN_OR_RETURN(article, find_article(locked, article_id));
        if (!article) return Error("article not found");
        QV_ASSIGN_OR_RETURN(const auto site, find_site(locked, article->site_id));
        input = quality_input_from_rows(*article, site);
        // Without a site row, a null Json goes in, which tone_settings_from_site_settings answers
        // with nullopt.
        report = run_quality_checks(
            input, tone_settings_from_site_settings(site ? site->settings : Json()),
            quality_threshold_setting(locked), locked.clock());
    }

    // The library's operations lock for themselves, so this part runs without the lock.
    std::optional<QualityCategory> own;
    const std::optional<BriefId> brief_id = article->brief_id;
    if (experience && brief_id) {
        std::vector<Json> items = experience->get_brief_experience_used(db, *brief_id);
        if (auto feedback = experience->feedback_blocks_for_article(items, input.content)) {
            // Ids that json_int64 cannot read are skipped. The list is recorded even when it ends
            // up empty, which replaces the usage rows of an earlier run.
            std::vector<int64_t> used;
            if (feedback->details.is_object() && feedback->details.contains("used_ids") &&
                feedback->details["used_ids"].is_array())
                for (const Json& id : feedback->details["used_ids"])
                    if (auto v = json_int64(id)) used.push_back(*v);
            experience->record_experience_usage(db, article_id, used);
            // This category is kept apart from report.checks, which finish_report has already
            // averaged, and so it brings its own pass mark of 50: a score of 50 passes, 49.9 does
            // not.
            own = QualityCategory{"own_experience", feedback->score, feedback->score >= 50,
                                  feedback->details};
        }
    }

    // The rows and the score in one transaction: a reader sees the whole report or the one
    // before, and the file takes one write instead of one per row.
    Db::Guard locked = db.lock();
    // An error in one write returns from the lambda at once, and QV_TRY then passes it on to the
    // caller, so an outcome is only returned after the transaction has succeeded.
    QV_TRY(in_transaction(locked, [&](Db::Locked& tx) -> Result<void> {
        if (own)
            QV_TRY(write_check(tx, article_id, own->check_type, own->score, own->passed,
                               own->details));
        for (const QualityCategory& c : report.checks)
            QV_TRY(write_check(tx, article_id, c.check_type, c.score, c.passed, c.details));
        QV_ASSIGN_OR_RETURN(int64_t changed,
                            execute(tx, "UPDATE articles SET quality_score=?1 WHERE id=?2",
                                    {report.score, article_id}));
        (void)changed;
        return Ok();
    }));

    QualityOutcome outcome;
    outcome.score = report.score;
    outcome.passed = report.passed;
    for (const QualityCategory& c : report.checks)
        outcome.checks.push_back(quality_category_to_json(c));
    if (own) outcome.checks.push_back(quality_category_to_json(*own));
    return outcome;
}

std::string failed_quality_checks(Db& db, ArticleId article_id) {
    Db::Guard locked = db.lock();
    auto rows = query_json_rows(locked,
                                "SELECT check_type, score, details FROM quality_checks WHERE "
                                "article_id=?1 AND passed=0 AND check_type != 'own_experience'",
                                {article_id});
    // A failed query and an article without failed checks look the same to the caller: both give
    // the empty text.
    if (!rows) return {};
    std::string out;
    for (const Json& row : *rows) {
        if (!out.empty()) out += '\n';
        const Json& type = row["check_type"];
        const Json& score = row["score"];
        out += "- ";
        out += type.is_string() ? type.get<std::string>() : json_dump(type);
        out += " (score ";
        // A REAL column reads back as a double, written with ".0" when whole (60.0).
        out += score.is_number() ? json_dump(Json(score.get<double>())) : json_dump(score);
        out += "): ";
        out += json_str_member(row, "details");
    }
    return out;
}

std::string effective_review_mode(Db::Locked& db, const Json& site_settings) {
    if (site_settings.is_object()) {
        auto it = site_settings.find("review_mode");
        if (it != site_settings.end() && is_review_mode(*it)) return it->get<std::string>();
    }
    if (std::optional<std::string> global = get_setting(db, "review_mode")) {
        // The setting is plain text and is wrapped in Json only so that the same test serves both
        // sources. An unknown value here falls through to "smart".
        if (is_review_mode(Json(*global))) return *global;
    }
    return "smart";
}

} // namespace qv
