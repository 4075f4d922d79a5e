#include "onboarding/site_scan.h"

#include "onboarding/domain.h"
#include "onboarding/page_text.h"
#include "onboarding/setup_client.h"
#include "platform/text.h"

namespace qv {
namespace {

constexpr size_t kMinPageTextBytes = 80;
constexpr size_t kMaxPageCharacters = 3000;
constexpr size_t kEnoughCharacters = 5500;
constexpr size_t kMaxScanCharacters = 6000;

} // namespace

Result<std::string> site_scan_website(std::string_view input) {
    const std::string domain = normalize_domain(input);
    if (domain.empty()) return Error("Fill in the domain first");
    const SetupClient client{kSitePageTimeout};
    std::string collected;
    for (std::string_view path : kScanPaths) {
        const std::string url = "https://" + domain + std::string(path);
        auto page = setup_get(client, url);
        if (page.ok() && page->status >= 200 && page->status <= 299) {
            // A NUL from the page would end the text early for whatever reads it next.
            std::string text = visible_page_text(page_body_text(*page));
            std::erase(text, '\0');
            if (text.size() > kMinPageTextBytes)
                collected += "\n--- " + url + " ---\n" + cut_code_points(text, kMaxPageCharacters);
        }
        if (code_point_count(collected) > kEnoughCharacters) break;
    }
    if (trim(collected).empty())
        return Error("Could not read that website. Check the domain, or fill in the answers by "
                     "hand.");
    return cut_code_points(collected, kMaxScanCharacters);
}

} // namespace qv
