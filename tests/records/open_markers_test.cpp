/*
 * Checks the search for [[ ]] markers left in an article and the refusal text built from the list
 * found. Repeats are kept, so the count in the refusal is the number of places to edit.
 */
#include "records/open_markers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

TEST(OpenMarkers, FindsEveryClosedMarkerOfUpTo300CharactersInOrder) {
    // 300 is the longest inner text that still counts; one character more and nothing is reported.
    // An empty pair, an unclosed one and one with a bracket inside are no markers either.
    const std::string long_inner(300, 'x');
    const std::string too_long(301, 'x');
    const struct {
        std::string html;
        std::vector<std::string> markers;
    } cases[] = {
        {"<p>No markers here, only [single] brackets.</p>", {}},
        {"<p>[[PLACEHOLDER: price]] and [[PLACEHOLDER: price]]</p>",
         {"[[PLACEHOLDER: price]]", "[[PLACEHOLDER: price]]"}},
        {"[[a]] then [[b c]]", {"[[a]]", "[[b c]]"}},
        {"[[" + long_inner + "]]", {"[[" + long_inner + "]]"}},
        {"[[" + too_long + "]]", {}},
        {"[[holds ] a bracket]]", {}},
        {"[[]]", {}},
        {"[[unclosed", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(find_open_markers(c.html), c.markers) << c.html;

    // Characters, not bytes: 300 two-byte letters still make a marker.
    std::string umlauts;
    for (int i = 0; i < 300; ++i) umlauts += "\xC3\xA4"; // ä
    // The inner text is 600 bytes long, so a limit counted in bytes would find nothing.
    EXPECT_EQ(find_open_markers("[[" + umlauts + "]]").size(), 1u);
}

TEST(OpenMarkers, TheRefusalCountsThemAndQuotesTheFirst) {
    EXPECT_EQ(open_markers_refusal({"[[PLACEHOLDER: price]]", "[[b]]"}),
              "The article still contains 2 open marker(s) in [[ ]] that need real input or an "
              "edit first, for example [[PLACEHOLDER: price]]");
}

} // namespace
} // namespace qv
