/*
 * Builds one text block about a site from a typed domain, fetching a fixed list of paths over
 * https and appending each page's visible text under a heading with its URL. A page that fails,
 * answers outside 2xx or says too little is skipped silently, so the scan fails only for an empty
 * domain or when nothing was collected.
 */
#include "onboarding/site_scan.h"

#include "onboarding/domain.h"
#include "onboarding/page_text.h"
#include "onboarding/setup_client.h"
#include "platform/text.h"

namespace qv {
namespace {

constexpr size_t k_min_page_text_bytes = 80;
constexpr size_t k_max_page_characters = 3000;
constexpr size_t k_enough_characters = 5500;
constexpr size_t k_max_scan_characters = 6000;

} // namespace

Result<std::string> site_scan_website(std::string_view input) {
    const std::string domain = normalize_domain(input);
    if (domain.empty()) return Error("Fill in the domain first");
    const SetupClient client{k_site_page_timeout};
    std::string collected;
    for (std::string_view path : k_scan_paths) {
        const std::string url = "https://" + domain + std::string(path);
        auto page = setup_get(client, url);
        if (page.ok() && page->status >= 200 && page->status <= 299) {
            // A NUL from the page would end the text early for whatever reads it next.
            std::string text = visible_page_text(page_body_text(*page));
            std::erase(text, '\0');
            if (text.size() > k_min_page_text_bytes)
                collected +=
                    "\n--- " + url + " ---\n" + cut_code_points(text, k_max_page_characters);
        }
        // Headings count too: two pages cut at 3000 characters already pass 5500, so the remaining
        // paths are not fetched.
        if (code_point_count(collected) > k_enough_characters) break;
    }
    if (trim(collected).empty())
        return Error("Could not read that website. Check the domain, or fill in the answers by "
                     "hand.");
    return cut_code_points(collected, k_max_scan_characters);
}

} // namespace qv
