/*
 * Finds a site's pages through robots.txt and its sitemaps, and chooses which of them to crawl.
 * Discovery queues the sitemap addresses and streams each answer through a SitemapDocument, whose
 * SitemapLocReader picks out the `<loc>` values piece by piece. Those values reach the shared
 * SitemapHarvest only after the answer has succeeded and proved to be a sitemap; nested sitemaps
 * then join the queue. The selection afterwards filters the pages and spreads the crawl limit over
 * the site's sections, with the scanned address first.
 */
#include "audit/discovery.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <unordered_set>

#include "audit/audit_lists.h"
#include "audit/url_rules.h"
#include "platform/ascii.h"
#include "platform/http.h"
#include "platform/text.h"
#include "platform/url.h"
#include "platform/utf8.h"

namespace qv {

namespace {

// Counts every address queued, including those that later fail to load or prove to be no sitemap.
constexpr size_t k_max_sitemaps = 40;

// The text without its first `n` characters (code points).
std::string drop_code_points(std::string_view text, size_t n) {
    return std::string(text.substr(code_point_offset(text, n)));
}

// Lines split at each line feed, a carriage return before it dropped, each trimmed.
std::vector<std::string> trimmed_lines(std::string_view body) {
    // A line feed at the very end adds no empty last line, and an empty body gives no lines; blank
    // lines in between are kept as empty strings.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find('\n', start);
        std::string_view line =
            body.substr(start, end == std::string_view::npos ? body.npos : end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(trim(line));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

} // namespace

// Drops path and query so that fixed paths can be appended; an address that does not parse comes
// back unchanged.
std::string site_base_address(std::string_view address) {
    auto url = parse_url(address);
    if (!url) return std::string(address);
    return url->origin();
}

// Sitemap lines count wherever they stand, so they are read in a pass of their own. Disallow lines
// count only while the latest User-agent line ends in "*".
RobotsFacts read_robots_txt(std::string_view body) {
    RobotsFacts facts;
    const std::vector<std::string> lines = trimmed_lines(body);
    for (const auto& line : lines) {
        if (!to_lower(line).starts_with("sitemap:")) continue;
        // Eight characters are the length of "sitemap:". The value is cut from the original line,
        // not the lowered one, because paths can be case-sensitive.
        facts.sitemaps.push_back(trim(drop_code_points(line, 8)));
        facts.lists_sitemap = true;
    }
    bool every_crawler = false;
    for (const auto& line : lines) {
        std::string lower = to_lower(line);
        if (lower.starts_with("user-agent:")) {
            every_crawler = !line.empty() && line.back() == '*';
            continue;
        }
        if (!every_crawler) continue;
        // Without spaces "Disallow: /" becomes "disallow:/" and matches, while "Disallow: /admin"
        // does not: only a ban on the whole site counts.
        std::erase(lower, ' ');
        if (lower == "disallow:/") facts.disallows_all = true;
    }
    return facts;
}

namespace {

// Both openings are in lower case because the reader lowers each character before it compares.
constexpr std::string_view k_loc_open = "<loc>";
constexpr std::string_view k_cdata_open = "<![cdata[";

// Bytes of the UTF-8 sequence that `lead` begins; 1 for a byte that begins none.
size_t sequence_length(unsigned char lead) {
    if (lead >= 0xC0 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    return 1;
}

// Whether one whole code point of valid UTF-8 is white space (Unicode White_Space).
bool is_blank(std::string_view code_point) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(code_point[i]); };
    if (code_point.size() == 1) return byte(0) == ' ' || (byte(0) >= '\t' && byte(0) <= '\r');
    char32_t c = 0;
    // Joins the payload bits of the bytes: C2 A0 gives (2 << 6) | 0x20 = U+00A0, the no-break
    // space.
    if (code_point.size() == 2) c = ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
    if (code_point.size() == 3)
        c = ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    if (code_point.size() == 4) return false; // no white space lies beyond U+FFFF
    return is_white_space(c);
}

} // namespace

void SitemapLocReader::feed(std::string_view bytes) {
    // A sequence cut at the end of this piece waits for the rest of it: the bytes before it end
    // on a code point, so cleaning them now gives what cleaning the whole document would.
    held_.append(bytes);
    size_t cut = held_.size();
    // A cut sequence leaves at most three bytes behind, so looking back three is enough. For a
    // piece ending in E2 82 the lead is found at back = 2; it needs three bytes, so both wait in
    // `held_`.
    for (size_t back = 1; back <= 3 && back <= held_.size(); ++back) {
        const auto lead = static_cast<unsigned char>(held_[held_.size() - back]);
        if (lead < 0xC0) continue;
        if (sequence_length(lead) > back) cut = held_.size() - back;
        break;
    }
    read_text(valid_utf8(std::string_view(held_).substr(0, cut)));
    held_.erase(0, cut);
}

// Must follow the last feed: it releases a held partial sequence and hands over a value that the
// document's end cut off. The reader is then back in its search state, but `saw_loc_tag_` stays
// for the caller to ask.
void SitemapLocReader::finish() {
    read_text(valid_utf8(held_));
    held_.clear();
    if (state_ == State::value && !value_.empty()) on_value_(std::move(value_));
    value_.clear();
    state_ = State::search;
    matched_ = 0;
}

void SitemapLocReader::read_text(std::string_view text) {
    if (!saw_loc_tag_) {
        // "<loc" may be split between pieces, with at most three characters on either side. The
        // tail of one piece joined to the first three of the next finds it: "<lo" and "c>" give
        // "<loc>".
        std::string joined = tail_;
        joined.append(text.substr(0, std::min<size_t>(text.size(), 3)));
        saw_loc_tag_ =
            joined.find("<loc") != std::string::npos || text.find("<loc") != std::string_view::npos;
        // Appended before trimming, so that an opening spread over several tiny pieces is still
        // found.
        tail_.append(text.substr(text.size() > 3 ? text.size() - 3 : 0));
        if (tail_.size() > 3) tail_.erase(0, tail_.size() - 3);
    }
    for (size_t i = 0; i < text.size();) {
        if (state_ == State::search && matched_ == 0) {
            // Nothing of an opening is pending: only a "<" can start one.
            size_t next = text.find('<', i);
            if (next == std::string_view::npos) break;
            i = next;
        }
        const size_t length =
            std::min(sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
        step(text.substr(i, length));
        i += length;
    }
}

// Moves from the opening tag over blanks and an optional CDATA opening into the value. In "<loc>
// <![CDATA[abc]]></loc>" the space is skipped, the second "<" starts the CDATA match, "abc" is
// collected, and "]" hands it over. A code point of several bytes is represented by 0x80, which
// equals no character of the openings.
void SitemapLocReader::step(std::string_view code_point) {
    // A code point that cannot go on where the reader stands is read again as the search for
    // the next opening; a "<" may begin it.
    const char c = code_point.size() == 1 ? code_point[0] : '\x80';
    // The nested call ends at once, because the search state never calls back into this.
    auto search_from = [&] {
        state_ = State::search;
        matched_ = 0;
        step(code_point);
    };
    auto start_value = [&] {
        // A value cannot begin with either character, so an empty element hands over nothing.
        if (c == '<' || c == ']') return search_from();
        state_ = State::value;
        value_.assign(code_point);
    };
    switch (state_) {
    case State::search:
        if (ascii_lower(c) == k_loc_open[matched_]) {
            if (++matched_ == k_loc_open.size()) {
                state_ = State::blanks;
                matched_ = 0;
            }
        } else {
            // The opening has "<" only at its start, so a failed match can restart nowhere but at
            // the current character: "<<loc>" is still found.
            matched_ = c == '<' ? 1 : 0;
        }
        return;
    case State::blanks:
        if (is_blank(code_point)) return;
        if (c == '<') {
            state_ = State::cdata;
            // The "<" just read is already the first character of the CDATA opening.
            matched_ = 1;
            return;
        }
        return start_value();
    case State::cdata:
        if (ascii_lower(c) == k_cdata_open[matched_]) {
            if (++matched_ == k_cdata_open.size()) {
                state_ = State::blanks_after_cdata;
                matched_ = 0;
            }
            return;
        }
        // `matched_` stays 1 here, so the search goes on from the second character of "<loc>".
        // After a longer partial match such as "<!", nothing read so far can begin that tag, and
        // the search starts afresh.
        if (matched_ == 1) {
            // The lone "<" may open the next "<loc>".
            state_ = State::search;
            step(code_point);
            return;
        }
        return search_from();
    case State::blanks_after_cdata:
        if (is_blank(code_point)) return;
        return start_value();
    case State::value:
        // White space ends a value as a tag does, so text after an inner blank is lost: "abc def"
        // gives "abc".
        if (c == '<' || c == ']' || is_blank(code_point)) {
            on_value_(std::move(value_));
            // A moved-from string has no guaranteed content, so it is emptied before the next
            // value.
            value_.clear();
            return search_from();
        }
        value_.append(code_point);
        return;
    }
}

std::vector<std::string> extract_sitemap_locs(std::string_view document) {
    std::vector<std::string> values;
    SitemapLocReader reader([&](std::string value) { values.push_back(std::move(value)); });
    reader.feed(document);
    reader.finish();
    return values;
}

// Keeps the first spelling of each address, trimmed and in the given order; later ones with the
// same compare form are dropped, as are other hosts.
std::vector<std::string> collect_new_urls(const std::vector<std::string>& addresses,
                                          std::string_view site_host) {
    std::vector<std::string> kept;
    std::unordered_set<std::string> seen;
    for (const auto& address : addresses) {
        std::string trimmed = trim(address);
        if (url_host(trimmed) != site_host) continue;
        if (!seen.insert(url_compare_form(trimmed)).second) continue;
        kept.push_back(std::move(trimmed));
    }
    return kept;
}

namespace {

// The second test catches names with something after the extension, such as "sitemap.xml?page=2".
bool names_sitemap(const std::string& value) {
    std::string lower = to_lower(value);
    return lower.ends_with(".xml") ||
           (lower.find("sitemap") != std::string::npos && lower.find(".xml") != std::string::npos);
}

// What the sitemaps read so far gave: the site's pages, each once, and the sitemap addresses to
// read, each once and at most k_max_sitemaps of them.
struct SitemapHarvest {
    // A view, so the text behind it must outlive the harvest.
    std::string_view site_host;
    std::vector<std::string> pages;
    std::unordered_set<std::string> page_forms;
    std::deque<std::string> queue;
    std::unordered_set<std::string> sitemaps; // queued or read

    bool full() const { return pages.size() >= k_sitemap_pages_kept; }
    void add_sitemap(std::string address) {
        // Addresses stay in the set after they are read, so sitemaps that name each other cannot
        // loop.
        if (sitemaps.size() >= k_max_sitemaps || !sitemaps.insert(address).second) return;
        queue.push_back(std::move(address));
    }
};

// One sitemap document as it arrives. Its values count only once the whole answer is known to be
// a sitemap, so they wait here, bounded by what the harvest can still take.
class SitemapDocument {
public:
    // The reader's callback holds `this`, so a document must stay where it was built and not be
    // copied or moved.
    explicit SitemapDocument(const SitemapHarvest& harvest)
        : harvest_(harvest), reader_([this](std::string value) { take(std::move(value)); }) {}

    // False once nothing more from this document could be kept.
    bool feed(std::string_view bytes) {
        reader_.feed(bytes);
        // Stops early only once a "<loc" has been seen; before that the document has not yet shown
        // itself to be a sitemap.
        return !(reader_.saw_loc_tag() &&
                 harvest_.pages.size() + pages_.size() >= k_sitemap_pages_kept);
    }
    bool is_sitemap() {
        // Finishing first matters: the last value and any held bytes are counted only then. Call
        // this before add_to().
        reader_.finish();
        return reader_.saw_loc_tag();
    }
    // Moves the waiting values out, so it is meant for one call, on the same harvest that the
    // limits were checked against.
    void add_to(SitemapHarvest& harvest) {
        for (std::string& address : sitemaps_) harvest.add_sitemap(std::move(address));
        for (auto& [address, form] : pages_) {
            harvest.page_forms.insert(std::move(form));
            harvest.pages.push_back(std::move(address));
        }
    }

private:
    // Each value is tested against both the harvest and this document's own finds, because the
    // harvest does not change while the document is read.
    void take(std::string value) {
        if (names_sitemap(value)) {
            if (harvest_.sitemaps.size() + sitemap_set_.size() >= k_max_sitemaps) return;
            if (harvest_.sitemaps.count(value) || !sitemap_set_.insert(value).second) return;
            sitemaps_.push_back(std::move(value));
            return;
        }
        if (harvest_.pages.size() + pages_.size() >= k_sitemap_pages_kept) return;
        std::string trimmed = trim(value);
        if (url_host(trimmed) != harvest_.site_host) return;
        std::string form = url_compare_form(trimmed);
        if (harvest_.page_forms.count(form) || !page_forms_.insert(form).second) return;
        pages_.emplace_back(std::move(trimmed), std::move(form));
    }

    const SitemapHarvest& harvest_;
    SitemapLocReader reader_;
    std::vector<std::string> sitemaps_;
    std::unordered_set<std::string> sitemap_set_;
    std::vector<std::pair<std::string, std::string>> pages_; // address, compare form
    std::unordered_set<std::string> page_forms_;
};

} // namespace

CrawlFacts discover_site_pages(const AuditClient& client, std::string_view scan_url,
                               std::string_view site_host) {
    CrawlFacts facts;
    const std::string base = site_base_address(scan_url);
    std::vector<std::string> sitemaps;

    AuditResponse robots = audit_request(client, base + "/robots.txt");
    if (robots.error.empty() && is_success_status(robots.status)) {
        std::string body = valid_utf8(robots.body);
        // Some servers answer a missing file with an HTML page and a success status; such an
        // answer does not count as robots.txt.
        if (to_lower(body).find("<html") == std::string::npos) {
            facts.robots_found = true;
            RobotsFacts read = read_robots_txt(body);
            sitemaps = std::move(read.sitemaps);
            facts.robots_lists_sitemap = read.lists_sitemap;
            facts.robots_disallows_all = read.disallows_all;
        }
    }
    // The usual locations are tried after those robots.txt names, unless a listed address already
    // ends in the same path.
    for (std::string_view path : {"/sitemap.xml", "/wp-sitemap.xml", "/sitemap_index.xml"}) {
        bool listed = std::any_of(sitemaps.begin(), sitemaps.end(),
                                  [&](const std::string& s) { return s.ends_with(path); });
        if (!listed) sitemaps.push_back(base + std::string(path));
    }

    SitemapHarvest harvest;
    harvest.site_host = site_host;
    for (std::string& address : sitemaps) harvest.add_sitemap(std::move(address));
    // First in, first out: nested sitemaps wait behind those already queued, and reading ends
    // early once enough pages are held.
    while (!harvest.queue.empty() && !harvest.full()) {
        std::string address = std::move(harvest.queue.front());
        harvest.queue.pop_front();
        SitemapDocument document(harvest);
        AuditResponse answer = audit_request_streamed(
            client, address, [&](std::string_view bytes) { return document.feed(bytes); });
        // A failed or broken-off answer is dropped whole, along with the values already read from
        // it.
        if (!answer.error.empty() || !is_success_status(answer.status)) continue;
        if (!document.is_sitemap()) continue;
        facts.sitemap_found = true;
        document.add_to(harvest);
    }
    facts.sitemap_urls = std::move(harvest.pages);
    facts.pages_in_sitemap = facts.sitemap_urls.size();
    return facts;
}

std::vector<std::string> apply_url_filters(const std::vector<std::string>& addresses,
                                           const std::vector<std::string>& include,
                                           const std::vector<std::string>& exclude) {
    return filter_audit_addresses(addresses, include, exclude);
}

std::pair<std::vector<std::string>, std::vector<std::string>>
split_content_urls(const std::vector<std::string>& addresses) {
    std::pair<std::vector<std::string>, std::vector<std::string>> split;
    for (const auto& address : addresses)
        (classify_url(address) == "content" ? split.first : split.second).push_back(address);
    return split;
}

// The scanned address comes first whatever the filters say, and counts towards `max_pages`; a
// limit of 0 still gives that one page.
std::vector<std::string> select_crawl_urls(const std::vector<std::string>& sitemap_urls,
                                           std::string_view scan_url, const RoastOptions& options) {
    const size_t m = options.max_pages;
    std::vector<std::string> candidates =
        apply_url_filters(sitemap_urls, options.include, options.exclude);
    const std::string home = url_compare_form(scan_url);
    // The home page is added at the end, so leaving it here would have it read twice.
    std::erase_if(candidates, [&](const std::string& a) { return url_compare_form(a) == home; });

    std::vector<std::string> chosen;
    // Strictly fewer, because the home page needs a place too.
    if (candidates.size() < m) {
        chosen = std::move(candidates);
    } else {
        const size_t wanted = m > 0 ? m - 1 : 0;
        auto [content, other] = split_content_urls(candidates);
        // A tenth is held for pages that are not content: a limit of 50 leaves 49 places, 4
        // reserved and 45 for content, fewer reserved if fewer such pages exist.
        const size_t reserve = std::min(wanted / 10, other.size());
        const size_t quota = wanted - reserve;

        // The map sorts by name, so this list keeps the order in which sections first appeared.
        std::vector<std::string> section_names;
        std::map<std::string, std::vector<std::string>> sections;
        for (const auto& address : content) {
            std::string p = url_path(address);
            std::string_view rest = p;
            while (rest.starts_with('/')) rest.remove_prefix(1);
            // The section is the first path segment: "/blog/post" falls under "blog", and "/about"
            // forms a section of its own.
            std::string section(rest.substr(0, rest.find('/')));
            auto [it, added] = sections.try_emplace(section);
            if (added) section_names.push_back(section);
            it->second.push_back(address);
        }
        // Takes the first address of each section, then the second of each, so a large section
        // cannot crowd out small ones. With three blog pages, one shop page and a quota of 3, it
        // picks blog, shop, blog.
        for (size_t rank = 0; chosen.size() < quota; ++rank) {
            bool any = false;
            for (const auto& name : section_names) {
                const auto& list = sections[name];
                if (rank >= list.size()) continue;
                any = true;
                chosen.push_back(list[rank]);
                if (chosen.size() >= quota) break;
            }
            if (!any) break;
        }
        // Covers the reserve and any places content left unused: with 49 wanted and only 30
        // content pages, up to 19 others follow.
        const size_t fill = wanted - chosen.size();
        for (size_t i = 0; i < fill && i < other.size(); ++i) chosen.push_back(other[i]);
    }
    std::vector<std::string> result;
    result.reserve(chosen.size() + 1);
    result.emplace_back(scan_url);
    for (auto& a : chosen) result.push_back(std::move(a));
    return result;
}

} // namespace qv
