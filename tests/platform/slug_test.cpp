/*
 * Checks four ways of turning a title into a URL part. slugify is tested alone against its small
 * accent table; the other three run on shared inputs so that their differences stand side by side.
 */
#include "platform/slug.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

struct TextCase {
    std::string name;
    std::string input;
    std::string expected;
};

TEST(Slug, SlugsKeepAsciiAndTheMappedAccents) {
    // A character without a mapping acts as a separator, and separators at the ends vanish: "Île"
    // loses its first letter and gives "le", and ß splits "Straße" into "stra-e".
    const std::vector<TextCase> cases = {
        {"accented title", "Crème brûlée: 10 tips!", "creme-brulee-10-tips"},
        {"an unmapped capital accent", "Île", "le"},
        {"only separators", "!!!", ""},
        {"capitals with accents", "ÀÉÑ Ü", "aen-u"},
        {"unmapped letters separate", "Straße façade ĩ", "stra-e-fa-ade"},
        {"runs of separators", "  Hello -- World  ", "hello-world"},
        {"digits and ASCII only", "abc123", "abc123"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(slugify(c.input), c.expected);
    }
}

// The expected forms are what Laravel's Str::slug and WordPress's sanitize_title (after
// remove_accents) give for the same texts.
TEST(Slug, EachReceiverKindHasItsOwnForm) {
    struct Case {
        std::string input;
        // Transliterates Cyrillic, spells "@" as "at" and drops dots and apostrophes without a
        // dash.
        std::string framework;
        // Keeps underscores, even doubled ones, writes ß as one "s", and percent-encodes the
        // lowercased UTF-8 bytes of letters it cannot map.
        std::string wordpress;
        // Breaks at an apostrophe, giving "don-t", and drops Cyrillic entirely.
        std::string store;
    };
    const std::vector<Case> cases = {
        {"Chöosing_Trail Running Shoes", "choosing-trail-running-shoes",
         "choosing_trail-running-shoes", "choosing-trail-running-shoes"},
        {"Straße façade", "strasse-facade", "strase-facade", "strasse-facade"},
        {"Ærøskøbing & Co.", "aeroskobing-co", "aeroskobing-co", "aeroskobing-co"},
        {"don't stop @home", "dont-stop-at-home", "dont-stop-home", "don-t-stop-home"},
        {"Москва 2024", "moskva-2024", "%d0%bc%d0%be%d1%81%d0%ba%d0%b2%d0%b0-2024", "2024"},
        {"  --a__b--  ", "a-b", "a__b", "a-b"},
        {"Één ñandú", "een-nandu", "een-nandu", "een-nandu"},
        {"v1.2 release", "v12-release", "v1-2-release", "v1-2-release"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(framework_slug(c.input), c.framework);
        EXPECT_EQ(wordpress_slug(c.input), c.wordpress);
        EXPECT_EQ(store_handle(c.input), c.store);
    }
}

} // namespace
} // namespace qv
