/*
 * Picks the stored rules for a writing prompt and lets article scores decide which rules stay in
 * use. choose_learned_rules reads and ranks candidates, and writing_prompt_rules turns them into
 * prompt text plus their ids. Those ids reach lesson_usage through record_lesson_usage, which has
 * to run before update_lesson_scores, because scoring finds an article's rules only there. A rule
 * that scoring switches off no longer matches the candidate query, which closes the loop.
 */
#include "learning/learned_rules.h"

#include <algorithm>

#include "library/embeddings.h"
#include "library/library_rows.h"
#include "store/store.h"

namespace qv {

namespace {

// The similarity stays 0 for a rule that could not be compared, which ranks it below any positive
// match but above a negative one.
struct Candidate {
    float similarity = 0;
    LearnedRule rule;
};

// AVG over no rows still returns one row, holding NULL. That is not a number, so it becomes
// nullopt just like a failed query, and site_baseline can fall back on it.
std::optional<double> average(Db::Locked& db, std::string_view sql,
                              const std::vector<SqlValue>& params) {
    auto rows = query_json_rows(db, sql, params);
    if (!rows.ok() || rows->empty()) return std::nullopt;
    const Json& row = rows->front();
    if (!row.is_object() || row.empty()) return std::nullopt;
    const Json& value = row.begin().value();
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

} // namespace

std::string learned_rules_section(const std::vector<LearnedRule>& rules) {
    if (rules.empty()) return "";
    std::string out = "LEARNED RULES (from earlier articles that scored badly or were rejected — "
                      "apply them, they are specific improvements for this site):\n";
    for (size_t i = 0; i < rules.size(); ++i) {
        if (i) out += "\n";
        out += "- " + rules[i].rule;
    }
    return out;
}

// A failed embedding request is not an error: the candidates then keep the query's order, most
// used first.
std::vector<LearnedRule> choose_learned_rules(Db& db, const LearnedRulesRequest& request) {
    std::vector<Candidate> candidates;
    std::string base;
    {
        auto held = db.lock();
        auto rows = query_library_rows(
            held,
            "SELECT id, rule, embedding IS NOT NULL AS has_emb, used_n FROM lessons WHERE "
            "enabled=1 AND status='active' AND (site_id IS NULL OR site_id=?1) AND (language IS "
            "NULL OR language='' OR language=?2) AND (article_type IS NULL OR article_type='' OR "
            "article_type=?3) ORDER BY used_n DESC LIMIT 200",
            {request.site_id, request.language, request.article_type});
        if (rows.ok())
            for (const LibraryRow& row : *rows)
                candidates.push_back(
                    {0, LearnedRule{row[1].text.value_or(""), row[0].integer.value_or(0)}});
        // Read now because the request below runs after this lock is released.
        if (request.openai_api_key) base = embeddings_base_url(held);
    }
    if (request.openai_api_key && !candidates.empty()) {
        auto vectors = request_embeddings(base, *request.openai_api_key, {request.query});
        if (vectors.ok() && !vectors->empty()) {
            const Vector& query = vectors->back();
            {
                // The lock was free during the request, so a rule may have been deleted since. Its
                // lookup then finds no row and the candidate stays in the list with similarity 0.
                auto held = db.lock();
                for (Candidate& c : candidates) {
                    auto stored = query_library_rows(
                        held, "SELECT embedding FROM lessons WHERE id=?1", {c.rule.lesson_id});
                    if (!stored.ok() || stored->empty() || !stored->front()[0].text) continue;
                    c.similarity =
                        cosine_similarity(query, decode_vector(*stored->front()[0].text));
                }
            }
            // Stability matters for ties: rules left at 0 keep their most-used-first order among
            // themselves.
            std::stable_sort(
                candidates.begin(), candidates.end(),
                [](const Candidate& a, const Candidate& b) { return a.similarity > b.similarity; });
        }
    }
    std::vector<LearnedRule> chosen;
    for (size_t i = 0; i < candidates.size() && i < k_rules_per_prompt; ++i)
        chosen.push_back(std::move(candidates[i].rule));
    return chosen;
}

LearnedRulesSection writing_prompt_rules(Db& db, const LearnedRulesRequest& request) {
    const std::vector<LearnedRule> rules = choose_learned_rules(db, request);
    LearnedRulesSection section;
    section.text = learned_rules_section(rules);
    for (const LearnedRule& rule : rules) section.lesson_ids.push_back(rule.lesson_id);
    return section;
}

// These rows are what update_lesson_scores later reads to find the rules to credit.
void record_lesson_usage(Db& db, ArticleId article_id, const std::vector<int64_t>& lesson_ids) {
    auto held = db.lock();
    for (int64_t id : lesson_ids)
        (void)execute(held,
                      "INSERT OR IGNORE INTO lesson_usage (article_id, lesson_id) VALUES (?1,?2)",
                      {article_id, id});
}

// The average of the newest 60 scored articles of the scope written without any learned rule,
// else of the newest 60 scored articles. Each statement walks an index newest first and stops at
// 60 rows; the site and the all-sites forms are apart so that each can use its index.
std::optional<double> site_baseline(Db::Locked& db, std::optional<int64_t> site_id) {
    // The all-sites statements have no ?1, so their parameter list must be empty.
    const std::vector<SqlValue> site =
        site_id ? std::vector<SqlValue>{*site_id} : std::vector<SqlValue>{};
    // A single rule-free score is enough to return here; the fallback runs only when there is none
    // or the query fails.
    if (auto fresh = average(db,
                             site_id ? "SELECT AVG(quality_score) FROM (SELECT quality_score FROM "
                                       "rule_free_scores WHERE site_id=?1 ORDER BY article_id "
                                       "DESC LIMIT 60)"
                                     : "SELECT AVG(quality_score) FROM (SELECT quality_score FROM "
                                       "rule_free_scores ORDER BY article_id DESC LIMIT 60)",
                             site))
        return fresh;
    return average(db,
                   site_id ? "SELECT AVG(quality_score) FROM (SELECT quality_score FROM articles "
                             "WHERE site_id=?1 AND quality_score IS NOT NULL ORDER BY id DESC "
                             "LIMIT 60)"
                           : "SELECT AVG(quality_score) FROM (SELECT quality_score FROM articles "
                             "WHERE quality_score IS NOT NULL ORDER BY id DESC LIMIT 60)",
                   site);
}

// Each call counts as one more use of every rule the article carried, so call it once per score.
void update_lesson_scores(Db& db, ArticleId article_id, double score) {
    auto held = db.lock();
    // Stays empty when the lookup gives no site; the baseline is then that of all sites.
    std::optional<int64_t> site_id;
    if (auto site = query_int(held, "SELECT site_id FROM articles WHERE id=?1", {article_id});
        site.ok())
        site_id = *site;
    const std::optional<double> baseline = site_baseline(held, site_id);
    auto used = query_json_rows(held, "SELECT lesson_id FROM lesson_usage WHERE article_id=?1",
                                {article_id});
    if (!used.ok()) return;
    for (const Json& row : *used) {
        const int64_t id = json_int64(json_member(row, "lesson_id")).value_or(0);
        (void)execute(held,
                      "UPDATE lessons SET used_n=used_n+1, score_sum=score_sum+?1 WHERE id=?2",
                      {score, id});
        // Read after the update, so the average already includes this score.
        auto figures =
            query_json_rows(held, "SELECT used_n, score_sum FROM lessons WHERE id=?1", {id});
        // Without a baseline the score has still been added; only the judgement is skipped.
        if (!baseline || !figures.ok() || figures->empty()) continue;
        const int64_t used_n = json_int64(json_member(figures->front(), "used_n")).value_or(0);
        const Json& sum = json_member(figures->front(), "score_sum");
        if (used_n < 6 || !sum.is_number()) continue;
        // With a baseline of 72, six uses summing to 408 average 68, and 72 > 71 switches the rule
        // off. A sum of 414 averages 69, and 72 > 72 is false, so it stays. The totals are kept,
        // so a rule switched on again is judged on its whole past at its next score.
        if (*baseline > sum.get<double>() / static_cast<double>(used_n) + 3.0)
            (void)execute(held,
                          "UPDATE lessons SET enabled=0, note='auto-disabled: articles using this "
                          "rule scored clearly below the site baseline' WHERE id=?1",
                          {id});
    }
}

// A missing setting reads as the empty text, so learning is on until "0" is stored.
bool auto_learn_enabled(Db& db) {
    auto held = db.lock();
    return get_setting(held, "auto_learn").value_or("") != "0";
}

} // namespace qv
