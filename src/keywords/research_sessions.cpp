/*
 * Turns requests about research sessions into SQL on the session, keyword and cluster rows, and
 * hands the long work to background tasks. Creating a session stores its row and then spawns the
 * run that fills in keywords and clusters; opening reads those rows back as one JSON object.
 * Promotion turns a finished cluster into a topic row and passes a claim on it to the planning
 * task. Input is checked before the first write, related writes share a transaction, and change
 * events and task starts come after the lock's scope has closed, so the braces around the locked
 * parts matter.
 */
#include "keywords/research_sessions.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "ai/provider.h"
#include "keywords/research_run.h"
#include "planning/running_topics.h"
#include "planning/topic_tasks.h"
#include "platform/text.h"
#include "store/site_row.h"
#include "store/store.h"

namespace qv {

namespace {

// Statuses that make kr_get_session report in_progress. This is judged by the stored text alone,
// while kr_delete_session asks whether a run is alive in this process, so the two answers can
// differ.
constexpr std::string_view k_running_statuses[] = {"pending", "discovering", "analyzing", "scoring",
                                                   "clustering"};

// The columns the keyword table may be sorted by; nothing else reaches the SQL text.
constexpr std::string_view k_sort_columns[] = {
    "depth",       "source",       "keyword",         "ad_count",           "paa_count",
    "intent_type", "intent_score", "cpc_proxy_score", "volume_proxy_score", "serp_weakness_score"};

// `seeds` and `settings` as JSON values; null for anything that is no JSON text.
Json session_object(Json row) {
    // Each member is parsed from its stored text and then overwritten by the result, so callers
    // get a real array and object instead of a string holding JSON.
    row["seeds"] = parse_json_member(row, "seeds");
    row["settings"] = parse_json_member(row, "settings");
    return row;
}

// Makes text match literally inside a LIKE pattern: "50%_a" becomes "50\%\_a". The backslash is
// escaped too, since it is the escape character itself. The result only works in a clause that
// says ESCAPE '\', as the keyword filter of kr_get_session does.
std::string escape_like(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_') out += '\\';
        out += c;
    }
    return out;
}

// Both bounds are inclusive, and an absent value passes, so optional limits can be checked without
// testing for presence first. Plain integers convert to the optional and are then checked in full.
Result<void> check_range(const std::optional<int64_t>& value, int64_t low, int64_t high,
                         const char* message) {
    if (value && (*value < low || *value > high)) return Error(message);
    return Ok();
}

// Counts the scores in four bands and hands the average back through avg_score. Scores of 72, 50
// and 29.9 give one excellent, one good and one low; their sum 151.9 over 3 is 50.63, rounded to
// 50.6.
Json score_distribution(std::span<const Json> rows, double& avg_score) {
    int64_t excellent = 0, good = 0, average = 0, low = 0;
    double sum = 0;
    for (const Json& row : rows) {
        const Json& value = json_member(row, "opportunity_score");
        // A row without a numeric score is left out of both the sum and the bands, so it cannot
        // pull the average down.
        if (!value.is_number()) continue;
        const double score = value.get<double>();
        sum += score;
        // The tests run from the highest band down, so each lower bound belongs to the better
        // band: exactly 70 is excellent, 69.9 is good.
        if (score >= 70)
            ++excellent;
        else if (score >= 50)
            ++good;
        else if (score >= 30)
            ++average;
        else
            ++low;
    }
    // The bands together hold exactly the rows that were summed, which makes their total the right
    // divisor.
    const int64_t n = excellent + good + average + low;
    // Multiplying by 10 before rounding and dividing after keeps one decimal. With nothing scored
    // the average is 0, which avoids a division by zero.
    avg_score = n > 0 ? std::round(sum / double(n) * 10) / 10 : 0.0;
    return Json{{"excellent", excellent}, {"good", good}, {"average", average}, {"low", low}};
}

} // namespace

// Cleans and checks the request first, then writes the row under the lock, then starts the run.
// The run is given only the session's id, so the row must exist before it is spawned.
Result<int64_t> kr_create_session(App& app, std::shared_ptr<Db> db, NewResearch request) {
    std::vector<std::string> seeds;
    for (const std::string& seed : request.seeds) {
        std::string trimmed = trim(seed);
        if (!trimmed.empty()) seeds.push_back(std::move(trimmed));
    }
    // Counted after trimming and dropping blanks, so five seeds and an empty line pass, while a
    // list of blanks alone is refused. Repeated seeds are kept and count separately.
    if (seeds.empty() || seeds.size() > 5) return Error("Enter 1 to 5 seed keywords");
    for (const std::string& seed : seeds)
        if (code_point_count(seed) > 100)
            return Error("A seed keyword can be at most 100 characters");
    // Trimmed and lower-cased before the checks and the insert, so " EN " is stored as "en" and a
    // value of spaces alone counts as missing.
    const std::string language = to_lower(trim(request.language));
    const std::string country = to_lower(trim(request.country));
    if (language.empty() || country.empty() || language.size() > 5 || country.size() > 5)
        return Error("Language and country are required (max 5 characters)");
    // Defaults are filled in before the range checks, so they pass through the same limits as
    // given values.
    const int64_t max_depth = request.max_depth.value_or(2);
    const int64_t max_keywords = request.max_keywords.value_or(150);
    const int64_t max_serp = request.max_serp_analysis.value_or(75);
    QV_TRY(check_range(max_depth, 1, 3, "Max depth must be between 1 and 3"));
    QV_TRY(check_range(max_keywords, 10, 300, "Max keywords must be between 10 and 300"));
    QV_TRY(check_range(max_serp, 10, 150, "Max SERP analyses must be between 10 and 150"));

    int64_t id = 0;
    {
        auto held = db->lock();
        QV_ASSIGN_OR_RETURN(auto sites, query_int(held, "SELECT COUNT(*) FROM sites WHERE id=?1",
                                                  {request.site_id}));
        if (sites.value_or(0) == 0) return Error("Site not found");
        // Stores the numbers in effect, defaults included, so the session keeps its own limits
        // even if the defaults change later.
        const Json settings{{"max_depth", max_depth},
                            {"max_keywords", max_keywords},
                            {"max_serp_analysis", max_serp}};
        QV_TRY(execute(
            held,
            "INSERT INTO kr_sessions (site_id, seeds, language, country, settings, "
            "status) VALUES (?1,?2,?3,?4,?5,'pending')",
            {request.site_id, json_dump(Json(seeds)), language, country, json_dump(settings)}));
        // SQLite reports the last insert of the connection, so this must run under the same hold
        // of the lock as the insert; another insert in between would give the wrong id.
        QV_ASSIGN_OR_RETURN(auto new_id, query_int(held, "SELECT last_insert_rowid()"));
        id = new_id.value_or(0);
    }
    emit_data_changed(app);
    spawn_keyword_research(app, db, id);
    return id;
}

Result<std::vector<Json>> kr_list_sessions(Db& db, std::optional<SiteId> site_id,
                                           std::optional<std::string> search) {
    // Stays empty for a missing or blank search. It is then bound as NULL, which switches the
    // filter off through the "?2 IS NULL" test; an absent site_id works the same way with ?1.
    std::optional<std::string> pattern;
    if (search) {
        std::string trimmed = trim(*search);
        if (!trimmed.empty()) pattern = "%" + trimmed + "%";
    }
    auto held = db.lock();
    // The search is matched against the stored JSON text of the seeds, before session_object
    // parses it. The inner join with sites means a session is listed only while its site exists.
    QV_ASSIGN_OR_RETURN(
        auto rows,
        query_json_rows(held,
                        "SELECT s.*, st.name AS site_name,\n"
                        "            (SELECT COUNT(*) FROM kr_keywords k WHERE "
                        "k.session_id=s.id) AS keyword_count,\n"
                        "            (SELECT COUNT(*) FROM kr_clusters c WHERE "
                        "c.session_id=s.id) AS cluster_count\n"
                        "         FROM kr_sessions s JOIN sites st ON st.id=s.site_id\n"
                        "         WHERE (?1 IS NULL OR s.site_id=?1) AND (?2 IS NULL OR s.seeds "
                        "LIKE ?2) ORDER BY s.id DESC",
                        {site_id, pattern}));
    for (Json& row : rows) row = session_object(std::move(row));
    return rows;
}

// Builds one WHERE condition with its parameters and uses it for both the total and the page, so
// the two agree. The clusters, scores and keyword count of the session ignore the filters, which
// keeps the statistics the same while a user narrows the table.
Result<Json> kr_get_session(Db& db, int64_t id, const SessionView& view) {
    auto held = db.lock();
    QV_ASSIGN_OR_RETURN(auto sessions,
                        query_json_rows(held,
                                        "SELECT s.*, st.name AS site_name FROM kr_sessions s JOIN "
                                        "sites st ON st.id=s.site_id WHERE s.id=?1",
                                        {id}));
    if (sessions.empty()) return Error("Session not found");
    Json session = session_object(std::move(sessions.front()));
    const int64_t site_id = json_int64(session["site_id"]).value_or(0);

    // The condition text and the parameter list must grow together: the id is ?1, and add_filter
    // gives each further value the next number.
    std::string condition = "k.session_id=?1";
    std::vector<SqlValue> params{id};
    auto add_filter = [&](std::string_view clause_start, SqlValue value,
                          std::string_view clause_end = "") {
        // Pushed before the number is written, so the new size is the placeholder's number. With a
        // search and a minimum score, the search becomes ?2 and the score ?3; without the search,
        // the score becomes ?2.
        params.push_back(std::move(value));
        condition +=
            std::string(clause_start) + std::to_string(params.size()) + std::string(clause_end);
    };
    if (view.search) {
        const std::string trimmed = trim(*view.search);
        if (!trimmed.empty())
            add_filter(" AND k.keyword LIKE ?", "%" + escape_like(trimmed) + "%", " ESCAPE '\\'");
    }
    if (view.intent_type && !view.intent_type->empty())
        add_filter(" AND k.intent_type=?", *view.intent_type);
    // A cluster id of 0 means no filter, as does a minimum score of 0 below. Any other minimum
    // also hides keywords without a score, since a comparison with NULL is not true.
    if (view.cluster_id && *view.cluster_id != 0)
        add_filter(" AND k.cluster_id=?", *view.cluster_id);
    if (view.min_score && *view.min_score != 0)
        add_filter(" AND k.opportunity_score>=?", *view.min_score);

    // Column names cannot be bound as parameters, so the text comes from the fixed list and never
    // from the request. An unknown or missing name leaves the sort on the opportunity score.
    std::string_view column = "opportunity_score";
    if (view.sort_by)
        for (std::string_view allowed : k_sort_columns)
            if (*view.sort_by == allowed) column = allowed;
    // Only the exact text "asc" sorts upwards; anything else, or nothing, sorts downwards.
    const std::string_view direction = view.sort_dir == std::string("asc") ? "ASC" : "DESC";
    // Missing, zero and negative pages become page 1, so the offset is never negative. Page 3
    // skips (3 - 1) * 50 = 100 rows.
    const int64_t page = view.page && *view.page >= 2 ? *view.page : 1;
    const int64_t offset = (page - 1) * k_keyword_page_size;

    QV_ASSIGN_OR_RETURN(
        auto total,
        query_int(held, "SELECT COUNT(*) FROM kr_keywords k WHERE " + condition, params));
    // Ordering by id after the chosen column gives equal values a fixed order; without it, a
    // keyword could show up on two pages or on none. A page past the end gives an empty list while
    // the total stays correct.
    QV_ASSIGN_OR_RETURN(
        auto keywords,
        query_json_rows(
            held,
            "SELECT k.id, k.keyword, k.source, k.depth, k.serp_result_count, k.paa_count, "
            "k.ad_count, k.has_shopping, k.has_featured_snippet, k.has_knowledge_panel,\n"
            "                k.serp_weakness_score, k.intent_score, k.intent_type, "
            "k.volume_proxy_score, k.cpc_proxy_score, k.opportunity_score, k.cluster_id, "
            "k.status, c.name AS cluster_name\n"
            "         FROM kr_keywords k LEFT JOIN kr_clusters c ON c.id=k.cluster_id WHERE " +
                condition + " ORDER BY k." + std::string(column) + " " + std::string(direction) +
                ", k.id LIMIT " + std::to_string(k_keyword_page_size) + " OFFSET " +
                std::to_string(offset),
            params));
    QV_ASSIGN_OR_RETURN(
        auto clusters,
        query_json_rows(held,
                        "SELECT c.id, c.name, c.description, c.cluster_type, "
                        "c.avg_opportunity_score, c.suggested_pillar_keyword, c.topic_id, "
                        "c.promoted_at,\n"
                        "            (SELECT COUNT(*) FROM kr_keywords k WHERE k.cluster_id=c.id) "
                        "AS keywords_count, t.name AS topic_name\n"
                        "         FROM kr_clusters c LEFT JOIN topics t ON t.id=c.topic_id WHERE "
                        "c.session_id=?1 ORDER BY c.avg_opportunity_score DESC, c.id",
                        {id}));
    QV_ASSIGN_OR_RETURN(auto scores, query_json_rows(held,
                                                     "SELECT opportunity_score FROM kr_keywords "
                                                     "WHERE session_id=?1 AND opportunity_score "
                                                     "IS NOT NULL",
                                                     {id}));
    double avg_score = 0;
    Json distribution = score_distribution(scores, avg_score);
    QV_ASSIGN_OR_RETURN(
        auto all_keywords,
        query_int(held, "SELECT COUNT(*) FROM kr_keywords WHERE session_id=?1", {id}));
    QV_ASSIGN_OR_RETURN(
        auto categories,
        query_json_rows(held, "SELECT id, name FROM categories WHERE site_id=?1 ORDER BY name",
                        {site_id}));

    const std::string status = json_str_member(session, "status");
    const bool in_progress = std::find(std::begin(k_running_statuses), std::end(k_running_statuses),
                                       status) != std::end(k_running_statuses);
    // Taken before the clusters are moved into the result. The status and the credits are likewise
    // read from the session before it is moved, so this order must stay.
    const size_t cluster_count = clusters.size();
    Json stats{{"total_keywords", all_keywords.value_or(0)},
               {"avg_score", avg_score},
               {"clusters_count", cluster_count},
               {"serper_credits", json_member(session, "serper_credits_used")}};
    return Json{{"session", std::move(session)},
                {"keywords", Json(std::move(keywords))},
                {"total", total.value_or(0)},
                {"page", page},
                {"page_size", k_keyword_page_size},
                {"clusters", Json(std::move(clusters))},
                {"score_distribution", std::move(distribution)},
                {"categories", Json(std::move(categories))},
                {"stats", std::move(stats)},
                {"in_progress", in_progress}};
}

Result<void> kr_delete_session(App& app, Db& db, int64_t id) {
    {
        auto held = db.lock();
        auto found = query_json_rows(held, "SELECT status FROM kr_sessions WHERE id=?1", {id});
        if (!found.ok() || found->empty()) return Error("Session not found");
        // Only a run of this process works on a session: one whose program was closed was
        // marked failed at start-up.
        if (research_is_running(id)) return Error("This session is still running");
        // Keywords go first, then clusters, then the session, so no row is left pointing at one
        // that is already deleted.
        QV_TRY(in_transaction(held, [id](Db::Locked& db) -> Result<void> {
            QV_TRY(execute(db, "DELETE FROM kr_keywords WHERE session_id=?1", {id}));
            QV_TRY(execute(db, "DELETE FROM kr_clusters WHERE session_id=?1", {id}));
            QV_TRY(execute(db, "DELETE FROM kr_sessions WHERE id=?1", {id}));
            return Ok();
        }));
    }
    emit_data_changed(app);
    return Ok();
}

// A key of the site is looked for first, then the global setting. A failed lookup or an unknown
// site is no error here; it just leaves the answer to the global setting.
Result<Json> kr_capabilities(Db& db, std::optional<SiteId> site_id) {
    auto held = db.lock();
    bool serper = false;
    if (site_id) {
        auto site = find_site(held, *site_id);
        if (site.ok() && *site) serper = !(*site)->serper_api_key.empty();
    }
    if (!serper) serper = get_setting(held, "serper_api_key").has_value();
    const bool llm = text_provider_config(held).ok();
    return Json{{"serper", serper}, {"llm", llm}};
}

// Prepares the planning task, checks the cluster and limits, writes the topic and marks the
// cluster under one hold of the lock, then starts the plan. Because check and marking share that
// hold, two calls cannot both promote the same cluster.
Result<int64_t> kr_promote_cluster(App& app, std::shared_ptr<Db> db, const Promotion& promotion) {
    auto start = cluster_plan_task(app, db);
    int64_t topic_id = 0;
    std::optional<TopicClaim> claim;
    {
        auto held = db->lock();
        QV_ASSIGN_OR_RETURN(auto found,
                            query_json_rows(held,
                                            "SELECT * FROM kr_clusters WHERE id=?1 AND "
                                            "session_id=?2",
                                            {promotion.cluster_id, promotion.session_id}));
        if (found.empty()) return Error("Cluster not found");
        const Json& cluster = found.front();
        // Either mark is enough to refuse, so a cluster that has only one of them set still counts
        // as promoted.
        if (!json_member(cluster, "topic_id").is_null() ||
            !json_member(cluster, "promoted_at").is_null())
            return Error("This cluster was already promoted");
        const char* size_error = "Cluster size must be between 2 and 100";
        // Each limit is checked alone and may be absent; the pair is compared only when both are
        // given. Equal limits pass, so 10 and 10 is accepted, while a minimum of 10 with a maximum
        // of 5 is refused.
        QV_TRY(check_range(promotion.cluster_min, 2, 100, size_error));
        QV_TRY(check_range(promotion.cluster_max, 2, 100, size_error));
        if (promotion.cluster_min && promotion.cluster_max &&
            *promotion.cluster_max < *promotion.cluster_min)
            return Error("Minimum cluster size is larger than the maximum");
        // The task was prepared before the lock, but its error is reported only here, so a wrong
        // cluster or size is named first. It still comes before the transaction, so no topic is
        // stored when its plan could not be started.
        if (!start.ok()) return std::move(start).take_error();
        const int64_t site_id = json_int64(json_member(cluster, "site_id")).value_or(0);
        QV_ASSIGN_OR_RETURN(auto keyword_rows,
                            query_json_rows(held,
                                            "SELECT keyword FROM kr_keywords WHERE cluster_id=?1 "
                                            "ORDER BY opportunity_score DESC, id",
                                            {promotion.cluster_id}));
        Json keywords = Json::array();
        for (const Json& row : keyword_rows)
            if (row["keyword"].is_string()) keywords.push_back(row["keyword"]);

        // The topic and both marks belong together: a topic without the mark on its cluster would
        // let the same cluster be promoted again.
        QV_TRY(in_transaction(held, [&](Db::Locked& db) -> Result<void> {
            QV_TRY(execute(db,
                           "INSERT INTO topics (site_id, name, description, keywords, "
                           "strategic_intent, category_id, cluster_min, cluster_max, status) "
                           "VALUES (?1,?2,?3,?4,'traffic',?5,?6,?7,'pending')",
                           {site_id, json_str_member(cluster, "name"),
                            json_str_member(cluster, "description"), json_dump(keywords),
                            promotion.category_id, promotion.cluster_min, promotion.cluster_max}));
            QV_ASSIGN_OR_RETURN(auto new_id, query_int(db, "SELECT last_insert_rowid()"));
            topic_id = new_id.value_or(0);
            QV_TRY(execute(db,
                           "UPDATE kr_clusters SET topic_id=?1, promoted_at=datetime('now') "
                           "WHERE id=?2",
                           {topic_id, promotion.cluster_id}));
            QV_TRY(execute(db, "UPDATE kr_keywords SET status='promoted' WHERE cluster_id=?1",
                           {promotion.cluster_id}));
            return Ok();
        }));
        // A new topic id was never claimed before; a refusal would mean a stale claim.
        auto claimed = claim_topic(topic_id);
        // When the claim is refused the topic stays stored and its id is still returned; only the
        // plan is not started.
        if (claimed.ok()) claim.emplace(std::move(claimed).value());
    }
    emit_data_changed(app);
    // The claim moves into the task, which owns it from here on. The start is known to be good,
    // since its error returned earlier.
    if (claim) (*start)(std::move(*claim), PlanSource::Model);
    return topic_id;
}

} // namespace qv
