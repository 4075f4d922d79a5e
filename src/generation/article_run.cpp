/*
 * Turns a brief into a stored and scored article and decides what becomes of it. One pass reads
 * the brief, site and settings under a single lock, runs the model pipeline without the lock, then
 * cleans and stores the text, runs the link pass, scores the article and sets the brief's status.
 * If autopilot wants another try, the pass returns a rewrite request, and `PipelineGeneration`
 * loops with it until an article is final. The brief can change while the models write, so later
 * status changes are guarded by its current state. Whether to publish is asked separately, from
 * the stored status and the review mode.
 */
#include "generation/article_run.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

#include "ai/provider.h"
#include "generation/article_html.h"
#include "generation/pipeline_run.h"
#include "learning/learned_rules.h"
#include "learning/lesson_learning.h"
#include "links/links_pass.h"
#include "platform/slug.h"
#include "platform/utf8.h"
#include "quality/report.h"
#include "records/html_text.h"
#include "records/keyword_patterns.h"
#include "records/open_markers.h"
#include "store/articles.h"
#include "store/brief_row.h"
#include "store/site_row.h"
#include "store/store.h"
#include "store/topic_row.h"

namespace qv {

namespace {

// Digits with an optional leading sign ("+" always, "-" only when allowed); none otherwise.
std::optional<int64_t> read_whole(std::string_view text, bool allow_minus) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || (allow_minus && text[0] == '-'))) {
        // Only an allowed minus gets this far, so a "-" here always means a negative number.
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // A sign with no digits after it is not a number.
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Tested before multiplying, because signed overflow is undefined. At 922337203685477580 a
        // next digit of 7 still fits the largest int64_t, while an 8 is refused.
        if (value > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// A score as a plain decimal number without trailing zeros: 80, 72.5, 72.35.
std::string score_text(double score) {
    char buffer[64];
    // Fifteen significant digits give back a decimal such as 72.35 as it was written; seventeen
    // could show the rounding of its binary form.
    std::snprintf(buffer, sizeof buffer, "%.15g", score);
    return buffer;
}

// What one pass read at its start. The provider stays a Result so that its failure does not stop
// the loading: the caller decides whether to record it on the brief. The empty error is only a
// placeholder until `load_iteration` fills it.
struct Loaded {
    Brief brief;
    Site site;
    BriefRunInput input;
    Result<ProviderConfig> provider = Error("");
};

// Reads everything under one lock, so that the brief, its site and the settings belong together. A
// missing brief or site is an error, while a missing or unreadable topic only leaves the input
// without one.
Result<Loaded> load_iteration(Db& db, BriefId brief_id, std::optional<RewriteRequest> rewrite) {
    auto held = db.lock();
    Loaded out;
    QV_ASSIGN_OR_RETURN(auto brief, find_brief(held, brief_id));
    if (!brief) return Error("brief not found");
    out.brief = std::move(*brief);
    QV_ASSIGN_OR_RETURN(auto site, find_site(held, out.brief.site_id));
    if (!site) return Error("site not found");
    out.site = std::move(*site);
    BriefRunInput& in = out.input;
    if (out.brief.topic_id) {
        auto topic = find_topic(held, *out.brief.topic_id);
        if (topic.ok() && *topic) in.topic = std::move(**topic);
    }
    // The site's own key comes first; the global setting is read further down only if the site has
    // none.
    if (!out.site.serper_api_key.empty()) in.keys.serper_key = out.site.serper_api_key;
    out.provider = text_provider_config(held);
    in.keys.openai_key = get_setting(held, "openai_api_key");
    in.keys.anthropic_key = get_setting(held, "anthropic_api_key");
    in.keys.anthropic_model = get_setting(held, "anthropic_model").value_or("claude-sonnet-5-5");
    if (!in.keys.serper_key) in.keys.serper_key = get_setting(held, "serper_api_key");
    in.pixabay_key = get_setting(held, "pixabay_api_key");
    // The brief's own number wins when it fits 0 to 4294967295. A missing, negative or larger one
    // falls back to the global setting, and if that is no whole number in range either, the input
    // keeps its default.
    const auto wanted = json_int64_member(out.brief.content(), "max_external_references");
    if (wanted && *wanted >= 0 && *wanted <= std::numeric_limits<uint32_t>::max()) {
        in.max_external_references = static_cast<uint32_t>(*wanted);
    } else if (auto setting = get_setting(held, "max_external_references")) {
        auto value = read_whole(*setting, false);
        if (value && *value <= std::numeric_limits<uint32_t>::max())
            in.max_external_references = static_cast<uint32_t>(*value);
    }
    // Copies, because the later steps still read the brief and site from `Loaded` after the
    // pipeline has had its input.
    in.site = out.site;
    in.brief = out.brief;
    in.rewrite = std::move(rewrite);
    // A borrowed pointer: the database object must outlive the input.
    in.db = &db;
    in.brief_id = brief_id;
    return out;
}

// The values as the article row will hold them. A missing featured image does not mean "remove
// it": on a rewrite the stored image then stays.
struct FinalArticle {
    std::string title, content, excerpt, meta_title, meta_description, faq_items;
    std::optional<std::string> featured_image;
    std::string featured_image_alt;
};

FinalArticle finish_article(Db& db, const Loaded& loaded, const BriefRunResult& result) {
    const Json& record = result.state.article;
    // Cleaned here too, not only by the clean_html step: a pipeline may leave that step out or
    // put model steps after it, and whatever the models wrote is published from this row.
    const std::string cleaned = clean_model_article(json_str_member(record, "content"));
    Nofollow nofollow = Nofollow::Add;
    {
        auto held = db.lock();
        nofollow = external_links_nofollow(held) ? Nofollow::Add : Nofollow::Omit;
    }
    FinalArticle out;
    // The rel values are set last, on the cleaned markup, so they are part of exactly the text
    // that is stored and later searched for FAQ pairs.
    out.content = apply_link_rel(cleaned, loaded.site.domain, nofollow);
    auto model_text = [&record](const char* key) {
        return model_plain_text(json_optional_str(record, key).value_or(""));
    };
    // The brief's title is the owner's own text and stays as it is.
    const auto written = json_optional_str(record, "title");
    std::string title = written ? model_plain_text(*written) : loaded.brief.title;
    out.title = strip_keyword_years(title, result.content_intent, result.year);
    out.meta_title =
        strip_keyword_years(model_text("meta_title"), result.content_intent, result.year);
    out.meta_description =
        strip_keyword_years(model_text("meta_description"), result.content_intent, result.year);
    const std::string excerpt = model_text("excerpt");
    if (!excerpt.empty()) {
        out.excerpt = excerpt;
    } else {
        const std::string plain = strip_tags(out.content);
        // Lengths are counted in code points, so an umlaut counts once and the cut cannot split a
        // character. A text of 49 gives no excerpt; one of 50 is taken whole and one of 300 is cut
        // to 200.
        out.excerpt = code_point_starts(plain) < 50 ? std::string() : first_code_points(plain, 200);
    }
    // A non-empty list from the model is preferred. Otherwise the pairs are read from the markup
    // of the finished content, which gives "[]" when there are none.
    if (record.contains("faq_items") && record["faq_items"].is_array() &&
        !record["faq_items"].empty())
        out.faq_items = clean_model_faq_items(record["faq_items"]).dump();
    else
        out.faq_items = faq_items_text(extract_faq_items(out.content));
    // Alt text set in the pipeline's state wins, even if it is empty; the article record is asked
    // only when the state has none.
    out.featured_image_alt = result.state.featured_image_alt ? *result.state.featured_image_alt
                                                             : model_text("featured_image_alt");
    out.featured_image = result.state.featured_image;
    return out;
}

// Stores the article and links the brief to it in one transaction: a failure leaves neither an
// article without its brief nor a brief pointing nowhere.
Result<ArticleId> store_article(Db& db, BriefId brief_id, const Loaded& loaded,
                                const BriefRunResult& result, const FinalArticle& article) {
    auto held = db.lock();
    ArticleId article_id;
    bool updated = false;
    QV_TRY(in_transaction(held, [&](Db::Locked& tx) -> Result<void> {
        // The brief (alone, or with its site) may have been deleted while the models wrote: an
        // article stored now would belong to no brief.
        QV_ASSIGN_OR_RETURN(auto present,
                            query_int(tx, "SELECT COUNT(*) FROM briefs WHERE id=?1", {brief_id}));
        if (present.value_or(0) == 0) return Error("brief not found");
        // A brief that already has an article gets it updated in place. If that article has been
        // deleted since, the code falls through to the insert and the brief is linked to a new
        // one.
        if (auto existing = loaded.brief.article_id) {
            auto count = query_int(tx, "SELECT COUNT(*) FROM articles WHERE id=?1", {*existing});
            if (count.ok() && count->value_or(0) > 0) {
                // The slug and focus keyword are left alone, so a rewrite keeps the article's
                // address. COALESCE keeps the stored image when the run brought none, and NULLIF
                // lets an empty alt text do the same. The status goes back to draft.
                QV_TRY(execute(
                    tx,
                    "UPDATE articles SET title=?1, content=?2, excerpt=?3, meta_title=?4, "
                    "meta_description=?5, faq_items=?6, featured_image=COALESCE(?7, "
                    "featured_image), featured_image_alt=COALESCE(NULLIF(?8,''), "
                    "featured_image_alt), status=?10, updated_at=datetime('now') WHERE id=?9",
                    {article.title, article.content, article.excerpt, article.meta_title,
                     article.meta_description, article.faq_items, article.featured_image,
                     article.featured_image_alt, *existing, ArticleStatus::Draft}));
                QV_TRY(execute(tx, "UPDATE briefs SET error=NULL, status=?2 WHERE id=?1",
                               {brief_id, BriefStatus::QualityCheck}));
                article_id = ArticleId(*existing);
                updated = true;
                return Ok();
            }
        }
        const SiteId site_id = loaded.brief.site_id;
        // The search and the insert share the transaction and the lock, so no other user of this
        // `Db` can take the slug in between. There is no article to ignore, as this one does not
        // exist yet.
        const std::string slug = slug_in_use(
            tx, site_id,
            slugify(result.focus_keyword.empty() ? article.title : result.focus_keyword),
            std::nullopt);
        const Json brief_content = loaded.brief.content();
        QV_TRY(execute(
            tx,
            "INSERT INTO articles (site_id, brief_id, title, slug, content, excerpt, meta_title, "
            "meta_description, focus_keyword, secondary_keywords, article_type, faq_items, "
            "featured_image, featured_image_alt, status, publish_at, cluster_id, category_id, "
            "content_intent) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
            "?19, ?15, ?16, ?17, ?18)",
            {site_id, brief_id, article.title, slug, article.content, article.excerpt,
             article.meta_title, article.meta_description, result.focus_keyword,
             Json(result.secondary_keywords).dump(), loaded.brief.article_type, article.faq_items,
             article.featured_image, article.featured_image_alt, loaded.brief.scheduled_at,
             loaded.brief.cluster_id, json_int64_member(brief_content, "blog_category_id"),
             result.content_intent, ArticleStatus::Draft}));
        // Must be read before anything else is inserted on this connection, because SQLite
        // remembers only the latest row id.
        QV_ASSIGN_OR_RETURN(auto id, query_int(tx, "SELECT last_insert_rowid()"));
        article_id = ArticleId(id.value_or(0));
        QV_TRY(execute(tx,
                       "UPDATE briefs SET article_id=?1, error=NULL, status=?3 "
                       "WHERE id=?2",
                       {article_id, brief_id, BriefStatus::QualityCheck}));
        return Ok();
    }));
    // The research of the products stays with the brief: the product cards on the site are
    // made from it when the article is published.
    if (result.state.product_findings) {
        const Json& by_name = json_member(*result.state.product_findings, "by_name");
        // An empty result leaves earlier research on the brief. This runs after the transaction
        // and its outcome is ignored, so a failure here does not cost the article. The CASE starts
        // from an empty object where the stored text is not valid JSON, on which json_set would
        // fail.
        if (by_name.is_object() && !by_name.empty())
            (void)execute(held,
                          "UPDATE briefs SET brief_content=json_set(CASE WHEN "
                          "json_valid(brief_content) THEN brief_content ELSE '{}' END, "
                          "'$.product_research', json(?2)) WHERE id=?1",
                          {brief_id, json_dump(by_name)});
    }
    write_log(held, brief_id,
              updated ? "received rewritten article, running quality checks"
                      : "received article, running quality checks");
    return article_id;
}

// The run's end when the brief left its quality check while the article was scored (the owner
// published it, or deleted it): the brief stays as it is now.
Result<GenerationOutcome> left_its_run(Db::Locked& held, BriefId brief_id, ArticleId article_id) {
    auto now = query_json_rows(held, "SELECT status FROM briefs WHERE id=?1", {brief_id});
    const std::string status =
        now.ok() && !now->empty() ? json_str_member(now->front(), "status") : "deleted";
    write_log(held, brief_id,
              "the brief is " + status + " now: the quality check's decision is left out");
    // Reported as done, not as an error: an error would make `generate_article` set the brief to
    // failed and overwrite the state it has now.
    return GenerationOutcome(GenerationDone{article_id});
}

// Chooses between a rewrite, approval and waiting for the owner. The settings are read under a
// short lock, and each change to the brief then takes effect only if it is still in its quality
// check.
Result<GenerationOutcome> decide(Db& db, BriefId brief_id, const Loaded& loaded,
                                 ArticleId article_id, const QualityOutcome& quality) {
    std::string mode, on_fail;
    int64_t allowed = 1, retries = 0;
    {
        auto held = db.lock();
        mode = effective_review_mode(held, loaded.site.settings);
        // The minus is accepted so that "-5" is clamped to 0 and turns rewrites off, instead of
        // counting as unreadable and becoming 1. A missing setting also means 1, and 7 becomes 3.
        if (auto text = get_setting(held, "autopilot_rewrites"))
            allowed = read_whole(*text, true).value_or(1);
        allowed = std::clamp<int64_t>(allowed, 0, 3);
        on_fail = get_setting(held, "autopilot_on_fail").value_or("hold");
        // Read again: the models wrote for minutes since the brief was loaded.
        auto count = query_int(held, "SELECT retry_count FROM briefs WHERE id=?1", {brief_id});
        retries = count.ok() ? count->value_or(0) : 0;
    }
    // With one rewrite allowed, the first failed check finds 0 < 1 and asks for a rewrite, raising
    // the count to 1. The second finds 1 < 1 false and goes on to the final decision below.
    if (mode == "autopilot" && retries < allowed && !quality.passed) {
        RewriteRequest request;
        request.instructions = failed_quality_checks(db, article_id);
        auto held = db.lock();
        // The count rises in the same statement that checks the status. No changed row means that
        // the brief has moved on, and no rewrite is started.
        QV_ASSIGN_OR_RETURN(int64_t counted, execute(held,
                                                     "UPDATE briefs SET retry_count=retry_count+1 "
                                                     "WHERE id=?1 AND status=?2",
                                                     {brief_id, BriefStatus::QualityCheck}));
        if (counted == 0) return left_its_run(held, brief_id, article_id);
        write_log(held, brief_id,
                  "autopilot: quality " + score_text(quality.score) +
                      " is below the threshold, rewriting (" + std::to_string(retries + 1) + "/" +
                      std::to_string(allowed) + ")");
        request.previous_content = load_article_content(held, article_id).value_or("");
        return GenerationOutcome(GenerationRewriteNeeded{article_id, std::move(request)});
    }
    // Only a brief still in its quality check takes the decision: one published (or otherwise
    // handled) by the owner meanwhile keeps what the owner did.
    const char* pending = "UPDATE briefs SET status=?2 WHERE id=?1 AND status=?3";
    // Both statements take the same three parameters, so a single execute below serves either.
    // Only approval stamps `approved_at`.
    const char* approved =
        "UPDATE briefs SET status=?2, approved_at=datetime('now') WHERE id=?1 AND status=?3";
    const std::string score = score_text(quality.score);
    const char* statement = pending;
    BriefStatus status = BriefStatus::PendingApproval;
    std::string line;
    // An article that still holds an open marker waits for the owner whatever the mode says:
    // the marker stands for a fact that only the owner can give.
    std::vector<std::string> markers;
    {
        auto held = db.lock();
        if (auto content = load_article_content(held, article_id); content.ok())
            markers = find_open_markers(*content);
    }
    // The order of these cases is the rule: open markers beat every mode, draft mode beats a
    // passed check, and only then can the article be approved. A case that does not approve
    // changes just the log line and keeps the pending default.
    if (!markers.empty()) {
        line = std::to_string(markers.size()) +
               " open [[ ]] marker(s) in the article (for "
               "example " +
               markers.front() + ") -> waiting for your review, not published";
    } else if (mode == "draft") {
        line = "draft mode (quality " + score + ") -> waiting for your review";
    } else if (quality.passed) {
        statement = approved;
        status = BriefStatus::Approved;
        line = "quality passed (" + score + ") -> approved";
    } else if (mode == "autopilot" && on_fail == "publish") {
        statement = approved;
        status = BriefStatus::Approved;
        line = "autopilot: quality " + score + " still below the threshold after " +
               std::to_string(retries) + " rewrite(s) -> approved anyway";
    } else {
        line = "quality below threshold (" + score + ") -> pending approval";
    }
    auto held = db.lock();
    QV_ASSIGN_OR_RETURN(int64_t decided,
                        execute(held, statement, {brief_id, status, BriefStatus::QualityCheck}));
    if (decided == 0) return left_its_run(held, brief_id, article_id);
    write_log(held, brief_id, line);
    return GenerationOutcome(GenerationDone{article_id});
}

} // namespace

// Loads the same input as a full run but changes nothing on the brief: a provider that cannot be
// used is simply returned as the error.
Result<BriefRunInput> load_brief_run_input(Db& db, BriefId brief_id,
                                           std::optional<RewriteRequest> rewrite) {
    QV_ASSIGN_OR_RETURN(Loaded loaded, load_iteration(db, brief_id, std::move(rewrite)));
    QV_ASSIGN_OR_RETURN(loaded.input.provider, std::move(loaded.provider));
    return std::move(loaded.input);
}

// One pass from brief to decision. Errors while loading are returned with the brief untouched;
// from the provider check on, a failure that ends the pass also marks the brief failed. The caller
// must handle a rewrite request by calling again.
Result<GenerationOutcome> generate_article(Db& db, BriefId brief_id,
                                           std::optional<RewriteRequest> rewrite,
                                           const GenerationParts& parts) {
    // Noted first, because the request is moved away on the next line.
    const bool is_rewrite = rewrite.has_value();
    QV_ASSIGN_OR_RETURN(Loaded loaded, load_iteration(db, brief_id, std::move(rewrite)));
    if (!loaded.provider.ok()) {
        end_brief_run(db, brief_id, BriefStatus::Failed, loaded.provider.error());
        return Error(loaded.provider.error());
    }
    loaded.input.provider = loaded.provider.value();
    loaded.input.parts = parts;
    // From here on every failure ends the brief failed, with its text kept on the brief (or,
    // when even that cannot be written, shown until it can).
    auto fail = [&](std::string text) -> Result<GenerationOutcome> {
        end_brief_run(db, brief_id, BriefStatus::Failed, text);
        return Error(std::move(text));
    };
    // A run that cannot record its start (a full disk) is not paid for.
    if (auto started = set_brief_status(db, brief_id,
                                        is_rewrite ? BriefStatus::Rewriting : BriefStatus::Writing);
        !started.ok())
        return fail(started.error());
    {
        auto held = db.lock();
        (void)execute(held, "UPDATE briefs SET started_at=datetime('now') WHERE id=?1", {brief_id});
    }
    // No lock is held here, so the rest of the program can use the database while the models
    // write.
    auto result = run_brief_pipeline(loaded.input);
    if (!result.ok()) return fail(result.error());
    const FinalArticle article = finish_article(db, loaded, result.value());
    auto article_id = store_article(db, brief_id, loaded, result.value(), article);
    if (!article_id.ok()) return fail(article_id.error());
    // Borrowed from `parts`, which must stay alive until the pass ends.
    ExperienceMeasure* experience = parts.library.get();
    // Runs before the quality check, so whatever it changes in the article is part of the score.
    // The article is already stored, so a failure is only logged.
    if (auto linked = internal_links_pass(db, *article_id, experience); !linked.ok()) {
        auto held = db.lock();
        write_log(held, brief_id, "internal link check failed: " + linked.error());
    }
    // The rules this run used are recorded for the article before its score is handed to
    // `update_lesson_scores` under the same id.
    record_lesson_usage(db, *article_id, result->state.used_rule_ids);
    auto quality = check_article_quality(db, *article_id, experience);
    // The brief ends failed although its article stays stored, so a later run of the brief updates
    // that article instead of adding a second one.
    if (!quality.ok()) return fail(quality.error());
    update_lesson_scores(db, *article_id, quality->score);
    // Whatever learning answers, the run goes on to its decision.
    if (!quality->passed && auto_learn_enabled(db))
        (void)build_lesson_context(db, *article_id, false);
    auto outcome = decide(db, brief_id, loaded, *article_id, quality.value());
    if (!outcome.ok()) return fail(outcome.error());
    return outcome;
}

// Answers no whenever the rows cannot be read, and also when the brief's site is gone, since the
// join then finds nothing.
bool publish_decision(Db& db, BriefId brief_id) {
    auto held = db.lock();
    auto rows = query_json_rows(held,
                                "SELECT b.status, s.settings FROM briefs b JOIN sites s ON "
                                "s.id=b.site_id WHERE b.id=?1",
                                {brief_id});
    if (!rows.ok() || rows->empty()) return false;
    // One read for both: the brief's status and its site's settings.
    const Json& row = rows->front();
    if (Brief::from_row(row).status != BriefStatus::Approved) return false;
    const std::string mode = effective_review_mode(held, Site::from_row(row).settings);
    // Draft mode never publishes and autopilot publishes whatever is approved. In any other mode
    // the setting `auto_publish` must be exactly "1"; without it the answer is no.
    if (mode == "draft") return false;
    if (mode == "autopilot") return true;
    return get_setting(held, "auto_publish").value_or("") == "1";
}

Result<ArticleId> PipelineGeneration::generate_article(Db& db, BriefId brief_id,
                                                       std::optional<RewriteRequest> rewrite) {
    // The callers (background loop, brief task) hold the brief's live-run claim around this.
    // Bounded: each rewrite raises retry_count, and rewrites stop at autopilot_rewrites (<= 3).
    for (;;) {
        // The request is moved into the pass and filled again below before the next round. The
        // `qv::` picks the free function, as the member of the same name would hide it.
        QV_ASSIGN_OR_RETURN(GenerationOutcome outcome,
                            qv::generate_article(db, brief_id, std::move(rewrite), parts));
        if (auto* done = std::get_if<GenerationDone>(&outcome)) return done->article_id;
        rewrite = std::get<GenerationRewriteNeeded>(std::move(outcome)).request;
    }
}

bool PipelineGeneration::publish_decision(Db& db, BriefId brief_id) {
    // Without the `qv::` this would call itself without end.
    return qv::publish_decision(db, brief_id);
}

} // namespace qv
