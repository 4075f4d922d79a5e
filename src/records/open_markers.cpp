/*
 * Collects the bracketed placeholders left in an article and words the refusal that counts them
 * and quotes the first.
 */
#include "records/open_markers.h"

#include "platform/regex.h"

namespace qv {

std::vector<std::string> find_open_markers(std::string_view html) {
    // "[[]]" is no match, since at least one character must stand between the brackets.
    static const Regex k_marker = Regex::built_in(R"(\[\[[^\]]{1,300}\]\])");
    std::vector<std::string> found;
    for (const Match& match : k_marker.find_all(html)) found.push_back(match.text());
    return found;
}

std::string open_markers_refusal(const std::vector<std::string>& markers) {
    return "The article still contains " + std::to_string(markers.size()) +
           " open marker(s) in [[ ]] that need real input or an edit first, for example " +
           markers.front();
}

} // namespace qv
