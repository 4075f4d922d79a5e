/*
 * Holds the SQL text that builds the database and keeps its summary tables; nothing here runs it.
 * The batches make the base tables, the added columns complete them, and the late indexes and
 * summaries come after, since several of them name added columns such as quality_score. Each
 * summary (counts per status, scores of articles without learned rules, failed checks per article)
 * has one function for its tables and triggers and one for its fill. The fill computes the rows
 * from what is already stored and the triggers carry later changes into them, so both must follow
 * the same rules.
 */
#include "store/schema.h"

#include <initializer_list>
#include <string>

namespace qv {

namespace {

// Base columns only: every column that older files lack is added by its step in
// `added_columns()`, on new files too, so that old and new files end with one column order.
constexpr std::string_view k_batches[] = {
    // The page cache holds the pages last read or written, up to its size. At 4 MB an owner
    // with 20,000 articles gets the lists about as fast as from 12 MB (the system keeps the
    // file's pages; the article list takes 17 ms instead of 14) and the program keeps 8 MB
    // less. The minute's trim frees the pages no statement uses (release_unused_cache_if_free),
    // so a small owner's cache does not fill with the growing file through the day.
    // With the write-ahead log, NORMAL syncs at checkpoints instead of at every commit: a
    // committed transaction survives the process being killed, and a power cut loses at most
    // the last ones, never the file. FULL cost one disk flush per log line.
    R"sql(PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;
PRAGMA cache_size = -4096;)sql",

    R"sql(
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sites (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    domain TEXT NOT NULL DEFAULT '',
    language TEXT NOT NULL DEFAULT 'nl',
    webhook_url TEXT NOT NULL DEFAULT '',
    api_key TEXT NOT NULL DEFAULT '',
    min_posts_per_day INTEGER NOT NULL DEFAULT 1,
    max_posts_per_day INTEGER NOT NULL DEFAULT 1,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS briefs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    site_id INTEGER NOT NULL REFERENCES sites(id) ON DELETE CASCADE,
    title TEXT NOT NULL,
    focus_keyword TEXT NOT NULL,
    secondary_keywords TEXT NOT NULL DEFAULT '[]',
    article_type TEXT NOT NULL DEFAULT 'informational',
    notes TEXT NOT NULL DEFAULT '',
    status TEXT NOT NULL DEFAULT 'pending',
    error TEXT,
    scheduled_at TEXT,
    article_id INTEGER,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS articles (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    site_id INTEGER NOT NULL REFERENCES sites(id) ON DELETE CASCADE,
    brief_id INTEGER,
    title TEXT NOT NULL,
    slug TEXT NOT NULL DEFAULT '',
    content TEXT NOT NULL DEFAULT '',
    excerpt TEXT NOT NULL DEFAULT '',
    meta_title TEXT NOT NULL DEFAULT '',
    meta_description TEXT NOT NULL DEFAULT '',
    focus_keyword TEXT NOT NULL DEFAULT '',
    secondary_keywords TEXT NOT NULL DEFAULT '[]',
    article_type TEXT NOT NULL DEFAULT 'informational',
    faq_items TEXT NOT NULL DEFAULT '[]',
    featured_image TEXT,
    status TEXT NOT NULL DEFAULT 'draft',
    publish_at TEXT,
    wordpress_post_id TEXT,
    published_at TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS style_documents (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    site_id INTEGER REFERENCES sites(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    chunk_count INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS document_chunks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    document_id INTEGER NOT NULL REFERENCES style_documents(id) ON DELETE CASCADE,
    site_id INTEGER,
    chunk_index INTEGER NOT NULL,
    content TEXT NOT NULL,
    embedding BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS site_sources (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    site_id INTEGER NOT NULL REFERENCES sites(id) ON DELETE CASCADE,
    url TEXT NOT NULL,
    UNIQUE (site_id, url)
);
CREATE TABLE IF NOT EXISTS experience_usage (
    chunk_id INTEGER NOT NULL REFERENCES document_chunks(id) ON DELETE CASCADE,
    article_id INTEGER NOT NULL REFERENCES articles(id) ON DELETE CASCADE,
    PRIMARY KEY (chunk_id, article_id)
);
CREATE TABLE IF NOT EXISTS logs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    brief_id INTEGER,
    message TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
-- brief_progress reads one brief's lines every 1.5 s while it is watched; without this index
-- each read scans the whole log.
CREATE INDEX IF NOT EXISTS logs_brief ON logs(brief_id, id);
-- Its latest run begins at the brief's newest plan line, which this finds at once however many
-- lines of earlier runs follow the brief's first one.
CREATE INDEX IF NOT EXISTS logs_brief_plans ON logs(brief_id, id) WHERE message GLOB 'pipeline:*';
-- A step's state is its latest line: "▶ {name}" when it started, "✓ {name} (…)" or
-- "✗ {name} (…)" when it ended. This finds that line at once by the line's step part (the whole
-- "▶" line, the others up to their first " ("), however many lines the run holds.
CREATE INDEX IF NOT EXISTS logs_brief_steps ON logs(brief_id, (CASE WHEN message GLOB '▶ *'
    THEN message ELSE substr(message, 1, instr(message, ' (') + 1) END))
    WHERE message GLOB '▶ *' OR message GLOB '✓ *' OR message GLOB '✗ *';
)sql",

    R"sql(
CREATE TABLE IF NOT EXISTS categories (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    site_id INTEGER NOT NULL REFERENCES sites(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    slug TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    UNIQUE (site_id, slug)
);
CREATE TABLE IF NOT EXISTS topics (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    site_id INTEGER NOT NULL REFERENCES sites(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    writing_instructions TEXT NOT NULL DEFAULT '',
    keywords TEXT NOT NULL DEFAULT '[]',
    cluster_ideas TEXT NOT NULL DEFAULT '[]',
    cluster_min INTEGER,
    cluster_max INTEGER,
    strategic_intent TEXT NOT NULL DEFAULT 'traffic',
    category_id INTEGER,
    status TEXT NOT NULL DEFAULT 'pending',
    content_suggestions TEXT NOT NULL DEFAULT '[]',
    cluster_plan TEXT NOT NULL DEFAULT '{}',
    expansion_count INTEGER NOT NULL DEFAULT 0,
    error TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS clusters (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    site_id INTEGER NOT NULL REFERENCES sites(id) ON DELETE CASCADE,
    topic_id INTEGER REFERENCES topics(id) ON DELETE SET NULL,
    name TEXT NOT NULL,
    slug TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    pillar_article_id INTEGER,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS keyword_registry (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    site_id INTEGER NOT NULL REFERENCES sites(id) ON DELETE CASCADE,
    keyword TEXT NOT NULL,
    type TEXT NOT NULL,
    brief_id INTEGER,
    topic_id INTEGER,
    UNIQUE (site_id, keyword, type)
);
CREATE TABLE IF NOT EXISTS quality_checks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    article_id INTEGER NOT NULL REFERENCES articles(id) ON DELETE CASCADE,
    check_type TEXT NOT NULL,
    score REAL NOT NULL,
    passed INTEGER NOT NULL,
    details TEXT NOT NULL DEFAULT '{}',
    checked_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE (article_id, check_type)
);
CREATE TABLE IF NOT EXISTS pipelines (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind TEXT NOT NULL,
    site_id INTEGER,
    steps TEXT NOT NULL,
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE UNIQUE INDEX IF NOT EXISTS pipelines_scope ON pipelines(kind, COALESCE(site_id, 0));
CREATE TABLE IF NOT EXISTS keyword_sessions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    site_id INTEGER NOT NULL REFERENCES sites(id) ON DELETE CASCADE,
    seeds TEXT NOT NULL DEFAULT '[]',
    language TEXT NOT NULL DEFAULT 'nl',
    country TEXT NOT NULL DEFAULT 'nl',
    settings TEXT NOT NULL DEFAULT '{}',
    status TEXT NOT NULL DEFAULT 'pending',
    error TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
)sql",

    R"sql(
CREATE TABLE IF NOT EXISTS translations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    article_id INTEGER NOT NULL REFERENCES articles(id) ON DELETE CASCADE,
    language TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending',
    wordpress_post_id TEXT,
    url TEXT,
    error TEXT,
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE (article_id, language)
);
)sql",

    R"sql(
CREATE TABLE IF NOT EXISTS aff_cache (
    scope TEXT NOT NULL,
    kind TEXT NOT NULL,
    ckey TEXT NOT NULL,
    value TEXT NOT NULL,
    expires_at INTEGER NOT NULL,
    PRIMARY KEY (scope, kind, ckey)
);
CREATE INDEX IF NOT EXISTS aff_cache_exp ON aff_cache(expires_at);
)sql",

    R"sql(
CREATE TABLE IF NOT EXISTS analytics_metrics (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    site_id INTEGER NOT NULL REFERENCES sites(id) ON DELETE CASCADE,
    article_id INTEGER,
    date TEXT NOT NULL,
    page_path TEXT NOT NULL,
    pageviews INTEGER NOT NULL DEFAULT 0,
    sessions INTEGER NOT NULL DEFAULT 0,
    users INTEGER NOT NULL DEFAULT 0,
    avg_session_duration REAL NOT NULL DEFAULT 0,
    bounce_rate REAL NOT NULL DEFAULT 0,
    conversions INTEGER NOT NULL DEFAULT 0,
    clicks INTEGER NOT NULL DEFAULT 0,
    impressions INTEGER NOT NULL DEFAULT 0,
    avg_position REAL,
    ctr REAL,
    search_queries TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE (site_id, page_path, date)
);
CREATE INDEX IF NOT EXISTS idx_analytics_metrics_site_date ON analytics_metrics(site_id, date);
CREATE INDEX IF NOT EXISTS idx_analytics_metrics_article ON analytics_metrics(article_id, date);
)sql",

    R"sql(
CREATE TABLE IF NOT EXISTS kr_sessions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    site_id INTEGER NOT NULL REFERENCES sites(id) ON DELETE CASCADE,
    seeds TEXT NOT NULL DEFAULT '[]',
    language TEXT NOT NULL DEFAULT 'nl',
    country TEXT NOT NULL DEFAULT 'nl',
    settings TEXT NOT NULL DEFAULT '{}',
    status TEXT NOT NULL DEFAULT 'pending',
    error TEXT,
    keywords_discovered INTEGER NOT NULL DEFAULT 0,
    keywords_analyzed INTEGER NOT NULL DEFAULT 0,
    clusters_created INTEGER NOT NULL DEFAULT 0,
    serper_credits_used INTEGER NOT NULL DEFAULT 0,
    started_at TEXT,
    completed_at TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS kr_clusters (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id INTEGER NOT NULL REFERENCES kr_sessions(id) ON DELETE CASCADE,
    site_id INTEGER NOT NULL REFERENCES sites(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    description TEXT,
    cluster_type TEXT NOT NULL DEFAULT 'supporting',
    avg_opportunity_score REAL,
    keyword_count INTEGER NOT NULL DEFAULT 0,
    suggested_pillar_keyword TEXT,
    topic_id INTEGER,
    promoted_at TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS kr_keywords (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id INTEGER NOT NULL REFERENCES kr_sessions(id) ON DELETE CASCADE,
    site_id INTEGER NOT NULL REFERENCES sites(id) ON DELETE CASCADE,
    keyword TEXT NOT NULL,
    source TEXT NOT NULL DEFAULT 'autosuggest',
    depth INTEGER NOT NULL DEFAULT 0,
    serp_data TEXT,
    serp_result_count INTEGER NOT NULL DEFAULT 0,
    paa_count INTEGER NOT NULL DEFAULT 0,
    ad_count INTEGER NOT NULL DEFAULT 0,
    has_shopping INTEGER NOT NULL DEFAULT 0,
    has_featured_snippet INTEGER NOT NULL DEFAULT 0,
    has_knowledge_panel INTEGER NOT NULL DEFAULT 0,
    serp_weakness_score REAL,
    intent_score REAL,
    intent_type TEXT,
    volume_proxy_score REAL,
    cpc_proxy_score REAL,
    opportunity_score REAL,
    ai_analysis TEXT,
    cluster_id INTEGER REFERENCES kr_clusters(id) ON DELETE SET NULL,
    status TEXT NOT NULL DEFAULT 'discovered',
    UNIQUE (session_id, keyword)
);
CREATE INDEX IF NOT EXISTS kr_keywords_session ON kr_keywords(session_id, opportunity_score);
)sql",

    R"sql(
CREATE TABLE IF NOT EXISTS prices_checked (
    article_id INTEGER PRIMARY KEY REFERENCES articles(id) ON DELETE CASCADE,
    checked_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS prices_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    article_id INTEGER NOT NULL REFERENCES articles(id) ON DELETE CASCADE,
    ean TEXT NOT NULL,
    provider TEXT NOT NULL,
    price REAL NOT NULL,
    currency TEXT NOT NULL DEFAULT 'EUR',
    fetched_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS prices_history_article ON prices_history(article_id);
)sql",

    R"sql(
CREATE TABLE IF NOT EXISTS lessons (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    site_id INTEGER REFERENCES sites(id) ON DELETE CASCADE,
    language TEXT,
    article_type TEXT,
    rule TEXT NOT NULL,
    rationale TEXT NOT NULL DEFAULT '',
    check_type TEXT NOT NULL DEFAULT '',
    source TEXT NOT NULL DEFAULT 'quality',
    status TEXT NOT NULL DEFAULT 'candidate',
    enabled INTEGER NOT NULL DEFAULT 1,
    confirmations INTEGER NOT NULL DEFAULT 1,
    embedding BLOB,
    used_n INTEGER NOT NULL DEFAULT 0,
    score_sum REAL NOT NULL DEFAULT 0,
    note TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS lesson_usage (
    article_id INTEGER NOT NULL REFERENCES articles(id) ON DELETE CASCADE,
    lesson_id INTEGER NOT NULL REFERENCES lessons(id) ON DELETE CASCADE,
    PRIMARY KEY (article_id, lesson_id)
);
CREATE TABLE IF NOT EXISTS prompt_suggestions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    site_id INTEGER,
    current_text TEXT NOT NULL DEFAULT '',
    proposed_text TEXT NOT NULL,
    reason TEXT NOT NULL DEFAULT '',
    status TEXT NOT NULL DEFAULT 'pending',
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS prompt_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    site_id INTEGER,
    old_text TEXT NOT NULL DEFAULT '',
    new_text TEXT NOT NULL DEFAULT '',
    applied_at TEXT NOT NULL DEFAULT (datetime('now')),
    rolled_back INTEGER NOT NULL DEFAULT 0
);
)sql",

    R"sql(
CREATE TABLE IF NOT EXISTS article_templates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    site_id INTEGER REFERENCES sites(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    instructions TEXT NOT NULL DEFAULT '',
    word_count INTEGER,
    match_intents TEXT NOT NULL DEFAULT '[]',
    fields TEXT NOT NULL DEFAULT '[]',
    is_builtin INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
)sql",

    R"sql(
CREATE TABLE IF NOT EXISTS roast_scans (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    site_id INTEGER,
    url TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'running',
    stage TEXT NOT NULL DEFAULT '',
    pct INTEGER NOT NULL DEFAULT 0,
    options TEXT NOT NULL DEFAULT '{}',
    result TEXT,
    error TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    finished_at TEXT
);
)sql",

    R"sql(
CREATE TABLE IF NOT EXISTS queue_sites (
    site_id INTEGER PRIMARY KEY,
    queue_site_id TEXT NOT NULL,
    domain TEXT NOT NULL DEFAULT '',
    linked INTEGER NOT NULL DEFAULT 0,
    registered_at TEXT NOT NULL DEFAULT (datetime('now')),
    last_seen_at TEXT
);
CREATE TABLE IF NOT EXISTS queue_items (
    article_id INTEGER PRIMARY KEY,
    site_id INTEGER NOT NULL,
    article_ref TEXT NOT NULL,
    status TEXT NOT NULL,
    due_at TEXT,
    last_error TEXT,
    attempts INTEGER NOT NULL DEFAULT 0,
    wp_post_id TEXT,
    delivered_at TEXT,
    last_synced TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
)sql",

    R"sql(
-- What start-up work keeps between starts: how far a pass over the old rows got, so the next
-- start looks only at the rows added since.
CREATE TABLE IF NOT EXISTS start_marks (
    name TEXT PRIMARY KEY,
    value INTEGER NOT NULL
);
)sql",

    R"sql(
-- A known text sealed under the key file, so a start with another key file is refused before
-- it reads every saved key as empty.
CREATE TABLE IF NOT EXISTS key_check (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    sealed TEXT NOT NULL
);
)sql",
};

// Indexes over columns that older files gain only through the added columns, so they are made
// after those. Every new brief is compared with all articles and planned briefs of its site
// under the lock; these two hold every column that comparison reads, in row order within a
// site, so it never reads the article bodies.
constexpr std::string_view k_late_indexes = R"sql(
CREATE INDEX IF NOT EXISTS articles_overlap
    ON articles(site_id, id, focus_keyword, brief_id, status, title, secondary_keywords);
CREATE INDEX IF NOT EXISTS briefs_overlap
    ON briefs(site_id, id, article_id, status, focus_keyword, title, secondary_keywords);

-- The lists, counts and repairs below never read an article's body: the body stands before the
-- columns they need, so reading any of those from the row walks the body's overflow pages.
-- The articles view's list, newest first, with every column it shows.
CREATE INDEX IF NOT EXISTS articles_list ON articles(id, site_id, status, publish_at,
    published_at, quality_score, created_at, focus_keyword, title);
-- Counts per status (with the average score), and the loop's due articles.
CREATE INDEX IF NOT EXISTS articles_status ON articles(status, publish_at, quality_score);
-- The scheduled articles whose last send failed, which the loop sends again before their date
-- and the dashboard counts as waiting on the site; most articles have no note.
CREATE INDEX IF NOT EXISTS articles_noted ON articles(status, publish_at, site_id)
    WHERE publish_note<>'';
-- Counts per site and status.
CREATE INDEX IF NOT EXISTS articles_site_status ON articles(site_id, status, quality_score);
-- The start-up repair of unknown article types.
CREATE INDEX IF NOT EXISTS articles_type ON articles(article_type);
-- The learning page's trend of the newest weeks, per site and over all sites, newest first, and
-- its averages before and after a prompt change (which read the site too); the creation times
-- in a form other than datetime('now') gives, which the trend cannot walk.
CREATE INDEX IF NOT EXISTS articles_trend_site ON articles(site_id, created_at, quality_score)
    WHERE quality_score IS NOT NULL;
CREATE INDEX IF NOT EXISTS articles_trend ON articles(created_at, quality_score, site_id)
    WHERE quality_score IS NOT NULL;
-- The learned-rules baseline's fallback: a site's newest scored articles (over all sites it walks
-- the list index).
CREATE INDEX IF NOT EXISTS articles_scored_site ON articles(site_id, id, quality_score)
    WHERE quality_score IS NOT NULL;
CREATE INDEX IF NOT EXISTS articles_odd_created ON articles(site_id) WHERE created_at NOT GLOB
    '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]';
CREATE INDEX IF NOT EXISTS briefs_type ON briefs(article_type);
-- Failed checks per article.
CREATE INDEX IF NOT EXISTS quality_checks_passed ON quality_checks(article_id, passed);
-- The queue in its order (planned date, then newest), unfiltered or searched, per status and
-- per site; the status one also serves the counts per status and the repairs of interrupted
-- runs.
CREATE INDEX IF NOT EXISTS briefs_queue ON briefs(COALESCE(scheduled_at,'9999'), id DESC,
    status, site_id, title, focus_keyword);
CREATE INDEX IF NOT EXISTS briefs_status_queue
    ON briefs(status, COALESCE(scheduled_at,'9999'), id DESC);
CREATE INDEX IF NOT EXISTS briefs_site_queue
    ON briefs(site_id, COALESCE(scheduled_at,'9999'), id DESC);
-- The agenda's briefs planned from yesterday on.
CREATE INDEX IF NOT EXISTS briefs_scheduled ON briefs(scheduled_at) WHERE scheduled_at IS NOT NULL;
-- Counts per site and status, and the daily picker's starts per site.
CREATE INDEX IF NOT EXISTS briefs_site_status ON briefs(site_id, status, started_at);
-- The dashboard's last seven days.
CREATE INDEX IF NOT EXISTS briefs_created ON briefs(created_at, site_id, status);
-- How often each template is used (its briefs and topics); most rows have none.
CREATE INDEX IF NOT EXISTS briefs_template ON briefs(template_id) WHERE template_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS topics_template ON topics(template_id) WHERE template_id IS NOT NULL;
-- A cluster's and a topic's briefs and articles, only the rows that have one: their counts in
-- the lists of clusters and topics, a cluster's briefs, a saved topic's briefs, the articles of
-- briefs.
CREATE INDEX IF NOT EXISTS briefs_cluster ON briefs(cluster_id, status) WHERE cluster_id IS NOT NULL;
-- The articles' one holds their type too (a cluster's return counts its pillars), which stands
-- after the body in the row; it replaces an earlier one without it.
DROP INDEX IF EXISTS articles_cluster;
CREATE INDEX IF NOT EXISTS articles_cluster_type ON articles(cluster_id, status, article_type)
    WHERE cluster_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS briefs_topic ON briefs(topic_id, status) WHERE topic_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS articles_brief ON articles(brief_id) WHERE brief_id IS NOT NULL;
-- An article's brief, as publishing and the queue's sync mark it published and the product
-- pages read its products.
CREATE INDEX IF NOT EXISTS briefs_article ON briefs(article_id);
-- The queue's open items among the delivered ones (counted on every cycle of the loop), per site.
CREATE INDEX IF NOT EXISTS queue_items_status ON queue_items(status, site_id);
-- The translations a closed program left running, set to failed at the next start.
CREATE INDEX IF NOT EXISTS translations_running ON translations(status) WHERE status='running';
-- The rows that go with a deleted article, lesson, site or research cluster, which the foreign
-- keys look up by these columns.
CREATE INDEX IF NOT EXISTS experience_usage_article ON experience_usage(article_id);
CREATE INDEX IF NOT EXISTS lesson_usage_lesson ON lesson_usage(lesson_id);
CREATE INDEX IF NOT EXISTS kr_keywords_site ON kr_keywords(site_id);
CREATE INDEX IF NOT EXISTS kr_keywords_cluster ON kr_keywords(cluster_id);
-- Knowledge library: counting a site's passages and deleting a document's passages read this
-- instead of the passage rows, whose vectors fill most of their pages.
CREATE INDEX IF NOT EXISTS document_chunks_document ON document_chunks(document_id, site_id);
)sql";

// Briefs and articles per site and status; for articles also the sum of the scores (in
// billionths, so that adding and taking away over years never drifts) and how many have one.
// Rows at n=0 stay; readers leave them out.
constexpr std::string_view k_count_tables = R"sql(
CREATE TABLE IF NOT EXISTS status_counts (
    kind TEXT NOT NULL,
    site_id INTEGER NOT NULL,
    status TEXT NOT NULL,
    n INTEGER NOT NULL,
    score_billionths INTEGER NOT NULL,
    scored INTEGER NOT NULL,
    PRIMARY KEY (kind, site_id, status)
) WITHOUT ROWID;
-- Briefs per day of creation (UTC), site and status: the dashboard's last seven days.
CREATE TABLE IF NOT EXISTS brief_days (
    day TEXT NOT NULL,
    site_id INTEGER NOT NULL,
    status TEXT NOT NULL,
    n INTEGER NOT NULL,
    PRIMARY KEY (day, site_id, status)
) WITHOUT ROWID;
)sql";

// What the triggers do for a row that leaves the counts (`old`) or comes into them (`new`).
constexpr std::string_view k_brief_out = R"sql(
    UPDATE status_counts SET n=n-1
        WHERE kind='brief' AND site_id=old.site_id AND status=old.status;
    UPDATE brief_days SET n=n-1 WHERE day=COALESCE(date(old.created_at), '')
        AND site_id=old.site_id AND status=old.status;)sql";
// The values follow the column order of status_counts and brief_days, as no columns are named, so
// a change to either table must be made here too. The first brief of a site and status makes a row
// at 1; the next one meets the primary key and raises n, which also revives a row that had gone
// down to 0. date() gives NULL for a time it cannot read and day is NOT NULL, so the COALESCE
// needs the same fallback here, in the step out and in the fill.
constexpr std::string_view k_brief_in = R"sql(
    INSERT INTO status_counts VALUES ('brief', new.site_id, new.status, 1, 0, 0)
        ON CONFLICT DO UPDATE SET n=n+1;
    INSERT INTO brief_days VALUES (COALESCE(date(new.created_at), ''), new.site_id, new.status, 1)
        ON CONFLICT DO UPDATE SET n=n+1;)sql";
// Takes away exactly what the step in added, because both round the score to whole billionths in
// the same way. With articles scored 7.5 and 8 and one without a score, the row holds n=3,
// score_billionths=15500000000 and scored=2, an average of 7.75; when the 8 leaves, n=2,
// 7500000000 and scored=1 remain. An article without a score lowers only n.
constexpr std::string_view k_article_out = R"sql(
    UPDATE status_counts SET n=n-1, score_billionths=score_billionths -
            COALESCE(CAST(round(old.quality_score * 1000000000) AS INTEGER), 0),
        scored=scored - (old.quality_score IS NOT NULL)
        WHERE kind='article' AND site_id=old.site_id AND status=old.status;)sql";
// `excluded` is the row this insert would have made, so on a conflict its score and its 0 or 1 are
// added to the row already there. Without the COALESCE a NULL score would break the NOT NULL of
// score_billionths, and the write of the article itself would fail with the trigger.
constexpr std::string_view k_article_in = R"sql(
    INSERT INTO status_counts VALUES ('article', new.site_id, new.status, 1,
        COALESCE(CAST(round(new.quality_score * 1000000000) AS INTEGER), 0),
        new.quality_score IS NOT NULL)
        ON CONFLICT DO UPDATE SET n=n+1, score_billionths=score_billionths +
            excluded.score_billionths, scored=scored + excluded.scored;)sql";

// Puts one CREATE TRIGGER statement together from its name, its `when` (the event, the table and
// perhaps a WHEN condition) and its steps. All of it is pasted in as SQL without quoting, so the
// arguments must be plain identifiers and finished SQL, never text from a row or a user.
std::string count_trigger(std::string_view name, std::string_view when,
                          std::initializer_list<std::string_view> steps) {
    // A file that already has a trigger of this name keeps it, whatever its body. A changed step
    // therefore reaches existing files only under a new name or after the old trigger is dropped,
    // and the summary then has to be filled again.
    std::string sql = "CREATE TRIGGER IF NOT EXISTS ";
    sql.append(name).append(" ").append(when).append(" BEGIN");
    // The steps run in this order for each row touched, which the update trigger relies on.
    // Nothing is put between them, so each step brings its own leading line break and closing
    // semicolon.
    for (std::string_view step : steps) sql.append(step);
    // The last line break lets several triggers be joined into one script. The body has semicolons
    // of its own, so the script cannot be split at them.
    return sql + "\nEND;\n";
}

// The three triggers that keep rows made from `table`'s rows: `in` for a row inserted, `out` for
// one deleted, and out and in again when an update changes one of `columns`.
std::string kept_triggers(std::string_view name, std::string_view table,
                          std::initializer_list<std::string_view> columns, std::string_view in,
                          std::string_view out) {
    // The column list after UPDATE OF, such as `site_id, status, created_at`. With no columns it
    // would stay empty and the statement would not parse, so a caller names at least one.
    std::string of;
    // The WHEN condition. UPDATE OF goes by the columns a statement sets, not by their values, so
    // writing the same status again would still fire; this condition skips such rows.
    std::string changed;
    // The list must hold every column of the table that the two steps read. Without `status`, a
    // brief that changes status would stay counted under the old one and later be taken out of the
    // wrong row.
    for (std::string_view column : columns) {
        if (!of.empty()) {
            of += ", ";
            changed += " OR ";
        }
        of.append(column);
        // IS NOT compares NULL as a value: a first score, from NULL to 8, counts as a change,
        // while `<>` would give NULL there and the trigger would not fire.
        changed.append("old.").append(column).append(" IS NOT new.").append(column);
    }
    const std::string on = std::string(" ON ").append(table);
    // Trigger names are shared by the whole database, so each call needs its own prefix: with IF
    // NOT EXISTS, a second set under a used prefix would be left out without an error.
    // `briefs_counted` gives briefs_counted_in, briefs_counted_out and briefs_counted_again.
    const std::string prefix(name);
    return count_trigger(prefix + "_in", "AFTER INSERT" + on, {in}) +
           count_trigger(prefix + "_out", "AFTER DELETE" + on, {out}) +
           count_trigger(prefix + "_again", "AFTER UPDATE OF " + of + on + " WHEN " + changed,
                         {out, in});
}

// The tables and their six triggers: a row counted in when inserted, out when deleted, and out
// and in again when an update changes what it is counted under.
std::string make_kept_counts_sql() {
    // When a brief of site 3 leaves pending for another status, one trigger fires: n goes down by
    // 1 in the row of site 3 and pending and up by 1 in the row of the new status, in
    // status_counts and brief_days alike. A change to its title alone fires none. Articles are not
    // watched for created_at, because only briefs are counted per day.
    return std::string(k_count_tables) +
           kept_triggers("briefs_counted", "briefs", {"site_id", "status", "created_at"},
                         k_brief_in, k_brief_out) +
           kept_triggers("articles_counted", "articles", {"site_id", "status", "quality_score"},
                         k_article_in, k_article_out);
}

// Run in one transaction with the mark, so a fill that stops half-way is made again whole.
constexpr std::string_view k_kept_counts_fill = R"sql(
DELETE FROM status_counts;
DELETE FROM brief_days;
INSERT INTO status_counts
    SELECT 'brief', site_id, status, COUNT(*), 0, 0 FROM briefs GROUP BY site_id, status;
INSERT INTO status_counts
    SELECT 'article', site_id, status, COUNT(*),
        CAST(TOTAL(CAST(round(quality_score * 1000000000) AS INTEGER)) AS INTEGER),
        COUNT(quality_score)
    FROM articles GROUP BY site_id, status;
INSERT INTO brief_days
    SELECT COALESCE(date(created_at), ''), site_id, status, COUNT(*) FROM briefs
    GROUP BY 1, site_id, status;
)sql";

// The scored articles written without any learned rule (no row in lesson_usage), with their
// site and score: the learned-rules baseline reads its newest 60 instead of walking every
// article and every usage row. A new article has no usage yet; a usage row takes its article
// out, and the last one deleted brings it back.
constexpr std::string_view k_rule_free_table = R"sql(
CREATE TABLE IF NOT EXISTS rule_free_scores (
    article_id INTEGER PRIMARY KEY,
    site_id INTEGER,
    quality_score REAL
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS rule_free_scores_site
    ON rule_free_scores(site_id, article_id, quality_score);
)sql";
// Goes by the old id, under which the row was kept. For an article that has no row here, as it has
// no score or used a rule, it deletes nothing.
constexpr std::string_view k_rule_free_article_out = R"sql(
    DELETE FROM rule_free_scores WHERE article_id=old.id;)sql";
// The SELECT has no FROM, so it gives one row when both conditions hold and none otherwise. On an
// update this runs after the step out has removed the article's row, so an article that loses its
// score simply stays out; the other way round, the row just written would be deleted again. The
// lesson_usage test keeps an article that used a rule out when its score changes.
constexpr std::string_view k_rule_free_article_in = R"sql(
    INSERT OR REPLACE INTO rule_free_scores
        SELECT new.id, new.site_id, new.quality_score WHERE new.quality_score IS NOT NULL
        AND NOT EXISTS (SELECT 1 FROM lesson_usage WHERE article_id=new.id);)sql";
// The first usage removes the article; further usages of the same article find nothing to delete.
constexpr std::string_view k_rule_free_usage_in = R"sql(
    DELETE FROM rule_free_scores WHERE article_id=new.article_id;)sql";
// The usage row is already gone when this runs, so NOT EXISTS looks at those that remain. If
// article 7 used lessons 2 and 5, deleting the row for lesson 2 changes nothing, and deleting the
// one for lesson 5 as well brings article 7 back with its present score. When the usages go
// because the article itself is deleted, the query finds no article and nothing comes back.
constexpr std::string_view k_rule_free_usage_out = R"sql(
    INSERT OR REPLACE INTO rule_free_scores
        SELECT id, site_id, quality_score FROM articles WHERE id=old.article_id
        AND quality_score IS NOT NULL
        AND NOT EXISTS (SELECT 1 FROM lesson_usage WHERE article_id=old.article_id);)sql";

// Two source tables feed this one summary, in opposite directions: a row coming into lesson_usage
// takes its article out, and one leaving may bring it back. Deleting a lesson works through the
// cascade on lesson_usage, so a scored article whose only lesson goes counts as rule-free again.
std::string make_rule_free_sql() {
    // lesson_usage is watched for article_id alone, since moving a usage to another lesson does
    // not change whether the article has one. When article_id changes, the step out looks again at
    // the article left behind and the step in removes the new one.
    return std::string(k_rule_free_table) +
           kept_triggers("articles_rule_free", "articles", {"id", "site_id", "quality_score"},
                         k_rule_free_article_in, k_rule_free_article_out) +
           kept_triggers("lesson_usage_rule_free", "lesson_usage", {"article_id"},
                         k_rule_free_usage_in, k_rule_free_usage_out);
}

constexpr std::string_view k_rule_free_fill = R"sql(
DELETE FROM rule_free_scores;
INSERT INTO rule_free_scores
    SELECT id, site_id, quality_score FROM articles WHERE quality_score IS NOT NULL
    AND id NOT IN (SELECT article_id FROM lesson_usage);
)sql";

// How many of an article's quality checks failed, for the articles with any: the articles view
// reads it beside each article instead of counting its checks. A check's row comes, goes, moves
// to another article or passes and fails again; a row at 0 goes.
constexpr std::string_view k_failed_check_table = R"sql(
CREATE TABLE IF NOT EXISTS failed_check_counts (
    article_id INTEGER PRIMARY KEY,
    n INTEGER NOT NULL
);
)sql";
// A passed check inserts nothing. The first failed one gives the article a row at 1 and a second
// meets the primary key and makes it 2.
constexpr std::string_view k_failed_check_in = R"sql(
    INSERT INTO failed_check_counts SELECT new.article_id, 1 WHERE new.passed=0
        ON CONFLICT DO UPDATE SET n=n+1;)sql";
// The test on old.passed keeps a check that had passed from lowering a count it never raised. With
// two failed checks, one that now passes brings n from 2 to 1; when the other follows, n reaches 0
// and the second statement removes the row. A reader must therefore take a missing row as no
// failed checks.
constexpr std::string_view k_failed_check_out = R"sql(
    UPDATE failed_check_counts SET n=n-1 WHERE article_id=old.article_id AND old.passed=0;
    DELETE FROM failed_check_counts WHERE article_id=old.article_id AND n<=0;)sql";

// A check rewritten with another score or other details but the same outcome fires nothing. From
// failed to passed, the step out lowers the count and the step in adds nothing; from passed to
// failed, only the step in has an effect. Deleting an article deletes its checks by cascade, and
// its row here goes with the last failed one.
std::string make_failed_check_sql() {
    return std::string(k_failed_check_table) +
           kept_triggers("quality_checks_failed", "quality_checks", {"article_id", "passed"},
                         k_failed_check_in, k_failed_check_out);
}

// GROUP BY gives a row only to an article with a failed check, the rule the triggers keep by
// deleting rows at 0. Without the DELETE, a row left over would make the insert fail on the
// primary key.
constexpr std::string_view k_failed_check_fill = R"sql(
DELETE FROM failed_check_counts;
INSERT INTO failed_check_counts
    SELECT article_id, COUNT(*) FROM quality_checks WHERE passed=0 GROUP BY article_id;
)sql";

// Each entry is a table, a column and its definition. SQLite adds a NOT NULL column to an existing
// table only with a default other than NULL, so the NOT NULL entries have one, which the rows
// already there then read. A new entry belongs at the end: files that have the earlier columns get
// it last, and in the middle it would give new files another order. Ids such as topic_id and
// cluster_id are plain integers here, so no foreign key clears them when the topic or cluster is
// deleted.
const std::vector<AddedColumn> k_added_columns = {
    {"briefs", "template_id", "INTEGER"},
    {"style_documents", "kind", "TEXT NOT NULL DEFAULT 'style'"},
    {"style_documents", "topic_id", "INTEGER"},
    {"style_documents", "block_type", "TEXT"},
    {"topics", "template_id", "INTEGER"},
    {"sites", "settings", "TEXT NOT NULL DEFAULT '{}'"},
    {"sites", "excluded_days", "TEXT NOT NULL DEFAULT '[]'"},
    {"sites", "total_posts_target", "INTEGER"},
    {"sites", "country", "TEXT NOT NULL DEFAULT 'nl'"},
    {"sites", "wordpress_url", "TEXT NOT NULL DEFAULT ''"},
    {"sites", "serper_api_key", "TEXT NOT NULL DEFAULT ''"},
    {"briefs", "topic_id", "INTEGER"},
    {"briefs", "experience_used", "TEXT"},
    {"briefs", "cluster_id", "INTEGER"},
    {"briefs", "brief_content", "TEXT NOT NULL DEFAULT '{}'"},
    {"briefs", "content_intent", "TEXT NOT NULL DEFAULT 'informational'"},
    {"briefs", "retry_count", "INTEGER NOT NULL DEFAULT 0"},
    {"briefs", "max_retries", "INTEGER NOT NULL DEFAULT 3"},
    {"briefs", "started_at", "TEXT"},
    {"briefs", "approved_at", "TEXT"},
    {"briefs", "published_at", "TEXT"},
    {"articles", "cluster_id", "INTEGER"},
    {"articles", "category_id", "INTEGER"},
    {"articles", "content_intent", "TEXT NOT NULL DEFAULT 'informational'"},
    {"articles", "quality_score", "REAL"},
    {"articles", "featured_image_alt", "TEXT NOT NULL DEFAULT ''"},
    {"articles", "wordpress_url", "TEXT NOT NULL DEFAULT ''"},
    // The owner's text of the last send that failed, until one succeeds.
    {"articles", "publish_note", "TEXT NOT NULL DEFAULT ''"},
};

} // namespace

std::span<const std::string_view> schema_batches() {
    return k_batches;
}

// An index whose columns change needs a new name and a DROP of the old one, as
// articles_cluster_type shows, because IF NOT EXISTS would keep the old form. SQLite uses an index
// with a WHERE only for queries that imply its condition, and can sort by
// COALESCE(scheduled_at,'9999') from an index only when the query writes the same expression. The
// '9999' puts briefs without a planned date after the dated ones.
std::string_view late_indexes() {
    return k_late_indexes;
}

// The triggers count only what changes once they exist; rows written before them need
// kept_counts_fill. The article triggers read quality_score, so that column must have been added
// first.
const std::string& kept_counts() {
    // Built at the first call and kept until the program ends, so the reference stays valid; C++
    // lets one of several simultaneous first calls build it while the others wait.
    static const std::string sql = make_kept_counts_sql();
    return sql;
}

// Each score is rounded before the sum, as in the triggers, so an article that leaves later takes
// away just what was counted for it here. TOTAL gives 0 for a group without scores, where SUM
// would give NULL, which score_billionths does not allow.
std::string_view kept_counts_fill() {
    return k_kept_counts_fill;
}

// Its triggers sit on both articles and lesson_usage, so both tables and the added quality_score
// must be there first.
const std::string& rule_free_scores() {
    static const std::string sql = make_rule_free_sql();
    return sql;
}

std::string_view rule_free_scores_fill() {
    return k_rule_free_fill;
}

const std::string& failed_check_counts() {
    static const std::string sql = make_failed_check_sql();
    return sql;
}

// Old checks need this fill: for an article never counted, the step out finds no row to lower, and
// a new failed check would start at 1 whatever had failed before.
std::string_view failed_check_counts_fill() {
    return k_failed_check_fill;
}

// Unlike the SQL constants, this vector is filled while the program starts, so initialisers of
// globals in other source files must not call this.
const std::vector<AddedColumn>& added_columns() {
    return k_added_columns;
}

} // namespace qv
