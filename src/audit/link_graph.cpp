/*
 * Treats the crawled pages as a directed graph whose edges are their `internal_links`. One lookup
 * from compare form to page index resolves both the links and the scan address, so links to pages
 * that were not crawled fall away. Inlinks come from one pass over the edges, depths from a
 * breadth-first walk that starts at the scan address. A separate step trims a page's link list
 * while keeping the edges between crawled pages.
 */
#include "audit/link_graph.h"

#include <algorithm>
#include <deque>
#include <string>
#include <unordered_map>

#include "audit/url_rules.h"

namespace qv {

void measure_link_graph(std::vector<RoastPage>& pages, std::string_view scan_url,
                        bool sitemap_found) {
    // A key that is some page's final address names the last such page; otherwise the last page
    // requested under it.
    std::unordered_map<std::string, size_t> by_address;
    for (size_t i = 0; i < pages.size(); ++i) by_address[url_compare_form(pages[i].url)] = i;
    for (size_t i = 0; i < pages.size(); ++i) by_address[url_compare_form(pages[i].final_url)] = i;
    auto find = [&](const std::string& key) -> const size_t* {
        auto it = by_address.find(key);
        return it == by_address.end() ? nullptr : &it->second;
    };

    std::vector<uint64_t> inlinks(pages.size(), 0);
    // A page's links to itself are not counted.
    for (size_t i = 0; i < pages.size(); ++i)
        for (const auto& link : pages[i].internal_links)
            if (const size_t* j = find(link); j && *j != i) ++inlinks[*j];

    // The unreached value also marks a page as not yet visited, so cycles end; first in, first out
    // order makes the first depth set the shortest.
    std::vector<uint64_t> depth(pages.size(), k_unreached_depth);
    if (const size_t* home = find(url_compare_form(scan_url))) {
        std::deque<size_t> queue{*home};
        depth[*home] = 0;
        while (!queue.empty()) {
            size_t x = queue.front();
            queue.pop_front();
            for (const auto& link : pages[x].internal_links) {
                const size_t* j = find(link);
                if (!j || depth[*j] != k_unreached_depth) continue;
                depth[*j] = depth[x] + 1;
                queue.push_back(*j);
            }
        }
    }
    for (size_t i = 0; i < pages.size(); ++i) {
        pages[i].inlinks = sitemap_found ? inlinks[i] : 1;
        pages[i].depth = sitemap_found ? depth[i] : 1;
    }
}

void bound_page_links(RoastPage& page, const std::unordered_set<std::string>& crawled,
                      size_t others_kept) {
    // Captured by reference, so the count runs across the whole list: with `others_kept` 2, the
    // third uncrawled link is the first dropped.
    size_t others = 0;
    auto dropped = std::remove_if(page.internal_links.begin(), page.internal_links.end(),
                                  [&](const std::string& link) {
                                      if (crawled.count(link)) return false;
                                      return ++others > others_kept;
                                  });
    // Taken before the erase, which invalidates `dropped`.
    const size_t count = static_cast<size_t>(page.internal_links.end() - dropped);
    if (count == 0) return;
    page.internal_links.erase(dropped, page.internal_links.end());
    page.internal_links.shrink_to_fit();
    page.internal_links_dropped += count;
}

} // namespace qv
