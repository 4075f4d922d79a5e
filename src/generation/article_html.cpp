/*
 * Applies pattern rules to article HTML and keeps the database values that depend on them. Model
 * output loses its document wrapper, then passes the HTML cleaner; fields meant as plain text lose
 * their tags after the same cleaner. The link rules share one helper that copies the text between
 * matches and replaces only the matches. FAQ pairs are read from itemprop markup, and a backfill
 * stores them for rows without a list, moving a mark in `start_marks` so that later starts skip
 * finished rows. The slug search relies on its caller's lock to keep its answer true.
 */
#include "generation/article_html.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include <sqlite3.h>

#include "platform/ascii.h"
#include "platform/html_clean.h"
#include "platform/json.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "platform/utf8.h"
#include "records/html_text.h"
#include "store/store.h"

namespace qv {

namespace {

// Each match of `pattern` in `text` replaced by what `rewrite` makes of it.
template <typename Rewrite>
std::string rewrite_matches(const Regex& pattern, std::string_view text, Rewrite rewrite) {
    // Match offsets are into the text as matched, which for ill-formed UTF-8 is a cleaned copy.
    std::string cleaned;
    if (!is_valid_utf8(text)) {
        // `cleaned` is declared outside this block because `text` views it until the function
        // returns.
        cleaned = valid_utf8(text);
        text = cleaned;
    }
    std::string out;
    size_t last = 0;
    for (const Match& m : pattern.find_all(text)) {
        out.append(text.substr(last, m.begin() - last));
        out += rewrite(m);
        last = m.end();
    }
    out.append(text.substr(last));
    return out;
}

// Takes one opening tag and rebuilds its rel attribute. A tag without a quoted href, or whose
// target is not outbound, comes back unchanged. Otherwise the old attribute is cut out and a new
// one is put at the end of the tag: rel="nofollow author" with Nofollow::Omit becomes rel="author
// noopener".
std::string rel_tag(const std::string& tag, const std::string& host, Nofollow nofollow) {
    static const Regex href = Regex::built_in(R"re((?is)\bhref\s*=\s*["']([^"']+)["'])re");
    static const Regex rel = Regex::built_in(R"re((?is)\s+rel\s*=\s*("[^"]*"|'[^']*'))re");
    static const Regex blanks = Regex::built_in(R"(\s+)");

    auto link = href.find(tag);
    if (!link) return tag;
    const std::string& target = link->group(1)->text;
    if (!is_outbound_target(target, host)) return tag;

    std::vector<std::string> tokens;
    std::string rest = tag;
    if (auto existing = rel.find(tag)) {
        std::string value = existing->group(1)->text;
        size_t begin = value.find_first_not_of("\"'");
        size_t end = value.find_last_not_of("\"'");
        value = begin == std::string::npos ? "" : value.substr(begin, end - begin + 1);
        // Both tokens managed here are dropped and added again below, which prevents duplicates
        // and lets Nofollow::Omit take away a "nofollow" that the tag already had.
        for (std::string& token : blanks.split(to_lower(value)))
            if (!token.empty() && token != "nofollow" && token != "noopener")
                tokens.push_back(std::move(token));
        rest = tag.substr(0, existing->begin()) + tag.substr(existing->end());
    }
    tokens.push_back("noopener");
    if (nofollow == Nofollow::Add) tokens.push_back("nofollow");
    std::string attribute = " rel=\"";
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (i > 0) attribute += ' ';
        attribute += tokens[i];
    }
    attribute += '"';

    // The attribute goes before the closing bracket, and before the slash of a self-closing tag,
    // so that the slash stays next to the bracket.
    size_t point = rest.rfind('>');
    if (point == std::string::npos) point = rest.size();
    if (point > 0 && rest[point - 1] == '/') --point;
    return rest.substr(0, point) + attribute + rest.substr(point);
}

} // namespace

std::string own_host(std::string_view domain) {
    std::string host = without_leading_repeats(domain, "https://");
    host = without_leading_repeats(host, "http://");
    host = without_leading_repeats(host, "www.");
    return without_trailing_slashes(host);
}

bool is_outbound_target(std::string_view target, std::string_view host) {
    return target.starts_with("http") && (host.empty() || target.find(host) == std::string::npos);
}

// The lazy inner group stops at the first closing tag, so two links in a row are two matches.
// Callers rely on the group numbers.
const Regex& link_element_pattern() {
    static const Regex link =
        Regex::built_in(R"re((?is)<a\s[^>]*?href\s*=\s*["']([^"']+)["'][^>]*>(.*?)</a>)re");
    return link;
}

std::string clean_returned_html(std::string_view html) {
    static const Regex doctype = Regex::built_in("(?is)<!doctype[^>]*>");
    static const Regex head = Regex::built_in("(?is)<head>.*?</head>");
    static const Regex wrapper = Regex::built_in("(?is)</?(html|body)[^>]*>");
    static const Regex meta = Regex::built_in("(?is)<meta[^>]*>");
    std::string text = doctype.replace_all(html, "");
    // The head goes with its contents, since its title would otherwise be left as loose text in
    // the article. For html and body only the tags go and what they enclose stays.
    text = head.replace_all(text, "");
    text = wrapper.replace_all(text, "");
    text = meta.replace_all(text, "");
    return trim(text);
}

std::string clean_model_article(std::string_view html) {
    return trim(clean_article_html(clean_returned_html(html)));
}

std::string model_plain_text(std::string_view text) {
    return strip_tags(clean_article_html(text));
}

// Recurses through arrays and objects. The "answer" test is made at the object because only there
// is the key known; an answer string handed to the recursion would lose its links. Numbers,
// booleans and null come back as they are.
Json clean_model_faq_items(const Json& items) {
    if (items.is_string()) return model_plain_text(items.get<std::string>());
    if (items.is_array()) {
        Json out = Json::array();
        for (const Json& item : items) out.push_back(clean_model_faq_items(item));
        return out;
    }
    if (!items.is_object()) return items;
    Json out = Json::object();
    for (const auto& [key, value] : items.items())
        out[key] = key == "answer" && value.is_string()
                       ? Json(clean_article_html(value.get<std::string>()))
                       : clean_model_faq_items(value);
    return out;
}

// Finds all questions first, then searches for an answer between the end of each question and the
// start of the next. A question without an answer is therefore skipped and cannot borrow its
// neighbour's.
std::vector<FaqItem> extract_faq_items(std::string_view html) {
    static const Regex question = Regex::built_in(
        R"re((?is)<(h[2-4]|p|div|summary)[^>]*itemprop\s*=\s*["']name["'][^>]*>(.*?)</(?:h[2-4]|p|div|summary)>)re");
    static const Regex answer =
        Regex::built_in(R"re((?is)itemprop\s*=\s*["']text["'][^>]*>(.*?)</(?:p|div)>)re");

    // Offsets below are into this copy, which the patterns match as it is.
    std::string text = valid_utf8(html);
    size_t start = text.find("faq-section");
    if (start == std::string::npos) start = text.find("FAQPage");
    if (start == std::string::npos) start = 0;
    const std::string_view scope = std::string_view(text).substr(start);

    std::vector<Match> questions = question.find_all(scope);
    std::vector<FaqItem> items;
    for (size_t i = 0; i < questions.size(); ++i) {
        size_t region_end = i + 1 < questions.size() ? questions[i + 1].begin() : scope.size();
        std::string_view region = scope.substr(questions[i].end(), region_end - questions[i].end());
        auto found = answer.find(region);
        if (!found) continue;
        std::string asked = strip_tags(questions[i].group(2)->text);
        if (asked.empty()) continue;
        std::string answered = trim(found->group(1)->text);
        // An answer made of tags alone counts as missing, though a kept answer is stored with its
        // tags.
        if (strip_tags(answered).empty()) continue;
        items.push_back({std::move(asked), std::move(answered)});
    }
    return items;
}

// No items give "[]", which the backfill's query treats as an empty list.
std::string faq_items_text(const std::vector<FaqItem>& items) {
    Json list = Json::array();
    for (const FaqItem& item : items)
        list.push_back(Json{{"question", item.question}, {"answer", item.answer}});
    return json_dump(list);
}

namespace {

constexpr std::string_view k_faq_backfill_mark = "faq_backfill_through";

// The largest article id that the backfill has looked at; 0 when it never ran (or the mark
// cannot be read, which makes it look at every row as before).
int64_t faq_backfill_mark(sqlite3* conn) {
    auto read = Statement::prepare(conn, "SELECT value FROM start_marks WHERE name=?1");
    if (!read.ok() || !read->bind_all({k_faq_backfill_mark}).ok()) return 0;
    auto row = read->step();
    if (!row.ok() || !*row || read->column_type(0) != SQLITE_INTEGER) return 0;
    return read->column_int(0);
}

// None means that the read failed and the backfill must stop; an empty table, where MAX gives
// NULL, is 0.
std::optional<int64_t> largest_article_id(sqlite3* conn) {
    auto read = Statement::prepare(conn, "SELECT MAX(id) FROM articles");
    if (!read.ok()) return std::nullopt;
    auto row = read->step();
    if (!row.ok() || !*row) return std::nullopt;
    return read->column_type(0) == SQLITE_INTEGER ? read->column_int(0) : 0;
}

} // namespace

void backfill_faq_items(sqlite3* conn) {
    // Rows written before the lists were kept get theirs at the first start; later starts look
    // only at the rows added since (ids only grow), instead of reading every body again. A row
    // whose update failed keeps the mark below it, so the next start tries it again.
    const int64_t done_through = faq_backfill_mark(conn);
    // Read before the rows are selected, so that the mark cannot pass an article the query had no
    // chance to return.
    const std::optional<int64_t> last_id = largest_article_id(conn);
    if (!last_id) return;
    auto select = Statement::prepare(
        conn, "SELECT id, content FROM articles WHERE id > ?1 AND (faq_items IS NULL OR "
              "faq_items IN ('', '[]')) AND content LIKE '%itemprop=%'");
    if (!select.ok() || !select->bind_all({done_through}).ok()) return;
    // The rows are gathered before the first update, so the query is not still walking the table
    // while its rows change. A read error on the way returns without moving the mark.
    std::vector<std::pair<std::optional<int64_t>, std::string>> rows;
    for (;;) {
        auto row = select->step();
        if (!row.ok()) return;
        if (!*row) break;
        std::optional<int64_t> id;
        if (select->column_type(0) == SQLITE_INTEGER) id = select->column_int(0);
        std::string content;
        if (select->column_type(1) == SQLITE_TEXT) content = *select->column_text(1);
        rows.emplace_back(id, std::move(content));
    }
    int64_t mark = *last_id;
    for (const auto& [id, content] : rows) {
        std::vector<FaqItem> items = extract_faq_items(content);
        if (items.empty()) continue;
        auto update = Statement::prepare(conn, "UPDATE articles SET faq_items=?1 WHERE id=?2");
        bool stored = update.ok() && update->bind_all({faq_items_text(items), id}).ok() &&
                      update->step().ok();
        // With a last id of 50 and failed updates at 20 and 31, the mark ends at 19. The next
        // start reads from 20 again, and the rows stored meanwhile drop out because their lists
        // are no longer empty.
        if (!stored && id) mark = std::min(mark, *id - 1); // left for the next start
    }
    if (mark <= done_through) return;
    auto write = Statement::prepare(conn, "INSERT INTO start_marks (name, value) VALUES (?1, ?2) "
                                          "ON CONFLICT(name) DO UPDATE SET value=?2");
    if (write.ok() && write->bind_all({k_faq_backfill_mark, mark}).ok()) (void)write->step();
}

std::string apply_link_rel(std::string_view html, std::string_view domain, Nofollow nofollow) {
    static const Regex anchor = Regex::built_in(R"((?is)<a\s[^>]*?>)");
    const std::string host = own_host(domain);
    return rewrite_matches(anchor, html,
                           [&](const Match& m) { return rel_tag(m.text(), host, nofollow); });
}

bool external_links_nofollow(Db::Locked& db) {
    // A setting that was never stored is none, which differs from "dofollow", so nofollow is the
    // default.
    return get_setting(db, "external_link_rel") != std::optional<std::string>("dofollow");
}

std::string links_in_paragraphs(std::string_view html) {
    static const Regex block = Regex::built_in(R"((?is)<(?:p|li)\b[^>]*>.*?</(?:p|li)>)");
    const Regex& link = link_element_pattern();
    return rewrite_matches(block, html, [&](const Match& b) {
        std::set<std::string> seen;
        return rewrite_matches(link, b.text(), [&](const Match& l) {
            std::string key = l.group(1)->text;
            key = without_trailing_slashes(key);
            if (seen.insert(to_lower(key)).second) return l.text();
            return l.group(2)->text;
        });
    });
}

// Counts the other articles that hold the candidate and tries the next number while there are
// some. The number is always added to the base: with "tips" and "tips-1" taken, the answer is
// "tips-2". A database error ends the search with the candidate at hand.
std::string slug_in_use(Db::Locked& db, SiteId site_id, std::string_view slug,
                        std::optional<ArticleId> ignore) {
    const std::string base = slug.empty() ? std::string("artikel") : std::string(slug);
    std::string candidate = base;
    auto count = Statement::prepare(
        db.handle(), "SELECT COUNT(*) FROM articles WHERE site_id=?1 AND slug=?2 AND id != ?3");
    if (!count.ok()) return candidate;
    for (int64_t n = 1;; ++n) {
        // -1 stands for "no article to ignore". A NULL here would make the comparison with id NULL
        // for every row, and each slug would look free.
        if (!count->bind_all({site_id, candidate, ignore.value_or(ArticleId(-1))}).ok())
            return candidate;
        auto row = count->step();
        if (!row.ok() || !*row) return candidate;
        const int64_t used = count->column_int(0);
        (void)count->step(); // finishes the statement so it can be bound again
        if (used == 0) return candidate;
        candidate = base + "-" + std::to_string(n);
    }
}

} // namespace qv
