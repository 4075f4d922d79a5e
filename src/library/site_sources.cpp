/*
 * Fetches a website's pages over HTTP, turns them into plain text and has that text sorted into
 * proposed building blocks for the site's owner. experience_from_website drives the work: it reads
 * the site's domain and extra sources from the database, runs collect_site_pages on each address,
 * passes the joined text to sort_document_into_blocks and drops proposals that mostly repeat
 * existing blocks. collect_site_pages reads one start page, gathers links from it and optionally
 * from sitemaps, ranks them with classify_owner_page and fetches the best within a budget. The
 * database lock is held in short scopes and released during page fetches and sorting. The smaller
 * functions at the end maintain the list of extra sources.
 */
#include "library/site_sources.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "ai/provider.h"
#include "library/block_sorting.h"
#include "library/documents.h"
#include "library/search.h"
#include "onboarding/domain.h"
#include "onboarding/page_text.h"
#include "platform/ascii.h"
#include "platform/http.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "records/word_sets.h"
#include "store/site_row.h"
#include "store/store.h"
#include "store/topic_row.h"

namespace qv {
namespace {

constexpr std::string_view k_user_agent = "Mozilla/5.0 (compatible; QuorvaneSetup/1.0)";
constexpr auto k_page_timeout = std::chrono::seconds(12);
// Counted in code points per page; a longer page is cut, not dropped.
constexpr size_t k_page_chars = 8000;
constexpr size_t k_min_page_chars = 120;
// The top-level limit applies to one sitemap file. Nested sitemaps can add at most 8 * 1500 =
// 12000 entries, counted before addresses outside the site are removed.
constexpr size_t k_top_sitemap_entries = 2000;
constexpr size_t k_nested_sitemaps = 8;
constexpr size_t k_nested_entries = 1500;

// Matched as substrings of the link's URL and text, so a stem such as "tarie" covers "tarieven".
// Overlapping entries add up: "ervaringen" also contains "ervaring" and scores for both.
constexpr std::array<std::string_view, 32> k_page_words = {
    "over-ons",     "over-mij", "about",      "ervaring",     "werkwijze",  "aanpak",  "faq",
    "veelgestelde", "vragen",   "diensten",   "services",     "specialist", "prijs",   "tarie",
    "price",        "pricing",  "reviews",    "ervaringen",   "klanten",    "cases",   "portfolio",
    "referent",     "team",     "kennisbank", "blog",         "tips",       "contact", "pakket",
    "tarief",       "proces",   "garantie",   "opdrachtgever"};
// A word that is also in k_page_words, such as "portfolio" or "team", scores in both lists, so it
// is worth 4 instead of 2.
constexpr std::array<std::string_view, 11> k_extra_words = {
    "project",   "portfolio", "case",     "werk-", "/werk",  "prijzen",
    "pakketten", "tarieven",  "over-ons", "team",  "klanten"};
// Looked for anywhere in the lowercased URL, not just at its end, so photo.jpg?w=300 is left out
// as well.
constexpr std::array<std::string_view, 16> k_excluded = {
    ".jpg", ".jpeg", ".png",     ".gif",     ".webp", ".svg",  ".pdf",      ".zip",
    ".css", ".js",   "wp-admin", "wp-login", "/feed", "/cart", "/checkout", "/login"};
// The leading slash ties the word to the start of a path segment: /blog/post matches, /our-blog
// does not.
constexpr std::array<std::string_view, 6> k_blog = {"/blog",    "/nieuws",     "/news",
                                                    "/artikel", "/kennisbank", "/magazine"};
constexpr std::array<std::string_view, 5> k_social = {"linkedin.com", "facebook.com",
                                                      "instagram.com", "x.com", "twitter.com"};

template <size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& parts) {
    for (std::string_view p : parts)
        if (text.find(p) != std::string_view::npos) return true;
    return false;
}

// The host must already be normalized, because only the url goes through normalize_domain here.
bool same_site(std::string_view url, std::string_view host) {
    const std::string found = normalize_domain(url);
    return found == host || www_alternative(found) == host;
}

// The page's body as text, or none for a failed request, a status outside 2xx or a body past
// the cap.
std::optional<std::string> fetch(const std::string& url) {
    HttpRequest request;
    request.url = url;
    request.timeout = k_page_timeout;
    request.user_agent = std::string(k_user_agent);
    request.max_redirects = 5;
    request.max_body_bytes = k_max_page_bytes;
    auto response = http_send(request);
    if (!response.ok() || response->status < 200 || response->status > 299) return std::nullopt;
    return body_text(*response);
}

// The scheme, host and port of an address ("http://127.0.0.1:8080"), so pages of a site served
// over http or on a port are found where they are.
std::string origin_of(std::string_view url) {
    const size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return "https://" + normalize_domain(url);
    const size_t host_end = url.find_first_of("/?#", scheme_end + 3);
    return to_lower(url.substr(0, host_end));
}

bool http_address(std::string_view url) {
    const std::string lower = to_lower(url.substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

// Works for page sitemaps and sitemap indexes alike, since both put addresses in <loc>. Trailing
// slashes are removed so entries compare equal to the URLs from extract_site_links.
std::vector<std::string> sitemap_entries(std::string_view xml, size_t limit) {
    static const Regex k_loc = Regex::built_in(R"((?i)<loc>\s*([^<\s]+)\s*</loc>)");
    std::vector<std::string> out;
    for (const Match& m : k_loc.find_all(xml)) {
        if (out.size() == limit) break;
        out.push_back(without_trailing_slashes(m.group(1)->text));
    }
    return out;
}

std::vector<std::string> topic_words_of(const Topic& topic) {
    WordSet words;
    // Keywords that do not parse or are not an array are ignored, and the topic's name alone
    // supplies the words.
    const Json keywords = parse_json(topic.keywords).value_or(Json());
    if (keywords.is_array())
        for (const Json& k : keywords)
            if (k.is_string()) collect_term_set(k.get<std::string>(), words);
    collect_term_set(topic.name, words);
    return std::vector<std::string>(words.begin(), words.end());
}

} // namespace

// Takes the domain itself or a subdomain, such as nl.linkedin.com. The added dot matters: without
// it, barx.com would count as x.com.
bool is_social_network_host(std::string_view host) {
    const std::string lower = to_lower(host);
    for (std::string_view social : k_social)
        if (lower == social || lower.ends_with("." + std::string(social))) return true;
    return false;
}

// Each listed word found adds 2 and each topic word 5, once however often it occurs. A link to
// /tarieven with the text "Tarieven" gets 2 for "tarie" and 2 for "tarieven". Topic words must
// arrive in lower case, as only the haystack is lowered, and empty ones are passed over because
// find would match them everywhere.
int classify_owner_page(std::string_view url, std::string_view text,
                        const std::vector<std::string>& topic_words) {
    const std::string haystack = to_lower(url) + " " + to_lower(text);
    int score = 0;
    for (std::string_view w : k_page_words) score += haystack.find(w) != std::string::npos ? 2 : 0;
    for (std::string_view w : k_extra_words) score += haystack.find(w) != std::string::npos ? 2 : 0;
    for (const std::string& w : topic_words)
        score += !w.empty() && haystack.find(w) != std::string::npos ? 5 : 0;
    return score;
}

// Returns links in page order; when a URL occurs twice, the first link's text is kept. The pattern
// ends the address at "#", so fragments are dropped and a link that is only a fragment does not
// match.
std::vector<SiteLink> extract_site_links(std::string_view html, std::string_view base,
                                         std::string_view host) {
    static const Regex k_link =
        Regex::built_in(R"RX((?is)<a\s[^>]*?href=["']([^"'#]+)[^"']*["'][^>]*>(.*?)</a>)RX");
    static const Regex k_tag = Regex::built_in("<[^>]+>");
    std::vector<SiteLink> out;
    std::vector<std::string> seen;
    for (const Match& m : k_link.find_all(html)) {
        const std::string href = trim(m.group(1)->text);
        std::string url;
        // The "//" case has to come before "/", or an address that names its own host would be
        // appended to base as a path.
        if (href.starts_with("http"))
            url = href;
        else if (href.starts_with("//"))
            url = "https:" + href;
        else if (href.starts_with("/"))
            url = std::string(base) + href;
        else if (href.starts_with("mailto:") || href.starts_with("tel:") ||
                 href.starts_with("javascript:"))
            continue;
        else
            url = std::string(base) + "/" + href;
        if (!same_site(url, host)) continue;
        if (contains_any(to_lower(url), k_excluded)) continue;
        // Done before the duplicate check, so /team/ and /team count as one page.
        url = without_trailing_slashes(url);
        if (std::find(seen.begin(), seen.end(), url) != seen.end()) continue;
        seen.push_back(url);
        // Inner tags become spaces so that neighbouring words do not run together. A link around
        // just an image ends up with empty text and is then scored on its URL.
        out.push_back({url, trim(k_tag.replace_all(m.group(2) ? m.group(2)->text : "", " "))});
    }
    return out;
}

bool looks_like_auth_wall(std::string_view text) {
    // A page this short is treated as a wall whatever it says. From 400 code points on, the
    // phrases decide; "sign in" needs "join now" beside it because ordinary pages carry it too.
    if (code_point_count(text) < 400) return true;
    const std::string lower = to_lower(text);
    return lower.find("authwall") != std::string::npos ||
           (lower.find("sign in") != std::string::npos &&
            lower.find("join now") != std::string::npos) ||
           lower.find("log in to continue") != std::string::npos;
}

// Gives none when no start page can be read or the one that answers is empty. After that, failures
// merely leave pages out, so a result has at least one page.
std::optional<CollectedPages> collect_site_pages(std::string_view start_url,
                                                 const CollectOptions& options) {
    const std::string start(start_url);
    std::vector<std::string> candidates = {start};
    const std::string start_host = normalize_domain(start);
    if (!start_host.empty()) {
        // The second candidate is the same address with the other form of the host, fetched only
        // if the first request fails.
        std::string twin = start;
        if (const size_t at = twin.find(start_host); at != std::string::npos)
            twin.replace(at, start_host.size(), www_alternative(start_host));
        candidates.push_back(twin);
    }
    std::optional<std::string> html;
    std::string address;
    for (const std::string& candidate : candidates) {
        html = fetch(candidate);
        if (html) {
            address = candidate;
            break;
        }
    }
    if (!html || html->empty()) return std::nullopt;
    // Taken from the candidate that answered, so relative links and sitemap addresses go to the
    // host that works.
    const std::string base = origin_of(address);
    const std::string host = normalize_domain(base);

    CollectedPages out;
    // The start page is kept whatever its length; k_min_page_chars applies only to the pages that
    // follow.
    out.text =
        "--- " + address + " ---\n" + cut_code_points(visible_page_text(*html), k_page_chars);
    out.pages = 1;
    if (options.page_budget == 0) return out;

    std::vector<SiteLink> links = extract_site_links(*html, base, host);
    if (options.read_sitemaps) {
        std::vector<std::string> pages, nested;
        // Tried in order until one yields an entry. A file that loads but holds no <loc> does not
        // stop the search.
        for (std::string_view map : {"/sitemap.xml", "/wp-sitemap.xml", "/sitemap_index.xml"}) {
            if (!pages.empty() || !nested.empty()) break;
            auto xml = fetch(base + std::string(map));
            if (!xml) continue;
            for (std::string& entry : sitemap_entries(*xml, k_top_sitemap_entries))
                (entry.ends_with(".xml") ? nested : pages).push_back(std::move(entry));
        }
        // The limit counts positions in the list, so an entry skipped for being on another host
        // still uses one of the eight. Only one level is followed: an .xml entry inside a nested
        // sitemap is dropped.
        for (size_t i = 0; i < nested.size() && i < k_nested_sitemaps; ++i) {
            // A nested sitemap is read only on the site itself.
            if (!http_address(nested[i]) || !same_site(nested[i], host)) continue;
            auto xml = fetch(nested[i]);
            if (!xml) continue;
            for (std::string& entry : sitemap_entries(*xml, k_nested_entries))
                if (!entry.ends_with(".xml")) pages.push_back(std::move(entry));
        }
        // A sitemap may name any address; only the site's own pages over http(s) are read.
        for (std::string& page : pages) {
            if (!http_address(page) || !same_site(page, host)) continue;
            // A page already linked keeps its link text, which helps its score; a page known only
            // from the sitemap is scored on its URL. New entries join links at once, so repeats
            // within the sitemap are caught too.
            const bool known = std::any_of(links.begin(), links.end(),
                                           [&](const SiteLink& l) { return l.url == page; });
            if (!known) links.push_back({std::move(page), ""});
        }
    }
    // Takes out the site root and the start address, whose text is already in the result.
    const std::string bare_start = without_trailing_slashes(address);
    std::erase_if(links, [&](const SiteLink& l) {
        const std::string url = without_trailing_slashes(l.url);
        return url == base || url == bare_start;
    });
    if (options.skip_blog)
        std::erase_if(links,
                      [](const SiteLink& l) { return contains_any(to_lower(l.url), k_blog); });
    std::vector<std::pair<int, SiteLink>> ranked;
    // std::move is only a cast here: the link is moved inside emplace_back, after
    // classify_owner_page has read it.
    for (SiteLink& l : links)
        ranked.emplace_back(classify_owner_page(l.url, l.text, options.topic_words), std::move(l));
    // Stable, so equal scores keep their order: links from the start page come before sitemap
    // entries.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });

    // Counts attempts, not successes. A page that fails or is too short uses up budget too, which
    // bounds the number of requests.
    size_t budget = options.page_budget;
    for (const auto& [score, link] : ranked) {
        if (budget == 0) break;
        --budget;
        // One topic word is worth 5, so a score of 4 or less means none matched, and the sorting
        // puts every later link at or below that score. Such pages are read only until three are
        // collected, the start page included.
        if (!options.topic_words.empty() && score <= 4 && out.pages > 2) break;
        auto page = fetch(link.url);
        if (!page) continue;
        const std::string text = visible_page_text(*page);
        if (code_point_count(text) <= k_min_page_chars) continue;
        out.text += "\n\n--- " + link.url + " ---\n" + cut_code_points(text, k_page_chars);
        ++out.pages;
    }
    return out;
}

// Stores the address trimmed and without trailing slashes. A host without a dot, such as
// "localhost", is refused.
Result<void> add_site_source(Db& db, SiteId site_id, std::string_view url) {
    const std::string address = without_trailing_slashes(trim(url));
    const std::string host = normalize_domain(address);
    if (host.empty() || host.find('.') == std::string::npos)
        return Error("That does not look like a web address");
    if (is_social_network_host(host))
        return Error("LinkedIn and other social networks cannot be read without logging in. Save "
                     "the profile as PDF and drop it in the upload box instead.");
    auto held = db.lock();
    // With OR IGNORE, a row that breaks a uniqueness rule of the table is skipped without an
    // error, and the caller still gets Ok.
    QV_TRY(execute(held, "INSERT OR IGNORE INTO site_sources (site_id, url) VALUES (?1, ?2)",
                   {site_id, address}));
    return Ok();
}

Result<std::vector<Json>> list_site_sources(Db& db, SiteId site_id) {
    auto held = db.lock();
    return query_json_rows(
        held, "SELECT id, site_id, url FROM site_sources WHERE site_id=?1 ORDER BY id", {site_id});
}

// An id that does not exist deletes nothing and is still Ok.
Result<void> delete_site_source(Db& db, int64_t id) {
    auto held = db.lock();
    QV_TRY(execute(held, "DELETE FROM site_sources WHERE id=?1", {id}));
    return Ok();
}

// Returns the proposed blocks, the number of pages read and the addresses skipped. An unreadable
// domain ends the run only when there are no other sources to fall back on.
Result<Json> experience_from_website(Db& db, SiteId site_id, std::optional<int64_t> topic_id,
                                     std::string_view instructions, bool skip_blog) {
    ProviderConfig config;
    std::string domain;
    std::optional<Topic> topic;
    std::vector<std::string> sources;
    {
        // Everything needed later is copied out in this scope, so the lock is free during the
        // fetches, each of which may take up to k_page_timeout.
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(config, text_provider_config(held));
        QV_ASSIGN_OR_RETURN(auto site, find_site(held, site_id));
        if (!site) return Error("Query returned no rows");
        domain = site->domain;
        if (topic_id) {
            auto found = find_topic(held, *topic_id);
            // A failed lookup is not an error: the run goes on without topic words or a topic
            // name.
            if (found.ok()) topic = std::move(*found);
        }
        QV_ASSIGN_OR_RETURN(auto rows, query_json_rows(held,
                                                       "SELECT url FROM site_sources WHERE "
                                                       "site_id=?1 ORDER BY id",
                                                       {site_id}));
        for (const Json& r : rows) sources.push_back(json_str_member(r, "url"));
    }
    const std::string host = normalize_domain(domain);
    if (host.empty() && sources.empty())
        return Error(
            "This website has no domain yet. Fill in the domain in the site settings first.");
    const std::vector<std::string> words =
        topic ? topic_words_of(*topic) : std::vector<std::string>{};

    std::string collected;
    size_t pages = 0;
    Json skipped = Json::array();
    if (!host.empty()) {
        // With a topic, fewer pages are read but they are chosen by its words. Only the site's own
        // domain has its sitemaps read.
        auto own =
            collect_site_pages("https://" + host, {words, topic ? 10u : 15u, true, skip_blog});
        if (!own) {
            if (sources.empty())
                return Error("Could not read that website. Check the domain in the site settings.");
            skipped.push_back(host);
        } else {
            // Fifteen linked pages plus the start page could bring 16 * 8000 = 128000 code points,
            // so the cut can drop the lowest-ranked pages. They still count in pages.
            collected += cut_code_points(own->text, 60000);
            pages += own->pages;
        }
    }
    for (const std::string& stored : sources) {
        const std::string address = site_base_url(stored);
        const std::string source_host = normalize_domain(address);
        // A source on the site's own host was covered by the step above; reading it again would
        // double its text.
        if (!host.empty() && (source_host == host || source_host == www_alternative(host)))
            continue;
        const bool social = is_social_network_host(source_host);
        // A budget of 0 reads just the given page of a social network; other sources get up to six
        // linked pages besides the start page.
        auto read = collect_site_pages(address, {words, social ? 0u : 6u, false, skip_blog});
        if (!read || (social && looks_like_auth_wall(read->text))) {
            skipped.push_back(stored);
            continue;
        }
        collected += "\n\n" + cut_code_points(read->text, 20000);
        pages += read->pages;
    }
    // Every page read adds its "--- address ---" header, so this is blank only when no source
    // could be read.
    if (trim(collected).empty())
        return Error("Could not read any of the sources. Paste the text yourself or upload a PDF.");

    std::optional<std::string> topic_name;
    if (topic) topic_name = topic->name;
    QV_ASSIGN_OR_RETURN(auto proposals, sort_document_into_blocks(config, collected, topic_name,
                                                                  instructions, 10, true));
    std::vector<WordSet> existing;
    {
        // Locked again only after the sorting, so blocks added in the meantime are compared too.
        // If the lookup fails, existing stays empty and the proposals are returned unfiltered.
        auto held = db.lock();
        auto blocks = find_blocks_by_type(held, site_id, topic_id);
        if (blocks.ok())
            for (const LibraryChunk& b : *blocks) {
                WordSet set;
                collect_word_set(b.text, set);
                existing.push_back(std::move(set));
            }
    }
    Json kept = Json::array();
    for (Json& proposal : proposals) {
        WordSet words_of;
        collect_word_set(json_str_member(proposal, "text"), words_of);
        bool repeat = false;
        // Without this check a proposal with no words would pass the test below as 0 >= 0 and be
        // dropped as a repeat.
        if (!words_of.empty())
            for (const WordSet& block : existing) {
                size_t shared = 0;
                for (const std::string& w : words_of) shared += block.contains(w) ? 1 : 0;
                // Measures the share of the proposal's own words, in whole numbers: of 10 words, 7
                // shared gives 700 >= 700, a repeat, while 6 gives 600 and is kept. A short
                // proposal contained in a long block is thus dropped, but a long one that extends
                // a short block stays. Proposals are not compared with each other.
                if (shared * 100 >= words_of.size() * 70) {
                    repeat = true;
                    break;
                }
            }
        if (!repeat) kept.push_back(std::move(proposal));
    }
    Json out = Json::object();
    out["blocks"] = kept;
    out["pages"] = pages;
    out["skipped"] = skipped;
    return out;
}

} // namespace qv
