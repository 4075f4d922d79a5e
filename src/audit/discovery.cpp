#include "audit/discovery.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <unordered_set>

#include "audit/url_rules.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "platform/url.h"
#include "platform/utf8.h"
#include "records/audit_lists.h"

namespace qv {

namespace {

constexpr size_t k_max_sitemaps = 40;

// The text without its first `n` characters (code points).
std::string drop_code_points(std::string_view text, size_t n) {
    size_t i = 0;
    while (n > 0 && i < text.size()) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        --n;
    }
    return std::string(text.substr(i));
}

// Lines split at each line feed, a carriage return before it dropped, each trimmed.
std::vector<std::string> trimmed_lines(std::string_view body) {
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

bool is_success(int status) {
    return status >= 200 && status <= 299;
}

} // namespace

std::string site_base_address(std::string_view address) {
    auto url = parse_url(address);
    if (!url) return std::string(address);
    return url->origin();
}

RobotsFacts read_robots_txt(std::string_view body) {
    RobotsFacts facts;
    const std::vector<std::string> lines = trimmed_lines(body);
    for (const auto& line : lines) {
        if (!to_lower(line).starts_with("sitemap:")) continue;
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
        std::erase(lower, ' ');
        if (lower == "disallow:/") facts.disallows_all = true;
    }
    return facts;
}

std::vector<std::string> extract_sitemap_locs(std::string_view document) {
    const Regex loc = Regex::built_in(R"((?is)<loc>\s*(?:<!\[CDATA\[)?\s*([^<\s\]]+))");
    std::vector<std::string> values;
    for (const Match& m : loc.find_all(document))
        if (m.group(1)) values.push_back(m.group(1)->text);
    return values;
}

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

CrawlFacts discover_site_pages(const AuditClient& client, std::string_view scan_url,
                               std::string_view site_host) {
    CrawlFacts facts;
    const std::string base = site_base_address(scan_url);
    std::vector<std::string> sitemaps;

    AuditResponse robots = audit_request(client, base + "/robots.txt");
    if (robots.error.empty() && is_success(robots.status)) {
        std::string body = valid_utf8(robots.body);
        if (to_lower(body).find("<html") == std::string::npos) {
            facts.robots_found = true;
            RobotsFacts read = read_robots_txt(body);
            sitemaps = std::move(read.sitemaps);
            facts.robots_lists_sitemap = read.lists_sitemap;
            facts.robots_disallows_all = read.disallows_all;
        }
    }
    for (std::string_view path : {"/sitemap.xml", "/wp-sitemap.xml", "/sitemap_index.xml"}) {
        bool listed = std::any_of(sitemaps.begin(), sitemaps.end(),
                                  [&](const std::string& s) { return s.ends_with(path); });
        if (!listed) sitemaps.push_back(base + std::string(path));
    }

    std::deque<std::string> queue(sitemaps.begin(), sitemaps.end());
    std::set<std::string> taken;
    std::vector<std::string> raw_pages;
    while (!queue.empty()) {
        std::string address = std::move(queue.front());
        queue.pop_front();
        if (!taken.insert(address).second) continue;
        if (taken.size() > k_max_sitemaps) continue;
        AuditResponse answer = audit_request(client, address);
        if (!answer.error.empty() || !is_success(answer.status)) continue;
        std::string body = valid_utf8(answer.body);
        if (body.find("<loc") == std::string::npos) continue;
        facts.sitemap_found = true;
        for (auto& value : extract_sitemap_locs(body)) {
            std::string lower = to_lower(value);
            bool nested = lower.ends_with(".xml") || (lower.find("sitemap") != std::string::npos &&
                                                      lower.find(".xml") != std::string::npos);
            if (nested)
                queue.push_back(std::move(value));
            else
                raw_pages.push_back(std::move(value));
        }
    }
    facts.sitemap_urls = collect_new_urls(raw_pages, site_host);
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

std::vector<std::string> select_crawl_urls(const std::vector<std::string>& sitemap_urls,
                                           std::string_view scan_url, const RoastOptions& options) {
    const size_t m = options.max_pages;
    std::vector<std::string> candidates =
        apply_url_filters(sitemap_urls, options.include, options.exclude);
    const std::string home = url_compare_form(scan_url);
    std::erase_if(candidates, [&](const std::string& a) { return url_compare_form(a) == home; });

    std::vector<std::string> chosen;
    if (candidates.size() < m) {
        chosen = std::move(candidates);
    } else {
        const size_t wanted = m > 0 ? m - 1 : 0;
        auto [content, other] = split_content_urls(candidates);
        const size_t reserve = std::min(wanted / 10, other.size());
        const size_t quota = wanted - reserve;

        std::vector<std::string> section_names;
        std::map<std::string, std::vector<std::string>> sections;
        for (const auto& address : content) {
            std::string p = url_path(address);
            std::string_view rest = p;
            while (rest.starts_with('/')) rest.remove_prefix(1);
            std::string section(rest.substr(0, rest.find('/')));
            auto [it, added] = sections.try_emplace(section);
            if (added) section_names.push_back(section);
            it->second.push_back(address);
        }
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
