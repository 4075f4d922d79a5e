/*
 * Saves, deletes, lists and bulk-imports the categories of sites, deriving each slug from the
 * trimmed name and leaving it to the database's uniqueness rule to detect a duplicate. A single
 * save turns such a clash into an error for the user, while an import counts it as skipped. The
 * import makes two passes under one lock: it first resolves the rows to sites in memory, then
 * writes them in one transaction.
 */
#include "planning/categories.h"

#include "platform/ascii.h"
#include "platform/slug.h"
#include "platform/text.h"
#include "store/store.h"

namespace qv {

namespace {

constexpr std::string_view k_name_taken = "A category with that name exists";

// The first site whose name or domain is `site_name`, ASCII case ignored. An empty name names
// no site, even though a site may have an empty domain.
std::optional<int64_t> site_named(const std::vector<Json>& sites, std::string_view site_name) {
    if (site_name.empty()) return std::nullopt;
    // Name and domain are tested together site by site, so an earlier site's domain wins over a
    // later site's name.
    for (const Json& site : sites)
        if (equals_ignoring_ascii_case(json_str_member(site, "name"), site_name) ||
            equals_ignoring_ascii_case(json_str_member(site, "domain"), site_name))
            return json_int64(json_member(site, "id"));
    return std::nullopt;
}

struct ResolvedRow {
    int64_t site_id = 0;
    std::string name; // trimmed; empty means the row is skipped
    std::string slug;
    std::string description;
};

} // namespace

Result<int64_t> save_category(Db& db, const Json& category) {
    const std::string name = trim(json_str_member(category, "name"));
    if (name.empty()) return Error("Name is required");
    const std::string slug = slugify(name);
    const std::string description = json_str_member(category, "description");
    const std::optional<int64_t> id = json_int64(json_member(category, "id"));

    auto held = db.lock();
    // An integer `id` selects the update, which does not write `site_id`: an existing category
    // stays on its site even if the object names another. The slug is rewritten along with the
    // name, so a rename can clash just as an insert can.
    Result<int64_t> written =
        id ? execute(held, "UPDATE categories SET name=?1, slug=?2, description=?3 WHERE id=?4",
                     {name, slug, description, *id})
           : execute(held,
                     "INSERT INTO categories (site_id, name, slug, description) VALUES "
                     "(?1,?2,?3,?4)",
                     {json_int64(json_member(category, "site_id")), name, slug, description});
    if (!written.ok()) {
        // A broken UNIQUE constraint is the only failure that means the slug is taken.
        if (written.error_kind() == ErrorKind::Invalid) return Error(std::string(k_name_taken));
        return std::move(written).take_error();
    }
    if (id) return *id;
    // SQLite reports the connection's latest insert, so this is read while the lock is still held;
    // another insert in between would change the answer.
    QV_ASSIGN_OR_RETURN(auto new_id, query_int(held, "SELECT last_insert_rowid()"));
    return new_id.value_or(0);
}

Result<void> delete_category(Db& db, int64_t id) {
    auto held = db.lock();
    // An id without a row deletes nothing and still succeeds.
    QV_TRY(execute(held, "DELETE FROM categories WHERE id=?1", {id}));
    return Ok();
}

Result<std::vector<Json>> list_categories(Db& db, std::optional<SiteId> site_id) {
    auto held = db.read();
    // The count is a subquery, so a category without topics is still listed, with 0.
    return query_json_rows(held,
                           "SELECT c.*, s.name AS site_name, (SELECT COUNT(*) FROM topics t WHERE "
                           "t.category_id=c.id) AS topic_count FROM categories c JOIN sites s ON "
                           "s.id=c.site_id WHERE (?1 IS NULL OR c.site_id=?1) ORDER BY s.name, "
                           "c.name",
                           {site_id});
}

Result<std::string> import_categories(Db& db, const std::vector<Json>& rows) {
    auto held = db.lock();
    QV_ASSIGN_OR_RETURN(auto sites, query_json_rows(held, "SELECT id, name, domain FROM sites"));

    std::vector<ResolvedRow> resolved;
    resolved.reserve(rows.size());
    for (const Json& row : rows) {
        const std::string site_name = json_str_member(row, "site_name");
        const std::optional<int64_t> site_id = site_named(sites, site_name);
        // The site is checked before the name, so a row with a blank name and an unknown site ends
        // the import instead of being skipped.
        if (!site_id) return Error("Unknown site: " + site_name);
        ResolvedRow r;
        r.site_id = *site_id;
        r.name = trim(json_str_member(row, "name"));
        if (!r.name.empty()) {
            r.slug = slugify(r.name);
            r.description = json_str_member(row, "description");
        }
        resolved.push_back(std::move(r));
    }

    uint64_t imported = 0, skipped = 0;
    QV_TRY(in_transaction(held, [&](Db::Locked& tx) -> Result<void> {
        for (const ResolvedRow& r : resolved) {
            if (r.name.empty()) {
                ++skipped;
                continue;
            }
            // A slug the site already has (also from an earlier row) is ignored, not an error.
            QV_ASSIGN_OR_RETURN(int64_t inserted,
                                execute(tx,
                                        "INSERT OR IGNORE INTO categories (site_id, name, slug, "
                                        "description) VALUES (?1,?2,?3,?4)",
                                        {r.site_id, r.name, r.slug, r.description}));
            // An ignored insert changes no row. On a site that lacks the slug, rows named "News",
            // "News " and "" give "1 imported, 2 skipped": the second trims to the same name and
            // slug as the first, and the third is blank.
            if (inserted > 0)
                ++imported;
            else
                ++skipped;
        }
        return Ok();
    }));
    return std::to_string(imported) + " imported, " + std::to_string(skipped) + " skipped";
}

} // namespace qv
