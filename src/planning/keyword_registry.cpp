/*
 * Keeps each site's list of taken keywords and rewrites stored briefs and articles when keywords
 * or years change. Registration, lookup and the settings helper work under a lock the caller
 * already holds; set_brief_secondary_keywords and the two commands take the lock themselves.
 * optimize_keywords reads its rows under the lock and starts the task after letting go.
 * fix_outdated_years compares the rewritten fields with the stored ones and writes just the rows
 * that differ, and article HTML first passes through a byte mask that shields web addresses from
 * the year replacement.
 */
#include "planning/keyword_registry.h"

#include <cstddef>

#include "planning/keyword_text.h"
#include "platform/ascii.h"
#include "platform/text.h"
#include "store/store.h"

namespace qv {

namespace {

// The string members of a JSON list text, or none when the text is no list of texts.
std::optional<std::vector<std::string>> text_list(std::string_view text) {
    auto parsed = parse_json(text);
    if (!parsed.ok() || !parsed->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const Json& item : *parsed) {
        // One member that is no string rejects the whole list: ["a",1] gives no value, while []
        // gives an empty list.
        if (!item.is_string()) return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::string compact_list(const std::vector<std::string>& items) {
    return json_dump(Json(items));
}

// Every "2024", then every "2025", becomes the year, also inside longer numbers.
std::string bring_years_forward(std::string text, std::string_view year) {
    // With the year "2026", "2024-2025" ends as "2026-2026" and "12024" as "12026". When the year
    // is 2025 the second call replaces the text with itself.
    text = replace_all(std::move(text), "2024", year);
    text = replace_all(std::move(text), "2025", year);
    return text;
}

bool is_html_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool holds_web_address(std::string_view attribute) {
    return equals_ignoring_ascii_case(attribute, "src") ||
           equals_ignoring_ascii_case(attribute, "href") ||
           equals_ignoring_ascii_case(attribute, "srcset");
}

// Marks the bytes of `html` that a year rewrite must not touch: the values of the attributes
// that hold web addresses, and every data: URI (an embedded picture's Base64 holds "2024" by
// chance often enough, and a link to /2024/ must keep pointing where it did).
std::vector<bool> web_address_bytes(std::string_view html) {
    const size_t n = html.size();
    std::vector<bool> kept(n, false);
    auto keep = [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end && k < n; ++k) kept[k] = true;
    };
    auto skip_space = [&](size_t j) {
        while (j < n && is_html_space(html[j])) ++j;
        return j;
    };
    for (size_t i = 0; i < n;) {
        // Just a letter after '<' opens a tag, so closing tags, comment marks and a loose "a < b"
        // are stepped over byte by byte.
        const bool tag = html[i] == '<' && i + 1 < n &&
                         ((html[i + 1] >= 'a' && html[i + 1] <= 'z') ||
                          (html[i + 1] >= 'A' && html[i + 1] <= 'Z'));
        if (!tag) {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < n && !is_html_space(html[j]) && html[j] != '>' && html[j] != '/') ++j;
        // Walks the attributes from after the tag name to '>' or the end of the text. In <a
        // href="/2024/"> the value runs from byte 9 up to 15, so the six bytes of /2024/ are kept
        // and the walk ends at the '>' at 16.
        for (;;) {
            while (j < n && (is_html_space(html[j]) || html[j] == '/')) ++j;
            if (j >= n || html[j] == '>') break;
            const size_t name_begin = j;
            while (j < n && !is_html_space(html[j]) && html[j] != '=' && html[j] != '>' &&
                   html[j] != '/')
                ++j;
            const std::string_view name = html.substr(name_begin, j - name_begin);
            j = skip_space(j);
            // An attribute without a value, such as disabled, ends here; j already stands on the
            // next thing to read.
            if (j >= n || html[j] != '=') continue;
            j = skip_space(j + 1);
            size_t value_begin = j, value_end = j;
            if (j < n && (html[j] == '"' || html[j] == '\'')) {
                value_begin = j + 1;
                // A quoted value ends at the same quote character that opened it, so the other
                // kind may occur inside. With no closing quote the value takes the rest of the
                // text, and j goes to n rather than past it.
                const size_t close = html.find(html[j], value_begin);
                value_end = close == std::string_view::npos ? n : close;
                j = value_end == n ? n : value_end + 1;
            } else {
                while (j < n && !is_html_space(html[j]) && html[j] != '>') ++j;
                value_end = j;
            }
            if (holds_web_address(name)) keep(value_begin, value_end);
        }
        // j lies at least two bytes past i, as the tag's first letter was consumed, so the outer
        // loop moves on; a '>' left here is passed over as ordinary text.
        i = j;
    }
    // ASCII letters compared without case. Every byte of a multi-byte UTF-8 character lies
    // outside ASCII, so a match can only begin and end at character boundaries of the text
    // itself: no lower-cased copy whose byte offsets could drift from the original ("İ" grows
    // when lower-cased) is ever made.
    for (size_t at = 0; at + 5 <= n; ++at) {
        if (!equals_ignoring_ascii_case(html.substr(at, 5), "data:")) continue;
        // A letter or digit before it means that "data:" is the tail of a longer word, as in
        // "metadata:2024", where the year still moves.
        if (at > 0 && is_ascii_alphanumeric(html[at - 1])) continue;
        size_t end = at + 5;
        // The URI runs to white space, a quote or a bracket. In prose, "data: 2024" thus keeps
        // just the five bytes of "data:" and its year moves, while
        // url(data:image/png;base64,A2024) is kept up to the ')'.
        while (end < n && !is_html_space(html[end]) &&
               std::string_view("\"'()<>").find(html[end]) == std::string_view::npos)
            ++end;
        keep(at, end);
        at = end;
    }
    return kept;
}

// bring_years_forward on the stretches of article HTML outside web addresses.
std::string bring_html_years_forward(std::string_view html, std::string_view year) {
    const std::vector<bool> kept = web_address_bytes(html);
    std::string out;
    out.reserve(html.size());
    for (size_t begin = 0; begin < html.size();) {
        // Cuts the text into runs of equal flags, each at least one byte long. For a link to
        // /2024/ with the text "Tips 2024" and the year 2026, the address is copied as it is and
        // the runs around it are rewritten, so the text reads "Tips 2026".
        size_t end = begin;
        while (end < html.size() && kept[end] == kept[begin]) ++end;
        const std::string_view piece = html.substr(begin, end - begin);
        if (kept[begin])
            out += piece;
        else
            out += bring_years_forward(std::string(piece), year);
        begin = end;
    }
    return out;
}

} // namespace

void register_keyword(Db::Locked& db, SiteId site_id, std::string_view keyword,
                      std::string_view type, BriefId brief_id, std::optional<int64_t> topic_id) {
    const std::string key = to_lower(trim(keyword));
    if (key.empty()) return;
    (void)execute(db,
                  "INSERT OR IGNORE INTO keyword_registry (site_id, keyword, type, brief_id, "
                  "topic_id) VALUES (?1,?2,?3,?4,?5)",
                  {site_id, key, type, brief_id, topic_id});
}

SiteKeywords site_keyword_registry(Db::Locked& db, SiteId site_id) {
    SiteKeywords out;
    auto rows = query_json_rows(db, "SELECT keyword, type FROM keyword_registry WHERE site_id=?1",
                                {site_id});
    if (!rows.ok()) return out;
    for (const Json& row : *rows) {
        const std::string type = json_str_member(row, "type");
        if (type == "focus")
            out.focus.push_back(json_str_member(row, "keyword"));
        else if (type == "secondary")
            out.secondary.push_back(json_str_member(row, "keyword"));
    }
    return out;
}

void set_brief_secondary_keywords(Db& db, SiteId site_id, BriefId brief_id,
                                  const std::vector<std::string>& keywords,
                                  std::optional<int64_t> topic_id) {
    // One lock spans the update and the registrations, so no other holder runs between them;
    // register_keyword works under this lock instead of taking its own. The json(?1) in the
    // statement puts the list into brief_content as a JSON array; without it SQLite would store a
    // quoted string.
    auto held = db.lock();
    (void)execute(held,
                  "UPDATE briefs SET secondary_keywords=?1, "
                  "brief_content=json_set(brief_content,'$.secondary_keywords',json(?1)) WHERE "
                  "id=?2",
                  {compact_list(keywords), brief_id});
    // Keywords that fell off the list keep their registry rows, as nothing is deleted here.
    for (const std::string& keyword : keywords)
        register_keyword(held, site_id, keyword, "secondary", brief_id, topic_id);
}

void update_site_settings_key(Db::Locked& db, SiteId site_id, std::string_view key,
                              const std::optional<Json>& value) {
    Json settings = Json::object();
    auto rows = query_json_rows(db, "SELECT settings FROM sites WHERE id=?1", {site_id});
    if (rows.ok() && !rows->empty()) {
        const std::string text = json_optional_str(rows->front(), "settings").value_or("{}");
        auto parsed = parse_json(text);
        if (parsed.ok() && parsed->is_object()) settings = std::move(*parsed);
    }
    // No value and a JSON null differ: the first removes the key, the second keeps the key with
    // null in it.
    if (value)
        settings[std::string(key)] = *value;
    else
        settings.erase(std::string(key));
    (void)execute(db, "UPDATE sites SET settings=?1 WHERE id=?2", {json_dump(settings), site_id});
}

Result<uint64_t> optimize_keywords(App& app, std::shared_ptr<Db> db, std::optional<SiteId> site_id,
                                   std::optional<int64_t> topic_id, KeywordChoice choice) {
    std::vector<Json> briefs;
    {
        auto held = db->lock();
        // An id that is not given is bound as NULL and switches its filter off: with just a site
        // given, briefs of all its topics match.
        QV_ASSIGN_OR_RETURN(
            briefs,
            query_json_rows(held,
                            "SELECT b.id, b.site_id, b.focus_keyword, b.secondary_keywords, "
                            "s.language, s.country, s.serper_api_key FROM briefs b JOIN sites s "
                            "ON s.id=b.site_id WHERE b.status='pending' AND b.focus_keyword != '' "
                            "AND (?1 IS NULL OR b.site_id=?1) AND (?2 IS NULL OR b.topic_id=?2) "
                            "ORDER BY b.id",
                            {site_id, topic_id}));
        // The site's own search-results key is sealed in the file; the task needs it plain.
        for (Json& row : briefs)
            if (auto key = json_optional_str(row, "serper_api_key"))
                row["serper_api_key"] = held.secrets().open(*key).value_or("");
    }
    if (briefs.empty()) return Error("No pending briefs to optimise");
    // The starter is obtained before the rows are handed over, so its error returns with nothing
    // started.
    QV_ASSIGN_OR_RETURN(KeywordAssignmentStart start, keyword_assignment_task(app, db));
    // Counted now, because the rows are moved away in the next call.
    const uint64_t count = briefs.size();
    start(std::move(briefs), choice);
    return count;
}

Result<OutdatedYearCounts> fix_outdated_years(App& app, Db& db, SiteId site_id) {
    OutdatedYearCounts counts;
    {
        auto held = db.lock();
        const int32_t year = utc_year(held.clock().utc_now());
        const std::string year_text = std::to_string(year);
        QV_ASSIGN_OR_RETURN(auto briefs,
                            query_json_rows(held,
                                            "SELECT id, title, focus_keyword, secondary_keywords, "
                                            "content_intent FROM briefs WHERE site_id=?1 AND "
                                            "status='pending'",
                                            {site_id}));
        for (const Json& brief : briefs) {
            // A brief with no intent is treated as informational, not as a comparison, whose
            // recent years would be moved forward instead of taken out.
            const std::string intent =
                json_optional_str(brief, "content_intent").value_or("informational");
            const std::string title = json_str_member(brief, "title");
            const std::string keyword = json_str_member(brief, "focus_keyword");
            const std::string stored_list =
                json_optional_str(brief, "secondary_keywords").value_or("[]");
            std::vector<std::string> secondary =
                text_list(stored_list).value_or(std::vector<std::string>{});
            for (std::string& k : secondary) k = strip_keyword_years(k, intent, year);
            const std::string new_title = strip_keyword_years(title, intent, year);
            const std::string new_keyword = strip_keyword_years(keyword, intent, year);
            const std::string new_list = compact_list(secondary);
            // The lists are compared as stored text, so one whose spacing differs from json_dump's
            // is rewritten and counted even when no keyword changed.
            if (new_title == title && new_keyword == keyword && new_list == stored_list) continue;
            (void)execute(
                held,
                "UPDATE briefs SET title=?1, focus_keyword=?2, secondary_keywords=?3, "
                "brief_content=json_set(brief_content,'$.title',?1,'$.focus_keyword',?"
                "2,'$.secondary_keywords',json(?3)) WHERE id=?4",
                {new_title, new_keyword, new_list, json_member(brief, "id").get<int64_t>()});
            ++counts.briefs;
        }
        QV_ASSIGN_OR_RETURN(auto articles,
                            query_json_rows(held,
                                            "SELECT id, title, meta_title, meta_description, "
                                            "content FROM articles WHERE site_id=?1",
                                            {site_id}));
        for (const Json& article : articles) {
            const std::string title = json_str_member(article, "title");
            const std::string meta_title = json_str_member(article, "meta_title");
            const std::string meta_description = json_str_member(article, "meta_description");
            const std::string content = json_str_member(article, "content");
            const std::string new_title = bring_years_forward(title, year_text);
            const std::string new_meta_title = bring_years_forward(meta_title, year_text);
            const std::string new_meta_description =
                bring_years_forward(meta_description, year_text);
            // Content alone goes through the address mask; in the other three fields a year moves
            // wherever it stands.
            const std::string new_content = bring_html_years_forward(content, year_text);
            if (new_title == title && new_meta_title == meta_title &&
                new_meta_description == meta_description && new_content == content)
                continue;
            (void)execute(held,
                          "UPDATE articles SET title=?1, meta_title=?2, meta_description=?3, "
                          "content=?4 WHERE id=?5",
                          {new_title, new_meta_title, new_meta_description, new_content,
                           json_member(article, "id").get<int64_t>()});
            ++counts.articles;
        }
    }
    // Sent after the block above has released the lock, also when both counts are zero; a failed
    // read returns earlier, without it.
    emit_data_changed(app);
    return counts;
}

} // namespace qv
