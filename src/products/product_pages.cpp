/*
 * Checks a product form and stores it as a pending brief, and reads the lists shown on the product
 * pages. Creation validates its texts first, then holds one database lock from the site check to
 * the keyword registration, and replans and notifies after that lock is gone. The list functions
 * take the lock themselves and return JSON rows. The brief content written here as JSON is read
 * back by the article list, which reduces it to a count of offers.
 */
#include "products/product_pages.h"

#include <algorithm>

#include "planning/agenda.h"
#include "platform/text.h"
#include "store/store.h"

namespace qv {

namespace {

// Measured in code points, so a letter stored in two bytes counts once. The error text in
// clean_text_list spells out the same number and has to change with it.
constexpr size_t k_max_entry_chars = 255;

// Whether a counting query finds at least one row.
Result<bool> counts_rows(Db::Locked& held, std::string_view sql,
                         const std::vector<SqlValue>& params) {
    QV_ASSIGN_OR_RETURN(auto count, query_int(held, sql, params));
    // An absent value counts as zero, so "no such row" comes back as false, while a failing query
    // stays an error.
    return count.value_or(0) > 0;
}

// The number of offers under `affiliate_links`: the members of every EAN entry that is an object.
int64_t tracked_links(const Json& content) {
    // Content that is missing or of another shape counts as 0, so one odd brief does not fail the
    // whole article list.
    if (!content.is_object()) return 0;
    auto links = content.find("affiliate_links");
    if (links == content.end() || !links->is_object()) return 0;
    // Two networks under one EAN and one under another give 3. An EAN entry that is null or an
    // array adds nothing, and an offer counts whether or not it has a price.
    int64_t count = 0;
    for (const Json& offers : *links)
        if (offers.is_object()) count += static_cast<int64_t>(offers.size());
    return count;
}

} // namespace

Result<std::vector<std::string>> clean_text_list(const std::vector<std::string>& entries,
                                                 size_t max_count, std::string_view label) {
    std::vector<std::string> kept;
    for (const std::string& entry : entries) {
        std::string text = trim(entry);
        if (text.empty()) continue;
        // Checked before repeats are dropped, and one long entry fails the whole list instead of
        // being cut.
        if (code_point_count(text) > k_max_entry_chars)
            return Error(std::string(label) + " must be at most 255 characters");
        // The comparison is exact after trimming: " Lamp" and "Lamp" merge, while "lamp" and
        // "Lamp" both stay.
        if (std::find(kept.begin(), kept.end(), text) == kept.end())
            kept.push_back(std::move(text));
    }
    // The limit applies to the cleaned list: 16 names with one repeat among them pass a limit of
    // 15.
    if (kept.size() > max_count)
        return Error("At most " + std::to_string(max_count) + " " + std::string(label));
    return kept;
}

Result<int64_t> product_page_create(App& app, Db& db, const ProductPageInput& input) {
    const std::string title = trim(input.title);
    const std::string keyword = trim(input.focus_keyword);
    if (title.empty() || code_point_count(title) > 500)
        return Error("Title is required (max 500 characters)");
    if (keyword.empty() || code_point_count(keyword) > 255)
        return Error("Focus keyword is required (max 255 characters)");
    QV_ASSIGN_OR_RETURN(auto secondary,
                        clean_text_list(input.secondary_keywords, 20, "secondary keywords"));
    QV_ASSIGN_OR_RETURN(auto names, clean_text_list(input.product_names, 15, "product names"));
    // A list of blanks passes clean_text_list as an empty list, so it has to be refused here.
    if (names.empty()) return Error("Add at least one product name");

    int64_t brief_id = 0;
    {
        // The same lock spans the checks, the insert and the reading of the new id, so no other
        // user of the lock can insert in between and change the id that is read.
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(bool site, counts_rows(held, "SELECT COUNT(*) FROM sites WHERE id=?1",
                                                   {input.site_id}));
        if (!site) return Error("Site not found");
        if (input.category_id) {
            QV_ASSIGN_OR_RETURN(
                bool in_site,
                counts_rows(held, "SELECT COUNT(*) FROM categories WHERE id=?1 AND site_id=?2",
                            {*input.category_id, input.site_id}));
            if (!in_site) return Error("Category not found for this site");
        }
        // product_comparison_block falls back on these product_names while the brief has no
        // products of its own, so the member name must match there.
        const Json content = {
            {"blog_category_id", input.category_id ? Json(*input.category_id) : Json(nullptr)},
            {"product_names", names}};
        QV_TRY(execute(
            held,
            "INSERT INTO briefs (site_id, topic_id, cluster_id, title, article_type, "
            "focus_keyword, secondary_keywords, brief_content, content_intent, status) "
            "VALUES (?1,NULL,NULL,?2,'product',?3,?4,?5,'commercial','pending')",
            {input.site_id, title, keyword, json_dump(Json(secondary)), json_dump(content)}));
        // Has to come before the keyword insert below, because a row added there would change what
        // last_insert_rowid() returns.
        QV_ASSIGN_OR_RETURN(auto id, query_int(held, "SELECT last_insert_rowid()"));
        brief_id = id.value_or(0);
        // A keyword already registered for the site keeps its first brief.
        (void)execute(held,
                      "INSERT OR IGNORE INTO keyword_registry (site_id, keyword, type, brief_id, "
                      "topic_id) VALUES (?1,?2,'focus',?3,NULL)",
                      {input.site_id, to_lower(keyword), brief_id});
    }
    // Takes the Db and not the held lock, which is why the block above ends first.
    replan_site_schedule(db, input.site_id);
    emit_data_changed(app);
    return brief_id;
}

Result<std::vector<Json>> product_briefs_list(Db& db, std::optional<SiteId> site_id) {
    auto held = db.lock();
    // An unset site_id binds as NULL and switches the site filter off, which lists the briefs of
    // all sites.
    return query_json_rows(
        held,
        "SELECT b.id, b.title, b.focus_keyword, b.status, b.error, b.scheduled_at, "
        "s.name AS site_name FROM briefs b JOIN sites s ON s.id=b.site_id "
        "WHERE b.article_type='product' AND b.article_id IS NULL AND (?1 IS NULL OR b.site_id=?1) "
        "ORDER BY b.id DESC LIMIT 100",
        {site_id});
}

Result<std::vector<Json>> product_articles_list(Db& db, std::optional<SiteId> site_id) {
    std::vector<Json> rows;
    {
        auto held = db.lock();
        // The brief named by the article's brief_id comes first; if that yields no content, the
        // oldest brief pointing at the article is used. The LEFT JOIN keeps articles whose prices
        // were never checked, with a null last_checked.
        QV_ASSIGN_OR_RETURN(
            rows,
            query_json_rows(
                held,
                "SELECT a.id, a.title, a.status, a.site_id, a.wordpress_post_id, a.wordpress_url, "
                "s.name AS site_name, pc.checked_at AS last_checked, "
                "(SELECT COUNT(*) FROM prices_history h WHERE h.article_id=a.id) AS history_count, "
                "COALESCE((SELECT brief_content FROM briefs b WHERE b.id=a.brief_id), "
                "(SELECT brief_content FROM briefs b WHERE b.article_id=a.id ORDER BY b.id "
                "LIMIT 1)) AS brief_content "
                "FROM articles a JOIN sites s ON s.id=a.site_id "
                "LEFT JOIN prices_checked pc ON pc.article_id=a.id "
                "WHERE a.article_type='product' AND (?1 IS NULL OR a.site_id=?1) "
                "ORDER BY a.id DESC",
                {site_id}));
    }
    // Parsing needs no database, so it runs after the lock is released. The raw brief content is
    // dropped from the row once its offers are counted.
    for (Json& row : rows) {
        row["tracked_links"] = tracked_links(parse_json_member(row, "brief_content"));
        row.erase("brief_content");
    }
    return rows;
}

Result<std::vector<Json>> product_price_history(Db& db, ArticleId article_id) {
    // The id in the sort order settles prices recorded at the same moment, the later row first.
    auto held = db.lock();
    return query_json_rows(held,
                           "SELECT id, ean, provider, price, currency, fetched_at FROM "
                           "prices_history WHERE article_id=?1 ORDER BY fetched_at DESC, id DESC",
                           {article_id});
}

} // namespace qv
