/*
 * Turns crawled pages and site-wide crawl facts into audit findings, and those into JSON.
 * build_audit_checks sorts the pages into four overlapping sets of pointers; the enabled groups of
 * checks filter these sets and hand their entries to a CheckList, which drops empty results and
 * takes the wording from a fixed catalogue by number. The costly part is near-duplicate text:
 * words become numbers, runs of four words become 64-bit keys, a filter discards runs met once,
 * and similar_set_pairs compares the rest. The sets point into the caller's pages, so those must
 * stay in place during the call. build_roast_findings then ranks the checks and adds counts,
 * samples and shares.
 */
#include "audit/checks.h"

#include "audit/analysis_detail.h"
#include "audit/page_analysis.h"
#include "audit/url_rules.h"
#include "platform/text.h"
#include "platform/utf8.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace qv {
namespace {

// A check has no name in the code, just its place in the catalogue: number n is entry n - 1, as
// the trailing numbers show. Inserting or moving an entry shifts the numbers after it, so the
// matching `list.add` calls have to change with it, and so does the array size.
struct CatalogueEntry {
    std::string_view kind;
    std::string_view category;
    // From 1 to 3 in the catalogue; build_roast_findings puts the higher values first.
    uint8_t severity;
    std::string_view label;
    // The views point at string literals, which live as long as the program; CheckList::add makes
    // strings of them.
    std::string_view advice;
};

// clang-format off
constexpr std::array<CatalogueEntry, 43> k_catalogue = {{
    {"status_error", "technical", 3, "Pages that return an error", "Fix or redirect these URLs; remove them from internal links and the sitemap."}, // 1
    {"redirect_chain", "technical", 2, "Redirect chains (more than one hop)", "Link straight to the final URL and make each redirect a single hop."}, // 2
    {"redirected_url", "technical", 1, "Sitemap URLs that redirect", "Put the final URL in the sitemap."}, // 3
    {"noindex", "technical", 2, "Pages set to noindex", "Check that these pages are meant to stay out of Google."}, // 4
    {"canonical_other_domain", "technical", 3, "Canonical points to another website", "A canonical to a different domain (often a test or staging site) tells Google that the other site is the original. Point it to this site."}, // 5
    {"canonical_other", "technical", 2, "Canonical points to another URL on the site", "A canonical to a different page tells Google to ignore this one. Fix it unless that is intended."}, // 6
    {"attachment_pages", "technical", 3, "WordPress image pages (attachment pages) can be indexed", "Redirect attachment URLs to their parent post (one switch in Yoast or Rank Math) or set them to noindex: they are thin pages that dilute the site and eat crawl budget."}, // 7
    {"archive_pages", "technical", 2, "Tag and author archives can be indexed", "Set tag and author archives to noindex unless they have value of their own: they repeat the same snippets as the posts."}, // 8
    {"canonical_missing", "technical", 1, "No canonical tag", "Add a self-referencing canonical to every indexable page."}, // 9
    {"no_https", "technical", 3, "The site is not served over HTTPS", "Move the whole site to HTTPS with a permanent redirect."}, // 10
    {"mixed_content", "technical", 2, "Insecure (http) resources on https pages", "Load every image, script and stylesheet over https."}, // 11
    {"no_viewport", "technical", 2, "No mobile viewport tag", "Add <meta name=viewport> so pages work on phones."}, // 12
    {"no_lang", "technical", 1, "No lang attribute on <html>", "Set the page language, for example lang=\"nl\"."}, // 13
    {"slow_ttfb", "speed", 2, "Slow server response (over 800 ms)", "Use page caching, a faster host or a CDN."}, // 14
    {"big_html", "speed", 2, "Very large HTML (over 300 KB)", "Cut inline code and markup; large documents load and parse slowly."}, // 15
    {"blocking_scripts", "speed", 2, "Render-blocking scripts in the head", "Add defer or async to scripts in <head> that are not needed for the first paint."}, // 16
    {"no_compression", "speed", 3, "The server does not compress HTML", "Enable gzip or brotli on the server."}, // 17
    {"no_cache_headers", "speed", 1, "The home page is not cacheable", "Send cache headers (or use a page cache) so repeat visits and CDNs can reuse the page."}, // 18
    {"robots_missing", "technical", 1, "No robots.txt", "Add a robots.txt that points to your sitemap."}, // 19
    {"robots_blocks_all", "technical", 3, "robots.txt blocks the whole site", "Remove 'Disallow: /' for all user agents unless the site is meant to be private."}, // 20
    {"sitemap_not_in_robots", "technical", 1, "Sitemap is not referenced in robots.txt", "Add a Sitemap: line to robots.txt."}, // 21
    {"sitemap_missing", "technical", 2, "No XML sitemap found", "Publish a sitemap and reference it in robots.txt."}, // 22
    {"deep_pages", "technical", 1, "Pages more than 4 clicks from the home page", "Link important pages from higher up (menu, hubs, related articles)."}, // 23
    {"broken_internal_links", "links", 3, "Internal links to missing pages", "Update or remove these links; every one is a dead end for visitors and crawlers."}, // 24
    {"orphans", "links", 2, "Pages without any internal link pointing to them", "Link them from related pages, or remove them if they have no value."}, // 25
    {"few_links", "links", 1, "Pages with fewer than 3 internal links", "Add contextual links to related pages."}, // 26
    {"title_missing", "onpage", 3, "Missing title", "Every page needs a unique, descriptive title."}, // 27
    {"title_long", "onpage", 1, "Title longer than 60 characters", "Shorten so the key words are not cut off in search results."}, // 28
    {"title_short", "onpage", 1, "Very short title (under 20 characters)", "Use the space: add the topic and a reason to click."}, // 29
    {"title_duplicate", "onpage", 3, "Duplicate titles", "Give each page its own title; identical titles make pages compete."}, // 30
    {"meta_missing", "onpage", 2, "Missing meta description", "Write a unique summary of about 120-155 characters."}, // 31
    {"meta_long", "onpage", 1, "Meta description over 165 characters", "Shorten it; Google cuts it off."}, // 32
    {"meta_duplicate", "onpage", 2, "Duplicate meta descriptions", "Write a unique description per page."}, // 33
    {"h1_missing", "onpage", 3, "No H1", "Every page needs exactly one H1 that states the topic."}, // 34
    {"h1_multiple", "onpage", 1, "More than one H1", "Use one H1 and H2/H3 for the rest."}, // 35
    {"h1_logo", "onpage", 2, "The H1 only holds a logo", "Use the H1 for the topic of the page and put the logo in a normal link or div."}, // 36
    {"h1_duplicate", "onpage", 2, "Duplicate H1", "Give pages their own H1."}, // 37
    {"heading_skip", "onpage", 1, "Heading levels skipped (for example H2 → H4)", "Keep a logical heading order."}, // 38
    {"alt_missing", "onpage", 2, "Many images without alt text", "Describe images in alt text; it helps accessibility and image search."}, // 39
    {"og_missing", "onpage", 1, "No Open Graph tags", "Add og:title and og:image so shares look right."}, // 40
    {"schema_missing", "onpage", 1, "No structured data", "Add Article, Organization, Breadcrumb or Product schema where it applies."}, // 41
    {"thin_content", "content", 2, "Thin pages (under 300 words)", "Expand them with what the searcher needs, merge them into a stronger page, or noindex them."}, // 42
    {"duplicate_content", "content", 3, "Pages with nearly the same text", "Keep one version and redirect or rewrite the others."}, // 43
}};
// clang-format on

constexpr size_t k_broken_link_cap = 60;
// Caps the pairs listed, and so the count reported for check 43, as the count is the number of
// entries. k_broken_link_cap does the same for check 24.
constexpr size_t k_duplicate_content_cap = 40;

using PageSet = std::vector<const RoastPage*>;
using Predicate = std::function<bool(const RoastPage&)>;

std::string arrow(const std::string& from, const std::string& to) {
    return from + " \u2192 " + to;
}

// Collects the fired checks in catalogue order; `number` counts from 1.
class CheckList {
public:
    // An empty list means the check did not fire, so callers can pass their result on without
    // testing it. `number` must be 1 to 43: it is not range-checked, and 0 would wrap around to a
    // huge index. The order of the output is the order of the calls, which is why the check
    // functions add their numbers ascending.
    void add(size_t number, std::vector<std::string> urls) {
        if (urls.empty()) return;
        const CatalogueEntry& entry = k_catalogue[number - 1];
        out_.push_back(AuditCheck{std::string(entry.kind), std::string(entry.category),
                                  entry.severity, std::string(entry.label),
                                  std::string(entry.advice), std::move(urls)});
    }
    // Moves the list out, so it is meant as the last call on the object.
    std::vector<AuditCheck> take() { return std::move(out_); }

private:
    std::vector<AuditCheck> out_;
};

// Keeps the order of `pages`, so the samples shown later are the first pages that failed.
std::vector<std::string> urls_where(const PageSet& pages, const Predicate& fails) {
    std::vector<std::string> urls;
    for (const RoastPage* page : pages)
        if (fails(*page)) urls.push_back(page->url);
    return urls;
}

// Like urls_where, but `entry` writes the text, for checks that show a measured value or a target
// beside the URL. It is called for failing pages only.
std::vector<std::string> entries_where(const PageSet& pages, const Predicate& fails,
                                       const std::function<std::string(const RoastPage&)>& entry) {
    std::vector<std::string> urls;
    for (const RoastPage* page : pages)
        if (fails(*page)) urls.push_back(entry(*page));
    return urls;
}

// The header value is lower-cased before the search, while the meta value is searched as it is
// stored. A substring is enough, so "noindex, follow" matches too.
bool has_noindex(const RoastPage& page) {
    return page.meta_robots.find("noindex") != std::string::npos ||
           to_lower(page.x_robots_tag).find("noindex") != std::string::npos;
}

// One entry per group of at least two pages with the same trimmed, lower-cased value; groups in
// the order of their first page.
std::vector<std::string>
duplicate_groups(const PageSet& pages,
                 const std::function<std::optional<std::string>(const RoastPage&)>& value) {
    // Maps a normalised value to its position in `groups`. The map has no useful order of its own;
    // the vector is what keeps the groups in the order of their first page.
    std::unordered_map<std::string, size_t> group_of;
    std::vector<std::vector<const RoastPage*>> groups;
    for (const RoastPage* page : pages) {
        auto text = value(*page);
        if (!text) continue;
        std::string key = to_lower(trim(*text));
        // Blank values are no duplicates of each other: pages without a title or description
        // belong to the "missing" checks and would otherwise form one large group here.
        if (key.empty()) continue;
        // The index offered is the one the next group will get, and it is stored only if the key
        // is new. For values A, B, A the first and third page land in group 0 and the second in
        // group 1.
        auto [found, added] = group_of.try_emplace(std::move(key), groups.size());
        if (added) groups.emplace_back();
        groups[found->second].push_back(page);
    }
    std::vector<std::string> entries;
    for (const auto& group : groups) {
        // In the example of A, B, A only group 0 is reported, as one entry "url1 = url3". The
        // count of such a check is therefore a number of groups, not of pages.
        if (group.size() < 2) continue;
        std::string entry;
        for (const RoastPage* page : group) {
            if (!entry.empty()) entry += " = ";
            entry += page->url;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The words of the pages by number: words that are the same once lower-cased share one. A word
// is looked up as it is written first, in a table of its own that points into the texts, so a
// spelling met before costs neither a copy nor a case mapping.
class WordNumbers {
public:
    // Appends the numbers of the words of `text`, in text order. The text must stay in place
    // while this object is in use.
    void add(std::string_view text, std::vector<uint32_t>& out) {
        // The view is redirected to the cleaned copy, which must outlive this call because the
        // spelling table keeps pointers into it. A deque does not move its elements when it grows
        // at the end; a vector would move them, and the characters of short strings with them.
        if (!is_valid_utf8(text)) text = cleaned_.emplace_back(valid_utf8(text));
        audit_detail::for_each_word(text, [&](std::string_view word) {
            out.push_back(number_of(word));
            return true;
        });
    }
    // Numbers are handed out from 0 without gaps, so this is also one more than the highest
    // number.
    size_t count() const { return by_lower_.size(); }

private:
    struct Spelling {
        const char* data = nullptr; // none: a free slot
        // 32 bits for the size and the number keep a slot small; a single word must be shorter
        // than 4 GiB.
        uint32_t size = 0;
        uint32_t number = 0;
        // Kept so that most unequal spellings are told apart without reading their text, and so
        // that grow() can place a spelling again without hashing it.
        uint64_t hash = 0;
    };

    // Looks a spelling up by linear probing and, if it is new, gets its number from the
    // lower-cased map. "SEO" and "seo" take two slots but share one number.
    uint32_t number_of(std::string_view word) {
        const uint64_t hash = std::hash<std::string_view>{}(word);
        // The mask stands for a modulo, which works because the table size is a power of two. The
        // loop has no other end than a match or a free slot, so the table must never be full.
        for (size_t i = hash & (spellings_.size() - 1);; i = (i + 1) & (spellings_.size() - 1)) {
            Spelling& slot = spellings_[i];
            if (!slot.data) break;
            if (slot.hash == hash && std::string_view(slot.data, slot.size) == word)
                return slot.number;
        }
        // The size is read before the insertion, so a new word gets the next free number, while a
        // word known in another spelling keeps the number it has.
        const uint32_t number =
            by_lower_.try_emplace(to_lower(word), static_cast<uint32_t>(by_lower_.size()))
                .first->second;
        // Grows before the table would be more than half full: with 1024 slots the 512th spelling
        // still fits and the 513th doubles the table first. It has to come before place(), whose
        // slot depends on the table size.
        if (2 * (used_ + 1) > spellings_.size()) grow();
        place({word.data(), static_cast<uint32_t>(word.size()), number, hash});
        ++used_;
        return number;
    }
    // Does not look for an equal spelling, so the caller must know it is absent. Needs at least
    // one free slot to end.
    void place(const Spelling& spelling) {
        size_t i = spelling.hash & (spellings_.size() - 1);
        while (spellings_[i].data) i = (i + 1) & (spellings_.size() - 1);
        spellings_[i] = spelling;
    }
    // After the swap `old` holds the previous slots and `spellings_` the empty table of twice the
    // size. Every spelling is placed anew, because the larger mask can send the same hash to
    // another slot.
    void grow() {
        std::vector<Spelling> old(2 * spellings_.size());
        old.swap(spellings_);
        for (const Spelling& spelling : old)
            if (spelling.data) place(spelling);
    }

    std::vector<Spelling> spellings_ = std::vector<Spelling>(1024); // a power of two
    size_t used_ = 0;
    std::unordered_map<std::string, uint32_t> by_lower_;
    std::deque<std::string> cleaned_; // texts that were not valid UTF-8, made so
};

// The runs of four words of each page as exact 64-bit keys. Words hold no white space, so two
// runs are the same text exactly when their word numbers are, and so their keys: four numbers
// of 16 bits when the pages have at most 65,536 distinct words, else two numbers of 32 bits,
// each naming a pair of words.
class RunKeys {
public:
    // `words`: every page's word numbers back to back, page p from `starts[p]` to
    // `starts[p + 1]`; `vocabulary`: the number of distinct words.
    RunKeys(const std::vector<uint32_t>& words, const std::vector<size_t>& starts,
            size_t vocabulary)
        : words_(words), starts_(starts), packed_(vocabulary <= (size_t{1} << 16)) {
        // With at most 65,536 words the numbers run to 65,535 and fit 16 bits, so the pair table
        // is not needed and stays empty.
        if (packed_) return;
        std::unordered_map<uint64_t, uint32_t> numbers;
        // The last position of a page starts no pair and keeps 0. each_of_page does not read it:
        // for a run at i it uses i and i + 2, and i + 3 is still inside the page.
        pairs_.resize(words.size());
        for (size_t p = 0; p + 1 < starts.size(); ++p)
            for (size_t i = starts[p]; i + 1 < starts[p + 1]; ++i)
                pairs_[i] = numbers
                                .try_emplace(uint64_t{words[i]} << 32 | words[i + 1],
                                             static_cast<uint32_t>(numbers.size()))
                                .first->second;
    }

    // Calls `on_run(key)` for each run of page p, in text order, repeats included; the number of
    // runs.
    template <typename OnRun> size_t each_of_page(size_t p, OnRun on_run) const {
        // A page of 10 words has 10 - 4 + 1 = 7 runs. Pages of fewer than four words return early,
        // since the unsigned subtraction at the end would wrap around.
        const size_t from = starts_[p], to = starts_[p + 1];
        if (to - from < 4) return 0;
        for (size_t i = from; i + 4 <= to; ++i) {
            if (packed_)
                on_run(uint64_t{words_[i]} << 48 | uint64_t{words_[i + 1]} << 32 |
                       uint64_t{words_[i + 2]} << 16 | words_[i + 3]);
            else
                on_run(uint64_t{pairs_[i]} << 32 | pairs_[i + 2]);
        }
        // Includes repeats, so near_duplicates has to lower this number to get the count of
        // distinct runs.
        return to - from - 3;
    }

private:
    // References, not copies: both vectors must outlive this object and stay unchanged, because
    // `packed_` and `pairs_` were worked out from their contents.
    const std::vector<uint32_t>& words_;
    const std::vector<size_t>& starts_;
    const bool packed_;
    std::vector<uint32_t> pairs_; // the number of the pair of words starting at each position
};

// Two bits per slot of the runs' keys as they are added: a key of the slot was seen, and one was
// seen again. A run whose slot was never seen again was met once in all the pages; a slot seen
// again may have met two different keys, so the runs in such slots are compared by their keys
// afterwards.
class RepeatFilter {
public:
    // The first key of a slot sets the bit in `seen_`, any later one sets it in `again_`. The
    // answers of maybe_repeated are complete only once all keys have been added.
    void add(uint64_t key) {
        const size_t s = slot(key);
        const uint64_t bit = uint64_t{1} << (s % 64);
        if (seen_[s / 64] & bit)
            again_[s / 64] |= bit;
        else
            seen_[s / 64] |= bit;
    }
    // False is certain: the key was added at most once. True may come from another key in the same
    // slot.
    bool maybe_repeated(uint64_t key) const {
        const size_t s = slot(key);
        return (again_[s / 64] >> (s % 64)) & 1;
    }

private:
    static constexpr int k_slot_bits = 21; // 256 KiB per bit set
    // The multiplication wraps modulo 2^64 and mixes the low bits of the key into the high ones;
    // the shift keeps the top 21 bits, so the slot is below 2^21 and inside both vectors.
    static size_t slot(uint64_t key) {
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - k_slot_bits));
    }
    std::vector<uint64_t> seen_ = std::vector<uint64_t>((size_t{1} << k_slot_bits) / 64);
    std::vector<uint64_t> again_ = std::vector<uint64_t>((size_t{1} << k_slot_bits) / 64);
};

// Pairs of pages whose runs of four words overlap by at least 70 percent (Jaccard). A run met
// once in all the pages never counts towards a pair, so only runs met more than once are
// numbered; each page keeps the count of its distinct runs and the ascending numbers of those it
// shares with other pages. Fresh memory is what costs here: the runs of all pages are never
// held at once, only those a filter cannot tell apart from repeated ones.
std::vector<std::string> near_duplicates(const PageSet& candidates) {
    WordNumbers numbers;
    std::vector<uint32_t> words;
    size_t bound = 0; // a word takes at least two bytes with its separator
    for (const RoastPage* page : candidates) bound += page->text_excerpt.size() / 2 + 1;
    // Reserved once so that filling does not move the vector again and again. It is no limit: the
    // vector still grows if a text yields more words.
    words.reserve(bound);
    // One more entry than there are pages: texts of 10 and 5 words give 0, 10, 15, and page p
    // covers starts[p] up to, not including, starts[p + 1].
    std::vector<size_t> starts = {0};
    for (const RoastPage* page : candidates) {
        numbers.add(page->text_excerpt, words);
        starts.push_back(words.size());
    }
    // Built after the last word was added, as the vocabulary size decides the form of the key and
    // the object keeps references to both vectors.
    const RunKeys runs(words, starts, numbers.count());

    // First of two passes over the runs. The filter must have seen all pages before the second
    // pass asks it, or the first occurrence of a repeated run would be missed.
    RepeatFilter filter;
    // Starts as the number of runs with repeats; the grouping below takes the repeats off.
    std::vector<size_t> sizes(candidates.size());
    for (size_t p = 0; p < candidates.size(); ++p)
        sizes[p] = runs.each_of_page(p, [&](uint64_t key) { filter.add(key); });
    std::vector<std::pair<uint64_t, uint32_t>> maybe; // key, page
    // A page has fewer runs than words, so this is enough for all of them and the vector never
    // reallocates.
    maybe.reserve(words.size());
    for (size_t p = 0; p < candidates.size(); ++p)
        runs.each_of_page(p, [&](uint64_t key) {
            if (filter.maybe_repeated(key)) maybe.emplace_back(key, static_cast<uint32_t>(p));
        });
    // By key, then page: the repeats of a run within a page lie side by side, and each page's
    // numbers come out ascending.
    std::sort(maybe.begin(), maybe.end());
    std::vector<std::vector<uint32_t>> shared(candidates.size());
    uint32_t number = 0;
    // Each round handles one key, from i up to `end`. Entries (K, 2), (K, 2), (K, 5) lower
    // sizes[2] by one and give pages 2 and 5 the same number, once each. A key alone in its group
    // got here through a shared slot; it gets no number and stays counted in its page's size.
    for (size_t i = 0; i < maybe.size();) {
        size_t end = i + 1;
        bool several_pages = false;
        for (; end < maybe.size() && maybe[end].first == maybe[i].first; ++end) {
            if (maybe[end].second == maybe[end - 1].second)
                --sizes[maybe[end].second]; // a repeat within the page counts once
            else
                several_pages = true;
        }
        if (several_pages) {
            // The entries of one page are adjacent, so comparing with the previous one is enough
            // to add the number once per page. similar_set_pairs needs sets without repeats.
            for (size_t k = i; k < end; ++k)
                if (k == i || maybe[k].second != maybe[k - 1].second)
                    shared[maybe[k].second].push_back(number);
            // Counts up only for runs that were shared, so the numbers stay dense;
            // similar_set_pairs allocates tables as long as the highest number.
            ++number;
        }
        i = end;
    }

    std::vector<std::string> entries;
    // `sizes` is larger than a set where a page has runs of its own. Those count in the union, so
    // two pages sharing one paragraph do not look alike just because the rest was left out.
    for (const auto& [a, b] : similar_set_pairs(shared, sizes, k_duplicate_content_cap))
        entries.push_back(candidates[a]->url + " \u2248 " + candidates[b]->url);
    return entries;
}

// The audited site with its host and compare form worked out once, as the checks compare them with
// page after page.
struct Site {
    std::string url;
    std::string host;
    std::string compare_form;
    // Compares the address the page was listed under, not the one it ended at after redirects.
    bool is_home(const RoastPage& page) const { return url_compare_form(page.url) == compare_form; }
};

// Adds checks 1 to 23, including those of category "speed". Checks on the page itself mostly run
// over `answering`, the site-wide ones read the crawl facts and add a single entry.
void technical_checks(CheckList& list, const std::vector<RoastPage>& pages, const PageSet& all,
                      const PageSet& answering, const PageSet& indexable,
                      const PageSet& indexable_content, const CrawlFacts& facts, const Site& site,
                      uint8_t home_compression) {
    std::vector<std::string> errors;
    // Status 0 is listed as no answer and 400 and up with the code, so a page that answered 301 or
    // 204 is not an error here.
    for (const RoastPage& page : pages) {
        if (page.status == 0)
            errors.push_back(page.url + " (no answer)");
        else if (page.status >= 400)
            errors.push_back(page.url + " (" + std::to_string(page.status) + ")");
    }
    list.add(1, std::move(errors));
    // Checks 2 and 3 exclude each other: more than one redirect is a chain, exactly one that ends
    // in a 200 is a redirected URL.
    list.add(2, urls_where(all, [](const RoastPage& p) { return p.redirects > 1; }));
    list.add(
        3, urls_where(all, [](const RoastPage& p) { return p.redirects == 1 && p.status == 200; }));
    list.add(4, urls_where(answering, has_noindex));

    auto canonical_entry = [](const RoastPage& p) { return arrow(p.url, p.canonical); };
    // A canonical from which no host can be read is left out of both this check and the next. For
    // the others the host decides: different from the site's is check 5, the same is check 6.
    list.add(5, entries_where(
                    answering,
                    [&](const RoastPage& p) {
                        if (p.canonical.empty()) return false;
                        const std::string host = url_host(p.canonical);
                        return !host.empty() && host != site.host;
                    },
                    canonical_entry));
    list.add(6, entries_where(
                    answering,
                    [&](const RoastPage& p) {
                        if (p.canonical.empty()) return false;
                        const std::string host = url_host(p.canonical);
                        if (host.empty() || host != site.host) return false;
                        const std::string target = url_compare_form(p.canonical);
                        // Both addresses of the page are allowed targets. A page reached through a
                        // redirect may name its final URL as canonical without being reported.
                        return target != url_compare_form(p.final_url) &&
                               target != url_compare_form(p.url);
                    },
                    canonical_entry));
    // Runs over `indexable` and not `indexable_content`: the latter holds pages of kind "content"
    // only, so attachments, tags and authors could never match there. The same goes for check 8.
    list.add(7, urls_where(indexable,
                           [](const RoastPage& p) { return classify_url(p.url) == "attachment"; }));
    list.add(8, urls_where(indexable, [](const RoastPage& p) {
                 const std::string_view kind = classify_url(p.url);
                 return kind == "tag" || kind == "author";
             }));
    list.add(9, urls_where(indexable_content, page_lacks_canonical));
    if (site.url.starts_with("http://")) list.add(10, {site.url});
    list.add(11, urls_where(answering, [](const RoastPage& p) { return p.mixed_content > 0; }));
    list.add(12, urls_where(answering, page_lacks_viewport));
    list.add(13, urls_where(answering, page_lacks_lang));
    list.add(14, entries_where(
                     answering, [](const RoastPage& p) { return p.ttfb_ms > 800; },
                     [](const RoastPage& p) {
                         return p.url + " (" + std::to_string(p.ttfb_ms) + " ms)";
                     }));
    // The size is shown in units of 1024 bytes, rounded down: 400,000 bytes reads "390 KB".
    list.add(15, entries_where(
                     answering, [](const RoastPage& p) { return p.html_bytes > 300000; },
                     [](const RoastPage& p) {
                         return p.url + " (" + std::to_string(p.html_bytes / 1024) + " KB)";
                     }));
    list.add(16, entries_where(
                     answering, [](const RoastPage& p) { return p.blocking_scripts > 2; },
                     [](const RoastPage& p) {
                         return p.url + " (" + std::to_string(p.blocking_scripts) + " scripts)";
                     }));
    if (home_compression == 0) list.add(17, {site.url});
    // Either directive is enough, and only the home page is looked at, so this check has at most
    // the entries that compare equal to the site URL.
    list.add(18, urls_where(answering, [&](const RoastPage& p) {
                 return site.is_home(p) && (p.cache_control.find("no-store") != std::string::npos ||
                                            p.cache_control.find("max-age=0") != std::string::npos);
             }));
    if (!facts.robots_found) list.add(19, {site.url});
    if (facts.robots_disallows_all) list.add(20, {site.url + "/robots.txt"});
    // Needs both the sitemap and robots.txt to exist, so a missing one is reported by check 19 or
    // 22 alone and not here as well.
    if (facts.sitemap_found && facts.robots_found && !facts.robots_lists_sitemap)
        list.add(21, {site.url + "/robots.txt"});
    if (!facts.sitemap_found) list.add(22, {site.url});
    // Depth 5 is the first that counts as more than four clicks. Values above 98 are left out.
    list.add(23, entries_where(
                     answering, [](const RoastPage& p) { return p.depth >= 5 && p.depth <= 98; },
                     [](const RoastPage& p) {
                         return p.url + " (depth " + std::to_string(p.depth) + ")";
                     }));
}

void link_checks(CheckList& list, const std::vector<RoastPage>& pages, const PageSet& answering,
                 const PageSet& indexable_content, const Site& site) {
    // URLs in compare form that answered 404, 410 or 5xx. Other 4xx codes and status 0 do not make
    // a link broken here, though check 1 lists them.
    std::unordered_set<std::string> missing;
    for (const RoastPage& page : pages)
        if (page.status == 404 || page.status == 410 || page.status >= 500)
            missing.insert(url_compare_form(page.url));
    std::vector<std::string> broken;
    for (const RoastPage* page : answering) {
        for (const std::string& link : page->internal_links) {
            // Leaves the inner loop only; the remaining pages then stop at their first link, so
            // the list never passes the cap.
            if (broken.size() == k_broken_link_cap) break;
            // `link` is looked up as it is, so internal_links must hold URLs in the form
            // url_compare_form gives, or nothing would match.
            if (missing.count(link)) broken.push_back(arrow(page->url, link));
        }
    }
    list.add(24, std::move(broken));
    // The home page is exempt, as visitors and crawlers reach it without an internal link.
    list.add(25, urls_where(indexable_content, [&](const RoastPage& p) {
                 return p.inlinks == 0 && !site.is_home(p);
             }));
    // Short pages are exempt: a page needs more than 150 words before two links or fewer are
    // reported.
    list.add(26, urls_where(indexable_content, [](const RoastPage& p) {
                 return internal_link_count(p) <= 2 && p.word_count > 150;
             }));
}

// Relies on the marker "[logo]" at the start of the heading text. Checks 35 to 37 use this one
// test, so they agree on which headings are logos.
bool is_logo_heading(const std::string& text) {
    return text.starts_with("[logo]");
}

// Adds checks 27 to 40, all over indexable content pages, so pages kept out of the index raise no
// title, description or heading findings.
void onpage_checks(CheckList& list, const PageSet& indexable_content, const Site& site) {
    const PageSet& pages = indexable_content;
    list.add(27, urls_where(pages, page_lacks_title));
    // Lengths are counted in code points, not bytes, so an accented letter written as one code
    // point counts once.
    list.add(28, entries_where(
                     pages, [](const RoastPage& p) { return code_point_count(p.title) > 65; },
                     [](const RoastPage& p) {
                         return p.url + " (" + std::to_string(code_point_count(p.title)) + ")";
                     }));
    // Excludes empty titles, which check 27 reports already, and the home page, whose title may be
    // just a name.
    list.add(29, urls_where(pages, [&](const RoastPage& p) {
                 return !p.title.empty() && code_point_count(p.title) <= 19 && !site.is_home(p);
             }));
    list.add(30, duplicate_groups(pages, [](const RoastPage& p) {
                 return std::optional<std::string>(p.title);
             }));
    list.add(31, urls_where(pages, page_lacks_meta_description));
    list.add(32, urls_where(pages, [](const RoastPage& p) {
                 return code_point_count(p.meta_description) > 165;
             }));
    list.add(33, duplicate_groups(pages, [](const RoastPage& p) {
                 return std::optional<std::string>(p.meta_description);
             }));
    list.add(34, urls_where(pages, page_lacks_h1));
    // Logo headings are not counted: a logo H1 plus one text H1 gives 1 and does not fire, two
    // text H1s do.
    list.add(35, urls_where(pages, [](const RoastPage& p) {
                 return std::count_if(p.h1.begin(), p.h1.end(),
                                      [](const std::string& h) { return !is_logo_heading(h); }) > 1;
             }));
    list.add(36, urls_where(pages, [](const RoastPage& p) {
                 return std::any_of(p.h1.begin(), p.h1.end(), is_logo_heading);
             }));
    // Compares the first H1 only. A page without one, or whose first is a logo, returns nullopt
    // and is skipped; otherwise a logo repeated across the site would make one group of all its
    // pages.
    list.add(37, duplicate_groups(pages, [](const RoastPage& p) -> std::optional<std::string> {
                 if (p.h1.empty() || is_logo_heading(p.h1.front())) return std::nullopt;
                 return p.h1.front();
             }));
    list.add(38, urls_where(pages, [](const RoastPage& p) { return p.heading_skip; }));
    list.add(39, entries_where(
                     pages,
                     [](const RoastPage& p) {
                         // The test on `images` comes first and so also guards the division. The
                         // division rounds down, so "over 39" means at least 40 percent: 2 of 5
                         // gives 40 and fires, 1 of 3 gives 33 and does not.
                         return p.images >= 3 && 100 * p.images_no_alt / p.images > 39;
                     },
                     [](const RoastPage& p) {
                         return p.url + " (" + std::to_string(p.images_no_alt) + " of " +
                                std::to_string(p.images) + ")";
                     }));
    list.add(40, urls_where(pages, page_lacks_open_graph));
}

// Adds checks 41 to 43. The last one compares pages with each other, which makes it the most
// expensive of all.
void content_checks(CheckList& list, const PageSet& indexable_content, const Site& site) {
    list.add(41, urls_where(indexable_content, page_lacks_schema));
    list.add(42, entries_where(
                     indexable_content,
                     [&](const RoastPage& p) { return p.word_count <= 299 && !site.is_home(p); },
                     [](const RoastPage& p) {
                         return p.url + " (" + std::to_string(p.word_count) + " words)";
                     }));
    // Very short texts are left out of the comparison: a few shared phrases would be enough to
    // make them look alike. A page of 120 to 299 words can appear in both check 42 and check 43.
    PageSet candidates;
    for (const RoastPage* page : indexable_content)
        if (page->word_count >= 120) candidates.push_back(page);
    list.add(43, near_duplicates(candidates));
}

} // namespace

// For complete sets: each size is the set's own, so no set has numbers beyond those listed.
std::vector<std::pair<size_t, size_t>>
similar_set_pairs(const std::vector<std::vector<uint32_t>>& sets, size_t cap) {
    std::vector<size_t> sizes;
    sizes.reserve(sets.size());
    for (const auto& set : sets) sizes.push_back(set.size());
    return similar_set_pairs(sets, sizes, cap);
}

// Finds the pairs (a, b), a < b, with a Jaccard overlap of at least 0.7, ordered by a and then b,
// and stops at `cap`. Each set must be ascending and free of repeats. `sizes[a]` is the full size
// of set a and may exceed the numbers listed; the surplus stands for numbers no other set has.
std::vector<std::pair<size_t, size_t>>
similar_set_pairs(const std::vector<std::vector<uint32_t>>& sets, const std::vector<size_t>& sizes,
                  size_t cap) {
    std::vector<std::pair<size_t, size_t>> pairs;
    if (cap == 0) return pairs;
    // Two sets at 70 percent share at least 69 percent of each: at most 31 percent of a set of x
    // can be missing from the other, so of any x * 31 / 100 + 1 of its numbers one is in the
    // other. Each set is indexed by that many of its rarest numbers (fewest sets, then lowest
    // first), a set's numbers of its own rarest of all: two sets at 70 percent share one of
    // these, and a number held by nearly every set (the text every page carries) seldom is one.
    // Each pair met so is then compared whole.
    size_t values = 0;
    // The last number is the highest because the sets are ascending. The tables below have one
    // slot per possible value, so sparse, large numbers would cost memory.
    for (const auto& set : sets)
        if (!set.empty()) values = std::max<size_t>(values, size_t{set.back()} + 1);
    std::vector<uint32_t> holding(values, 0);
    for (const auto& set : sets)
        for (uint32_t v : set) ++holding[v];
    std::vector<uint32_t> by_rarity(values);
    std::iota(by_rarity.begin(), by_rarity.end(), uint32_t{0});
    std::sort(by_rarity.begin(), by_rarity.end(), [&](uint32_t a, uint32_t b) {
        // The tie-break by value gives a total order, so all sets pick their rarest numbers by the
        // same ranking. The argument above depends on that.
        return holding[a] != holding[b] ? holding[a] < holding[b] : a < b;
    });
    // The inverse of by_rarity: rank[v] is the place of number v, 0 being the rarest. From here on
    // sets are indexed by rank, so "rarest first" is plain ascending order.
    std::vector<uint32_t> rank(values);
    for (size_t r = 0; r < values; ++r) rank[by_rarity[r]] = static_cast<uint32_t>(r);

    // Each set's indexed numbers as ranks, and which sets index each rank, ascending.
    std::vector<std::vector<uint32_t>> indexed(sets.size());
    std::vector<uint32_t> start(values + 1, 0);
    for (size_t a = 0; a < sets.size(); ++a) {
        // Numbers of its own are the rarest possible, so they use up places in the index first
        // without being stored. With size 100, `wanted` is 32; if 80 numbers are listed, 20 are
        // its own and the 12 rarest listed ones are indexed. If only 68 are listed, 32 are its own
        // and the set is skipped, as 68 shared can never make 70 percent.
        const size_t own = sizes[a] > sets[a].size() ? sizes[a] - sets[a].size() : 0;
        const size_t wanted = sizes[a] * 31 / 100 + 1;
        if (wanted <= own) continue; // only its own numbers: no set can reach it
        std::vector<uint32_t>& ranks = indexed[a];
        for (uint32_t v : sets[a]) ranks.push_back(rank[v]);
        const size_t keep = std::min(ranks.size(), wanted - own);
        // Only the first `keep` ranks need to be in order; the rest are cut off right after.
        std::partial_sort(ranks.begin(), ranks.begin() + static_cast<long>(keep), ranks.end());
        ranks.resize(keep);
        // Counts the holders of rank r one slot further on, so that the running sum below turns
        // the counts into start positions.
        for (uint32_t r : ranks) ++start[r + 1];
    }
    // Holder counts 2, 0, 1 become starts 0, 2, 2, 3: the holders of rank r lie from start[r] to
    // start[r + 1], and the last value is the total.
    for (size_t r = 0; r < values; ++r) start[r + 1] += start[r];
    std::vector<uint32_t> holders(start[values]);
    // The write position of each rank. Sets are visited in ascending order, so the holders of each
    // rank end up ascending too.
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    for (size_t a = 0; a < sets.size(); ++a)
        for (uint32_t r : indexed[a]) holders[next[r]++] = static_cast<uint32_t>(a);
    // Back to the starts: the table is used a second time below, now as the read position of each
    // rank.
    std::copy(start.begin(), start.end() - 1, next.begin());

    // Marks the sets already met for the current a, as two sets can share several indexed numbers
    // and must be compared once.
    std::vector<char> seen(sets.size(), 0);
    std::vector<uint32_t> met;
    for (size_t a = 0; a < sets.size(); ++a) {
        met.clear();
        for (uint32_t r : indexed[a]) {
            // Sets before a that index r were passed already, so a is the next holder of r.
            const uint32_t end = start[r + 1];
            // Stepping past a leaves only later sets, so each pair is met from its lower side and
            // a set is never paired with itself. It has to happen for each indexed rank of a, even
            // without a later holder, or the position would no longer be at the next set.
            for (uint32_t k = ++next[r]; k < end; ++k) {
                const uint32_t b = holders[k];
                if (!seen[b]) {
                    seen[b] = 1;
                    met.push_back(b);
                }
            }
        }
        // The sets were met in order of rank; sorting gives the pairs a stable order and decides
        // which ones fall within the cap.
        std::sort(met.begin(), met.end());
        const size_t x = sizes[a];
        for (uint32_t b : met) {
            // Cleared before either `continue`, so the marks are all zero again when the next a
            // starts.
            seen[b] = 0;
            const size_t y = sizes[b];
            // both <= min(x, y) and both >= 0.7 * union >= 0.7 * max(x, y): a pair whose sizes
            // differ more than that cannot reach the threshold.
            if (10 * std::min(x, y) < 7 * std::max(x, y)) continue;
            const size_t both = audit_detail::shared_count(sets[a], sets[b]);
            // Size of the union. Sizes 100 and 90 with 80 in common give 110, and 80 / 110 = 0.73
            // is a pair; with 78 in common it is 78 / 112 = 0.696 and is not. It cannot be zero,
            // as the two sets share at least one number.
            const size_t either = x + y - both;
            if (static_cast<double>(both) / static_cast<double>(either) < 0.7) continue;
            pairs.emplace_back(a, b);
            if (pairs.size() == cap) return pairs;
        }
    }
    return pairs;
}

// This and the page_lacks_ functions below sit outside the unnamed namespace, so other code can
// apply the very rule a check uses. They look at one page and leave it to the caller to choose
// which pages the rule applies to.
bool page_lacks_canonical(const RoastPage& page) {
    return page.canonical.empty();
}
bool page_lacks_viewport(const RoastPage& page) {
    return !page.has_viewport;
}
bool page_lacks_lang(const RoastPage& page) {
    return page.lang.empty();
}
bool page_lacks_title(const RoastPage& page) {
    return page.title.empty();
}
bool page_lacks_meta_description(const RoastPage& page) {
    return page.meta_description.empty();
}
bool page_lacks_h1(const RoastPage& page) {
    return page.h1.empty();
}
bool page_lacks_open_graph(const RoastPage& page) {
    return !page.has_og;
}
// Pages of 300 words or fewer do not count as lacking structured data.
bool page_lacks_schema(const RoastPage& page) {
    return page.schema_types.empty() && page.word_count > 300;
}

// Runs the groups named in `enabled` and returns the checks that fired, in catalogue order; other
// names are ignored. The names select groups of checks, not catalogue categories: "technical"
// covers the speed checks as well, and "content" includes check 41.
std::vector<AuditCheck> build_audit_checks(const std::vector<RoastPage>& pages,
                                           const CrawlFacts& facts, const std::string& site_url,
                                           uint8_t home_compression,
                                           const std::set<std::string>& enabled) {
    // `answering` holds content pages with status 200 whether they may be indexed or not,
    // `indexable` holds pages of any kind, and `indexable_content` is the part of `indexable` that
    // is content. Moving a check to another set changes which pages it can report.
    PageSet all, answering, indexable, indexable_content;
    for (const RoastPage& page : pages) {
        const bool content = classify_url(page.url) == "content";
        const bool index = is_indexable(page);
        all.push_back(&page);
        if (page.status == 200 && content) answering.push_back(&page);
        if (index) indexable.push_back(&page);
        if (index && content) indexable_content.push_back(&page);
    }
    const Site site{site_url, url_host(site_url), url_compare_form(site_url)};

    CheckList list;
    if (enabled.count("technical"))
        technical_checks(list, pages, all, answering, indexable, indexable_content, facts, site,
                         home_compression);
    if (enabled.count("links")) link_checks(list, pages, answering, indexable_content, site);
    if (enabled.count("onpage")) onpage_checks(list, indexable_content, site);
    if (enabled.count("content")) content_checks(list, indexable_content, site);
    return list.take();
}

// Sorts pointers, so the checks are neither copied nor reordered for the caller. `pages_ok` is the
// base of the percentages.
Json build_roast_findings(const std::vector<AuditCheck>& checks, uint64_t pages_ok) {
    std::vector<const AuditCheck*> sorted;
    for (const AuditCheck& check : checks) sorted.push_back(&check);
    // Highest severity first, then most entries. The sort is stable, so checks equal in both keep
    // the order they came in and the output does not vary between runs.
    std::stable_sort(sorted.begin(), sorted.end(), [](const AuditCheck* a, const AuditCheck* b) {
        if (a->severity != b->severity) return a->severity > b->severity;
        return a->urls.size() > b->urls.size();
    });
    // At least 1, so a crawl without a single good page does not divide by zero.
    const double divisor = static_cast<double>(std::max<uint64_t>(pages_ok, 1));
    Json issues = Json::array();
    for (const AuditCheck* check : sorted) {
        const size_t count = check->urls.size();
        Json samples = Json::array();
        // At most the first eight entries go out, while `count` gives the length of the full list.
        // A share is a rounded percentage: 5 entries on 40 good pages is 12.5 and becomes 13. It
        // is not limited to 100, since entries can also be failed pages or links: 3 errors beside
        // 2 good pages give 150.
        for (size_t i = 0; i < std::min<size_t>(count, 8); ++i) samples.push_back(check->urls[i]);
        issues.push_back(Json{{"kind", check->kind},
                              {"category", check->category},
                              {"severity", static_cast<int64_t>(check->severity)},
                              {"label", check->label},
                              {"advice", check->advice},
                              {"count", static_cast<int64_t>(count)},
                              {"samples", std::move(samples)},
                              {"share", std::round(static_cast<double>(count) / divisor * 100.0)}});
    }
    return issues;
}

// Exactly 200 counts; other 2xx codes do not, in line with the `answering` set above.
uint64_t count_pages_ok(const std::vector<RoastPage>& pages) {
    return static_cast<uint64_t>(std::count_if(pages.begin(), pages.end(),
                                               [](const RoastPage& p) { return p.status == 200; }));
}

} // namespace qv
