#include "onboarding/page_text.h"

#include "platform/regex.h"
#include "platform/text.h"

#include <vector>

namespace qv {
namespace {

// Elements whose content a visitor does not read as the page's text. A name also starts a
// match at an opening tag that merely begins with it (<navbar> runs to the next </nav>).
const std::vector<Regex>& hidden_elements() {
    static const std::vector<Regex> patterns = [] {
        std::vector<Regex> out;
        for (const char* name :
             {"script", "style", "nav", "footer", "header", "aside", "noscript", "svg"}) {
            out.push_back(
                Regex::built_in(std::string("(?is)<") + name + "[\\s\\S]*?</" + name + ">"));
        }
        return out;
    }();
    return patterns;
}

std::string replace_plain(std::string text, std::string_view from, std::string_view to) {
    std::string out;
    size_t pos = 0;
    while (true) {
        size_t hit = text.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(text, pos, hit - pos);
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text, pos);
    return out;
}

std::string first_capture(const Regex& pattern, std::string_view page) {
    auto match = pattern.find(page);
    if (!match || !match->group(1)) return "";
    return trim(match->group(1)->text);
}

} // namespace

std::string visible_page_text(std::string_view html) {
    static const Regex title = Regex::built_in("(?is)<title[^>]*>(.*?)</title>");
    static const Regex description = Regex::built_in(
        R"re((?is)<meta[^>]+name=["']description["'][^>]+content=["']([^"']*)["'])re");
    static const Regex tag = Regex::built_in("<[^>]+>");
    static const Regex spaces = Regex::built_in("\\s+");

    std::string body(html);
    for (const Regex& element : hidden_elements()) body = element.replace_all(body, " ");
    body = tag.replace_all(body, " ");
    body = replace_plain(std::move(body), "&nbsp;", " ");
    body = replace_plain(std::move(body), "&amp;", "&");
    body = replace_plain(std::move(body), "&quot;", "\"");
    body = replace_plain(std::move(body), "&#39;", "'");
    body = trim(spaces.replace_all(body, " "));

    return trim(first_capture(title, html) + "\n" + first_capture(description, html) + "\n" + body);
}

} // namespace qv
