/*
 * Carries one keyword research from its stored session to finished clusters: it collects keywords,
 * fetches their results pages, has the model assess them, scores them and groups them. The stages
 * hand work on mainly through the kr_keywords rows, whose status moves from discovered over
 * analyzing and scored to clustered, so their order matters. Without a search key or a model the
 * stages that need them are skipped, and scoring falls back on neutral values. The database lock
 * is taken in short stretches and released before web and model requests. spawn_keyword_research
 * runs it all on a worker, keeps the session counted as running and records a failure.
 */
#include "keywords/research_run.h"

#include <algorithm>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ai/answers.h"
#include "ai/chat.h"
#include "platform/http.h"
#include "platform/running_set.h"
#include "store/guarded.h"
#include "store/site_row.h"
#include "store/store.h"

namespace qv {

namespace {

// ---- sessions running in this process ----

// A session may be started again while a run of it goes on; it runs until the last run ends.
RunningSet<int64_t>& running_sessions() {
    // Built on first use and shared by spawn_keyword_research, which joins it, and
    // research_is_running, which asks it.
    static RunningSet<int64_t> sessions;
    return sessions;
}

// ---- what the run reads before it starts ----

struct ResearchSettings {
    // Levels of suggestions below the seeds: with 1 just the seeds are looked up, with 2 their
    // suggestions are too.
    int64_t max_depth = 2;
    // Bounds the suggestion walk, seeds included. What the search service adds afterwards is not
    // held to it.
    int64_t max_keywords = 150;
    // Bounds how many keywords get a results page, and with it the page requests of a run.
    int64_t max_serp_analysis = 75;
};

// A member counts only as a non-negative integer; the run then keeps it within its bounds.
ResearchSettings read_settings(const Json& settings) {
    ResearchSettings out;
    // A value that does not count gives the default, not the nearest bound; the clamps below then
    // act on whatever was accepted.
    auto member = [&](std::string_view name, int64_t fallback) {
        const Json& value = json_member(settings, name);
        auto n = json_int64(value);
        return n && *n >= 0 ? *n : fallback;
    };
    // A stored 0 becomes 1 and 9 becomes 3, while -4 is no valid member and gives the default 2.
    out.max_depth = std::clamp<int64_t>(member("max_depth", 2), 1, 3);
    out.max_keywords = std::clamp<int64_t>(member("max_keywords", 150), 10, 300);
    out.max_serp_analysis = std::clamp<int64_t>(member("max_serp_analysis", 75), 10, 150);
    return out;
}

// A snapshot taken at the start: keys, provider, seeds and limits stay the same for the whole run
// even if the stored ones change meanwhile.
struct ResearchRun {
    int64_t session_id = 0;
    int64_t site_id = 0;
    // Empty means no search service: both the expansion and the results pages are left out.
    std::optional<std::string> serper_key;
    // Empty means no model: assessment and clustering are left out, and so are the results pages
    // that would feed them.
    std::optional<ProviderConfig> ai_provider;
    std::vector<std::string> seeds;
    ResearchSettings settings;
    std::string language = "nl";
    std::string country = "nl";
};

// Reads everything under one lock, so no other holder of the lock can change session, site or
// settings between the queries. It writes nothing, and a failure here leaves the session as it
// was.
Result<ResearchRun> load_run(Db& db, int64_t session_id) {
    ResearchRun run;
    run.session_id = session_id;
    auto held = db.lock();
    QV_ASSIGN_OR_RETURN(
        auto rows, query_json_rows(held, "SELECT * FROM kr_sessions WHERE id=?1", {session_id}));
    if (rows.empty()) return Error("session not found");
    const Json& session = rows.front();
    run.site_id = json_int64(json_member(session, "site_id")).value_or(0);
    // A failed lookup ends the run, but a site that is not found does not; the general key below
    // can still serve.
    QV_ASSIGN_OR_RETURN(auto site, find_site(held, SiteId(run.site_id)));
    if (site && !site->serper_api_key.empty()) run.serper_key = site->serper_api_key;
    // The site's own key goes before the general setting, which is asked only when the site has
    // none.
    if (!run.serper_key) run.serper_key = get_setting(held, "serper_api_key");
    // An error here is not passed on: the run goes ahead without a model.
    if (auto provider = text_provider_config(held); provider.ok()) run.ai_provider = *provider;

    const Json seeds = parse_json_member(session, "seeds");
    // Entries that are not text are passed over, and seeds that are no list leave the run with
    // none, which is not an error.
    if (seeds.is_array())
        for (const Json& seed : seeds)
            if (seed.is_string()) run.seeds.push_back(seed.get<std::string>());
    run.settings = read_settings(parse_json_member(session, "settings"));
    // The stored value replaces the "nl" the struct starts with; a session without one keeps it.
    if (auto language = json_optional_str(session, "language")) run.language = *language;
    if (auto country = json_optional_str(session, "country")) run.country = *country;
    return run;
}

// ---- discovery ----

struct Expansion {
    std::vector<DiscoveredKeyword> found;
    // Added to the session's used credits by store_expansion.
    int64_t requests = 0;
};

// The related searches and questions of every seed as stored (repeats and blanks included).
Expansion expand_with_serper(const ResearchRunConfig& config, const std::string& key,
                             std::span<const std::string> seeds, const std::string& country,
                             const std::string& language) {
    Expansion out;
    // Shared by all seeds and both kinds of text. Related searches go first, so a text that is
    // also a question keeps the source "serper_related".
    std::unordered_set<std::string> seen;
    for (const std::string& seed : seeds) {
        SerperIdeas ideas = serper_search(config.client, key, seed, country, language);
        // Counted for each seed, also when the search brought no ideas back.
        ++out.requests;
        for (std::string& text : ideas.related)
            if (seen.insert(text).second) out.found.push_back({text, "serper_related", 1});
        for (std::string& text : ideas.questions)
            if (seen.insert(text).second) out.found.push_back({text, "serper_paa", 1});
    }
    return out;
}

// Starting a session again meets rows that exist already. The conflict clause sets them back to
// 'discovered', which is what makes analyze_serps choose them again, and leaves their other
// columns, such as scores, until later stages overwrite them.
void store_walk(Db& db, const ResearchRun& run, std::span<const DiscoveredKeyword> found) {
    auto held = db.lock();
    int64_t stored = 0;
    for (const DiscoveredKeyword& entry : found) {
        auto done = execute(
            held,
            "INSERT INTO kr_keywords (session_id, site_id, keyword, source, depth, "
            "status) VALUES (?1,?2,?3,?4,?5,'discovered')\n"
            "             ON CONFLICT(session_id, keyword) DO UPDATE SET "
            "source=excluded.source, depth=excluded.depth, status='discovered'",
            {run.session_id, run.site_id, entry.keyword, entry.source, int64_t(entry.depth)});
        // One refused row does not stop the rest; the session's total holds the rows written.
        if (done.ok()) ++stored;
    }
    (void)execute(held, "UPDATE kr_sessions SET keywords_discovered=?1 WHERE id=?2",
                  {stored, run.session_id});
}

// Must come after store_walk, which sets the total that this one adds to. Keywords the walk
// already stored are ignored and so keep their own source and depth.
void store_expansion(Db& db, const ResearchRun& run, const Expansion& expansion) {
    auto held = db.lock();
    int64_t inserted = 0;
    for (const DiscoveredKeyword& entry : expansion.found) {
        auto done = execute(
            held,
            "INSERT OR IGNORE INTO kr_keywords (session_id, site_id, keyword, "
            "source, depth, status) VALUES (?1,?2,?3,?4,?5,'discovered')",
            {run.session_id, run.site_id, entry.keyword, entry.source, int64_t(entry.depth)});
        // An ignored duplicate is a success too, so the count comes from the statement's result
        // and not from one per success.
        if (done.ok()) inserted += *done;
    }
    (void)execute(held,
                  "UPDATE kr_sessions SET keywords_discovered=keywords_discovered+?1, "
                  "serper_credits_used=serper_credits_used+?2 WHERE id=?3",
                  {inserted, expansion.requests, run.session_id});
}

// ---- search-results pages ----

// The search-results answer for one keyword; null when the request failed, was refused or did
// not answer JSON.
Json serp_page(const ResearchRunConfig& config, const std::string& key, const std::string& keyword,
               const std::string& country, const std::string& language) {
    HttpRequest request;
    request.method = "POST";
    request.url = config.client.search_base + "/search";
    request.headers = {{"X-API-KEY", key}, {"Content-Type", "application/json"}};
    request.body = json_dump(Json{{"q", keyword}, {"gl", country}, {"hl", language}, {"num", 10}});
    request.timeout = config.client.search_timeout;
    // Bounds how much of an answer is taken into memory.
    request.max_body_bytes = k_max_service_answer_bytes;
    auto response = http_send(request);
    // The status may be read only once the response is known to exist, so ok() has to be tested
    // first.
    if (!response.ok() || response->status < 200 || response->status > 299) return nullptr;
    auto parsed = parse_json(body_text(*response));
    if (!parsed.ok()) return nullptr;
    return std::move(*parsed);
}

// Needs run.serper_key to be set, as it is used unchecked below; run_keyword_research tests it
// before the call. Returns the keywords that got an answer, in the order they were chosen, with
// the answers in memory for assess_keywords.
std::vector<SerpAnalysisEntry> analyze_serps(Db& db, const ResearchRunConfig& config,
                                             const ResearchRun& run) {
    std::vector<Json> candidates;
    std::string country = "nl";
    std::string language = "nl";
    {
        // Choosing and marking share one lock, so nobody else can change the rows in between. The
        // scope ends before the first request, which may take long.
        auto held = db.lock();
        // Ordering by depth makes the limit cut the keywords furthest from the seeds: with a limit
        // of 75, seeds come first, then their suggestions.
        auto rows = query_json_rows(held,
                                    "SELECT id, keyword FROM kr_keywords WHERE session_id=?1 AND "
                                    "status='discovered' ORDER BY depth, id LIMIT ?2",
                                    {run.session_id, run.settings.max_serp_analysis});
        if (rows.ok()) candidates = std::move(*rows);
        auto session = query_json_rows(
            held, "SELECT country, language FROM kr_sessions WHERE id=?1", {run.session_id});
        if (session.ok() && !session->empty()) {
            country = json_optional_str(session->front(), "country").value_or("nl");
            language = json_optional_str(session->front(), "language").value_or("nl");
        }
        for (const Json& candidate : candidates)
            (void)execute(held, "UPDATE kr_keywords SET status='analyzing' WHERE id=?1",
                          {json_int64(json_member(candidate, "id"))});
    }
    std::vector<SerpAnalysisEntry> entries;
    if (candidates.empty()) return entries;
    for (const Json& candidate : candidates) {
        const int64_t id = json_int64(json_member(candidate, "id")).value_or(0);
        const std::string keyword = json_str_member(candidate, "keyword");
        Json answer = serp_page(config, *run.serper_key, keyword, country, language);
        // Without an answer the row keeps what its feature columns held and is not shown to the
        // model. It still gets scored, because scoring takes all rows of the session whatever
        // their status.
        if (!answer.is_null()) {
            Json features = serp_features(answer);
            auto count = [&](std::string_view name) {
                return json_int64(features[std::string(name)]).value_or(0);
            };
            // Flags are stored as 1 or 0, the form in which score_kr_keywords reads has_shopping
            // back.
            auto flag = [&](std::string_view name) {
                const Json& value = features[std::string(name)];
                return int64_t(value.is_boolean() && value.get<bool>() ? 1 : 0);
            };
            {
                // Locked for this one row, so others can use the database while the next page is
                // fetched.
                auto held = db.lock();
                (void)execute(held,
                              "UPDATE kr_keywords SET serp_result_count=?1, paa_count=?2, "
                              "ad_count=?3, has_shopping=?4, has_featured_snippet=?5, "
                              "has_knowledge_panel=?6, serp_data=?7 WHERE id=?8",
                              {count("serp_result_count"), count("paa_count"), count("ad_count"),
                               flag("has_shopping"), flag("has_featured_snippet"),
                               flag("has_knowledge_panel"), json_dump(answer), id});
            }
            // Has to follow the update, which still reads the answer and features that are moved
            // away here. The values stand in the order of the struct's fields.
            entries.push_back({keyword, std::move(answer), id, std::move(features)});
        }
        // Waits after failed requests too, so a run of refusals does not speed up the calls.
        config.client.pauses->sleep(config.serp_pause);
    }
    {
        // Credits count each keyword asked for, keywords_analyzed those that got an answer: 75
        // asked with 3 failures adds 75 credits and stores 72.
        auto held = db.lock();
        (void)execute(held,
                      "UPDATE kr_sessions SET serper_credits_used=serper_credits_used+?1, "
                      "keywords_analyzed=?2 WHERE id=?3",
                      {int64_t(candidates.size()), int64_t(entries.size()), run.session_id});
    }
    return entries;
}

// ---- the model's assessment ----

constexpr size_t k_assessment_batch = 10;

// 130 becomes 100 and -5 becomes 0; a missing score, or one written as text, becomes the neutral
// 50.
double bounded_score(const Json& value) {
    const double score = value.is_number() ? value.get<double>() : 50.0;
    return std::min(100.0, std::max(0.0, score));
}

// Works batch by batch, and a failure costs just that batch: its rows keep the scores they had,
// and scoring takes 50 where there is none. Nothing is returned, so the run goes on even if no
// batch succeeds.
void assess_keywords(Db& db, const ProviderConfig& provider, int64_t session_id,
                     std::span<const SerpAnalysisEntry> entries) {
    const ChatClient client;
    for (size_t start = 0; start < entries.size(); start += k_assessment_batch) {
        // The last batch takes what is left: 23 entries go out as 10, 10 and 3.
        const auto batch =
            entries.subspan(start, std::min(k_assessment_batch, entries.size() - start));
        const std::string user = json_dump(Json(build_serp_metrics(batch)));
        auto answer = chat_json(provider, client, k_serp_analysis_prompt, user, 0.3);
        if (!answer.ok()) {
            auto held = db.lock();
            write_log(held, std::nullopt,
                      "Keyword research " + std::to_string(session_id) +
                          ": SERP analysis batch failed: " + answer.error());
            continue;
        }
        const Json& keywords = json_member(*answer, "keywords");
        // An answer without the list skips its batch, as a failed call does, but without a log
        // line.
        if (!keywords.is_array()) continue;
        // Taken only after the model has answered, then held for all updates of the batch.
        auto held = db.lock();
        for (const Json& element : keywords) {
            // The row is found by the id the model repeats, not by its place in the list, so a
            // reordered or shortened answer still reaches the right keywords. The session in the
            // update's condition keeps a wrong id from changing another session's row.
            auto id = read_keyword_id(json_member(element, "id"));
            if (!id) continue;
            const Json& intent = json_member(element, "intent_type");
            (void)execute(
                held,
                "UPDATE kr_keywords SET serp_weakness_score=?1, intent_score=?2, "
                "intent_type=?3, ai_analysis=?4 WHERE id=?5 AND session_id=?6",
                {bounded_score(json_member(element, "serp_weakness_score")),
                 bounded_score(json_member(element, "intent_score")),
                 intent.is_string() ? intent.get<std::string>() : std::string("informational"),
                 json_dump(element), *id, session_id});
        }
    }
}

// ---- clustering ----

Result<void> cluster_keywords(Db& db, const ProviderConfig& provider, int64_t session_id) {
    // Lists the scored rows for the model and stores the clusters it answers. Unlike the
    // assessment, a failure here is returned and ends the run.
    std::vector<Json> rows;
    {
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(rows, scored_keyword_rows(held, session_id));
    }
    // Having nothing to group is no failure: the model is not asked, and the run still completes.
    if (rows.empty()) return Ok();
    const std::string user = json_dump(Json(build_keyword_rows(rows)));
    const ChatClient client;
    QV_ASSIGN_OR_RETURN(Json answer,
                        chat_json(provider, client, k_keyword_clustering_prompt, user, 0.4));
    // Checked here because store_clusters goes through this member without testing that it is a
    // list.
    if (!json_member(answer, "clusters").is_array())
        return Error("Invalid clustering response from the AI model");
    int64_t site_id = 0;
    {
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(
            auto found,
            query_int(held, "SELECT site_id FROM kr_sessions WHERE id=?1", {session_id}));
        // The session can be gone by the time the model has answered; this stops before clusters
        // are written for it.
        if (!found) return Error("Query returned no rows");
        site_id = *found;
    }
    auto held = db.lock();
    // Passes the same rows the model was shown, so the averages rest on the scores it grouped by.
    QV_ASSIGN_OR_RETURN(int64_t stored, store_clusters(held, session_id, site_id, rows, answer));
    (void)stored;
    return Ok();
}

double number_or(const Json& value, double fallback) {
    return value.is_number() ? value.get<double>() : fallback;
}

// Keeps negative counts out of the score formula, where a question count of -2 would take 20 off
// the volume.
int64_t count_or_zero(const Json& value) {
    auto n = json_int64(value);
    return n && *n >= 0 ? *n : 0;
}

} // namespace

// Supplies just the client; the pauses between requests keep the values their own type gives them.
ResearchRunConfig research_run_config(Clock& clock) {
    return ResearchRunConfig{keyword_client(clock)};
}

// True from the moment a run is spawned, even before a worker takes it up. It knows this process
// alone: a session left in a middle status by an earlier process gives false.
bool research_is_running(int64_t session_id) {
    return running_sessions().contains(session_id);
}

// Walks the suggestions breadth first, so a keyword reachable in several ways is listed with its
// smallest depth. With a maximum depth of 2, a seed at 0 gives suggestions at 1, which are looked
// up in turn, and theirs at 2 are listed but not followed.
std::vector<DiscoveredKeyword> discover_keywords(const ResearchRunConfig& config,
                                                 std::span<const std::string> seeds,
                                                 const std::string& language, int64_t max_depth,
                                                 int64_t max_keywords) {
    std::vector<DiscoveredKeyword> found;
    std::deque<std::pair<std::string, uint32_t>> queue;
    // Holds normalized texts, so spellings that normalize alike count as one keyword.
    std::unordered_set<std::string> seen;
    for (const std::string& seed : seeds) {
        std::string keyword = normalize_keyword(seed);
        if (keyword.empty()) continue;
        queue.emplace_back(keyword, 0);
        if (seen.insert(keyword).second) found.push_back({keyword, "seed", 0});
    }
    // A negative maximum becomes 0 instead of wrapping to a huge unsigned number. Seeds are not
    // cut by it: twelve seeds with a limit of 10 all stay, and no suggestions are asked for.
    const auto limit = size_t(std::max<int64_t>(max_keywords, 0));
    while (!queue.empty()) {
        // Moved out before the pop, which destroys the queue's own element.
        auto [keyword, depth] = std::move(queue.front());
        queue.pop_front();
        // Tested before the lookup, so no request is spent once the list is full.
        if (found.size() >= limit) break;
        if (int64_t(depth) >= max_depth) continue;
        std::vector<std::string> suggestions = google_suggest(config.client, keyword, language);
        config.client.pauses->sleep(config.suggest_pause);
        for (const std::string& suggestion : suggestions) {
            std::string text = normalize_keyword(suggestion);
            if (text.empty() || seen.contains(text)) continue;
            if (found.size() >= limit) continue;
            seen.insert(text);
            found.push_back({text, "autosuggest", depth + 1});
            // Keywords on the last level are left out of the queue, as looking them up could only
            // give texts beyond the maximum depth.
            if (int64_t(depth + 1) < max_depth) queue.emplace_back(text, depth + 1);
        }
    }
    return found;
}

// Rescores all keywords of the session and sets each to 'scored', including those still
// 'analyzing' and those clustered by an earlier run, so the clustering that follows sees the full
// set. The caller holds the lock throughout.
void score_kr_keywords(Db::Locked& db, int64_t session_id) {
    auto rows = query_json_rows(db,
                                "SELECT id, depth, paa_count, ad_count, has_shopping, "
                                "serp_weakness_score, intent_score FROM kr_keywords WHERE "
                                "session_id=?1",
                                {session_id});
    if (!rows.ok()) return;
    // One transaction saves a commit for each row. SQLite refuses BEGIN inside an open
    // transaction; the updates then run as part of that one, and COMMIT is left to whoever began
    // it.
    const bool in_transaction = execute(db, "BEGIN").ok();
    for (const Json& row : *rows) {
        ScoreInputs in;
        in.depth = count_or_zero(row["depth"]);
        in.paa_count = count_or_zero(row["paa_count"]);
        in.ad_count = count_or_zero(row["ad_count"]);
        in.shopping = json_int64(row["has_shopping"]).value_or(0) != 0;
        // A keyword without a page or an assessment takes the neutral value. At depth 1 with no
        // other data it scores 17.5 + 12.5 + 7 + 0 = 37.
        in.weakness = number_or(row["serp_weakness_score"], 50);
        in.intent = number_or(row["intent_score"], 50);
        const KeywordScores scores = score_keyword(in);
        (void)execute(db,
                      "UPDATE kr_keywords SET volume_proxy_score=?1, cpc_proxy_score=?2, "
                      "opportunity_score=?3, status='scored' WHERE id=?4",
                      {scores.volume, scores.cpc, scores.opportunity, json_int64(row["id"])});
    }
    if (in_transaction) (void)execute(db, "COMMIT");
}

// Finds rows only between scoring and clustering, since both stages change the status it selects
// by. Equal scores are ordered by id, which keeps the list the same from call to call.
Result<std::vector<Json>> scored_keyword_rows(Db::Locked& db, int64_t session_id) {
    return query_json_rows(db,
                           "SELECT id, keyword, intent_type, opportunity_score FROM kr_keywords "
                           "WHERE session_id=?1 AND status='scored' ORDER BY opportunity_score "
                           "DESC, id",
                           {session_id});
}

// Takes the clusters in the order of the answer and returns how many were stored. The caller must
// hold the lock over the whole call, and answer must carry a "clusters" list.
Result<int64_t> store_clusters(Db::Locked& db, int64_t session_id, int64_t site_id,
                               std::span<const Json> rows, const Json& answer) {
    // Rows without a numeric score are left out, so they do not pull a cluster's average down as
    // zeros.
    std::unordered_map<int64_t, double> scores;
    std::unordered_set<int64_t> known;
    for (const Json& row : rows) {
        auto id = json_int64(json_member(row, "id"));
        if (!id) continue;
        known.insert(*id);
        const Json& score = json_member(row, "opportunity_score");
        if (score.is_number()) scores[*id] = score.get<double>();
    }
    // One transaction for the whole answer, for speed: thousands of keyword updates each
    // committed alone would hold the lock for seconds. A failure commits what was written
    // before it, so earlier clusters stay as they would without the transaction.
    const bool began = execute(db, "BEGIN").ok();
    // Each way out after BEGIN has to call this, or the connection would stay inside the
    // transaction after the function returns.
    auto commit = [&] {
        if (began) (void)execute(db, "COMMIT");
    };
    int64_t created = 0;
    for (const Json& cluster : json_member(answer, "clusters")) {
        const Json& listed = json_member(cluster, "keyword_ids");
        if (!listed.is_array()) continue;
        std::vector<int64_t> ids;
        for (const Json& element : listed)
            if (auto id = read_keyword_id(element)) ids.push_back(*id);
        // A cluster whose list holds no readable id is passed over and not counted.
        if (ids.empty()) continue;

        // A keyword listed twice counts once in the average, as a row of the session does.
        double sum = 0;
        int64_t scored = 0;
        std::unordered_set<int64_t> averaged;
        for (int64_t id : ids) {
            auto score = scores.find(id);
            // Ids without a score are skipped first, then repeats. For 4, 4 and 9 with scores 60
            // and 71.5, the average is 131.5 / 2 = 65.75.
            if (score == scores.end() || !averaged.insert(id).second) continue;
            sum += score->second;
            ++scored;
        }
        // With no scored id the average is 0, which also avoids dividing by zero.
        const double average = scored > 0 ? round_two(sum / double(scored)) : 0.0;
        const Json& name = json_member(cluster, "name");
        const Json& description = json_member(cluster, "description");
        const Json& type = json_member(cluster, "type");
        const Json& pillar = json_member(cluster, "pillar_keyword");
        // A missing name gets a fixed text, while a missing description or pillar keyword is
        // stored as null.
        auto inserted = execute(
            db,
            "INSERT INTO kr_clusters (session_id, site_id, name, description, "
            "cluster_type, avg_opportunity_score, keyword_count, "
            "suggested_pillar_keyword) VALUES (?1,?2,?3,?4,?5,?6,?7,?8)",
            {session_id, site_id,
             name.is_string() ? name.get<std::string>() : std::string("Unnamed Cluster"),
             description.is_string() ? SqlValue(description.get<std::string>()) : SqlValue(nullptr),
             normalize_cluster_type(type.is_string() ? type.get<std::string>()
                                                     : std::string("supporting")),
             average, int64_t(ids.size()),
             pillar.is_string() ? SqlValue(pillar.get<std::string>()) : SqlValue(nullptr)});
        if (!inserted.ok()) {
            commit();
            return std::move(inserted).take_error();
        }
        // Belongs directly after the insert with the lock still held, because SQLite keeps just
        // the connection's latest row id and another insert would replace it.
        const auto cluster_id = query_int(db, "SELECT last_insert_rowid()");
        if (!cluster_id.ok()) {
            commit();
            return Error(cluster_id.error());
        }
        // The session condition leaves rows of other sessions alone when the model names a wrong
        // id. A keyword listed in two clusters ends up in the later one.
        for (int64_t id : ids)
            (void)execute(db,
                          "UPDATE kr_keywords SET cluster_id=?1, status='clustered' WHERE id=?2 "
                          "AND session_id=?3",
                          {*cluster_id, id, session_id});
        ++created;
    }
    auto counted = execute(db, "UPDATE kr_sessions SET clusters_created=?1 WHERE id=?2",
                           {created, session_id});
    // Comes before the error check, so the clusters stay stored even when the session's count
    // could not be updated.
    commit();
    if (!counted.ok()) return std::move(counted).take_error();
    return created;
}

// Runs the stages in order on the calling thread and announces progress after each status change
// and stored result, with no lock held. An error is returned with the session still in its last
// status; marking it failed is left to the caller.
Result<void> run_keyword_research(Db& db, const ResearchRunConfig& config,
                                  const std::function<void()>& notify_progress,
                                  int64_t session_id) {
    // A session that cannot be loaded ends the run before any status is changed.
    QV_ASSIGN_OR_RETURN(ResearchRun run, load_run(db, session_id));

    set_kr_session_status(db, session_id, "discovering");
    notify_progress();
    const std::vector<DiscoveredKeyword> walk = discover_keywords(
        config, run.seeds, run.language, run.settings.max_depth, run.settings.max_keywords);
    store_walk(db, run, walk);
    notify_progress();

    if (run.serper_key) {
        const Expansion expansion =
            expand_with_serper(config, *run.serper_key, run.seeds, run.country, run.language);
        store_expansion(db, run, expansion);
        notify_progress();
    }

    // Needs both, because the pages are fetched for the model to judge; with a key alone the run
    // goes straight to scoring.
    if (run.serper_key && run.ai_provider) {
        set_kr_session_status(db, session_id, "analyzing");
        notify_progress();
        const std::vector<SerpAnalysisEntry> entries = analyze_serps(db, config, run);
        assess_keywords(db, *run.ai_provider, session_id, entries);
        notify_progress();
    }

    set_kr_session_status(db, session_id, "scoring");
    notify_progress();
    {
        // The scope gives the lock back before the next status change, which takes it for itself.
        auto held = db.lock();
        score_kr_keywords(held, session_id);
    }

    // Without a model the run completes with scored keywords and no clusters.
    if (run.ai_provider) {
        set_kr_session_status(db, session_id, "clustering");
        notify_progress();
        // A failure returns before 'completed' is written; the scores already stored remain.
        QV_TRY(cluster_keywords(db, *run.ai_provider, session_id));
    }

    auto held = db.lock();
    QV_TRY(execute(held,
                   "UPDATE kr_sessions SET status='completed', completed_at=datetime('now') "
                   "WHERE id=?1",
                   {session_id}));
    return Ok();
}

void spawn_keyword_research(App& app, std::shared_ptr<Db> db, int64_t session_id) {
    // The task keeps this pointer and may run long after this call has returned, so the App has to
    // outlive it. The database is shared with the task and stays alive by itself.
    App* app_ptr = &app;
    // Counted as running from now on, also while the task waits for a worker; the count goes
    // when the task ends or is dropped unrun.
    auto running = std::make_shared<std::optional<RunningSet<int64_t>::Claim>>(
        running_sessions().join(session_id));
    app.spawn([app_ptr, db, session_id, running] {
        const auto notify = [app_ptr] { emit_data_changed(*app_ptr); };
        guarded("a keyword research", [&] {
            const ResearchRunConfig config = research_run_config(db->clock());
            Result<void> done = run_keyword_research(*db, config, notify, session_id);
            if (!done.ok()) {
                // The run has given back its own locks by the time it returns, so the lock is
                // taken anew here.
                auto held = db->lock();
                (void)execute(held,
                              "UPDATE kr_sessions SET status='failed', error=?1, "
                              "completed_at=datetime('now') WHERE id=?2",
                              {done.error(), session_id});
            }
        });
        // Given up before the change is announced, so whoever reacts by asking research_is_running
        // no longer finds this run counted.
        running->reset();
        guarded("announcing a change", [&] {
            notify();
            emit_data_changed(*app_ptr);
        });
    });
}

// Takes the lock itself, so the stages call it with none held. "discovering" opens a run and
// therefore also stamps the start time, anew each time a session is started; a failed update is
// ignored and does not stop the run.
void set_kr_session_status(Db& db, int64_t session_id, std::string_view status) {
    auto held = db.lock();
    const std::string sql = status == "discovering"
                                ? "UPDATE kr_sessions SET status=?1, started_at=datetime('now') "
                                  "WHERE id=?2"
                                : "UPDATE kr_sessions SET status=?1 WHERE id=?2";
    (void)execute(held, sql, {status, session_id});
}

} // namespace qv
