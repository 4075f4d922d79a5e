// The broken pages and redirects an audit reports, beside what Debian's linkchecker finds on the
// same nginx site.
#include "audit/scans.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "audit/audit_site.h"
#include "audit/scan_fixture.h"
#include "platform/url.h"

namespace qv {
namespace {

using Strings = std::vector<std::string>;
using Set = std::set<std::string>;

// Rows of linkchecker's CSV output (";" between fields, fields in double quotes may hold line
// breaks and doubled quotes), comment lines dropped.
std::vector<Strings> read_csv(const std::string& text) {
    std::vector<Strings> rows;
    Strings row;
    std::string field;
    bool quoted = false, line_start = true;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A "#" opens a comment only at the start of a row, not inside a quoted field that runs
        // over several lines. The inner loop stops on the line break and the outer `++i` steps
        // past it, so no empty row is added and `line_start` stays true for a comment on the next
        // line.
        if (line_start && c == '#' && !quoted) {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        line_start = false;
        if (quoted) {
            // A doubled quote inside quotes is one literal quote: "a""b" reads as a"b. This test
            // must come before the one for a closing quote.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ';') {
            row.push_back(std::move(field));
            // A moved-from string has an unspecified value, so it is cleared before the next field
            // is collected.
            field.clear();
        } else if (c == '\n') {
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
            line_start = true;
        } else if (c != '\r') {
            field += c;
        }
    }
    return rows;
}

std::string run_linkchecker(const std::string& start) {
    // `--verbose` lists valid addresses too; without it the redirects that end well would not show
    // up. The command passes through a shell, so `start` must not contain a single quote.
    std::string command = "linkchecker --no-status --verbose -o csv '" + start + "' 2>/dev/null";
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    // The empty text gives no rows, which the row count assertion in the test then reports.
    if (!pipe) return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Returns the samples of the first issue of this kind, or an empty set if the audit reported none.
// Samples are a shortened list, so a count above 8 fails the test here instead of showing up later
// as a puzzling difference between sets.
Set samples(const Json& result, const std::string& kind) {
    for (const auto& issue : result["issues"])
        if (issue["kind"] == kind) {
            EXPECT_LE(issue["count"].get<size_t>(), 8u) << kind << ": samples would be cut";
            return issue["samples"].get<Set>();
        }
    return {};
}

class LinkcheckerTest : public testing::ScanTest {};

TEST_F(LinkcheckerTest, BrokenPagesAndRedirectsAgree) {
    if (!std::filesystem::exists("/usr/bin/linkchecker")) GTEST_SKIP() << "linkchecker missing";
    test_support::NginxSite site(test_support::audit_site_config());
    test_support::write_audit_site(site, 25);
    site.start();
    const std::string home = site.base_url();

    // linkchecker crawls by links from the home page; every page of this site is linked there.
    const std::vector<Strings> rows = read_csv(run_linkchecker(home + "/"));
    ASSERT_GT(rows.size(), 1u);
    const Strings& head = rows[0];
    // A column that is not in the header gives `head.size()`, so the single check on the largest
    // index below catches any missing name.
    auto column = [&](const char* name) {
        return static_cast<size_t>(std::find(head.begin(), head.end(), name) - head.begin());
    };
    const size_t urlname = column("urlname"), parent = column("parentname"),
                 info = column("infostring"), valid = column("valid"), url = column("url");
    ASSERT_LT(std::max({urlname, parent, info, valid, url}), head.size());
    Set lc_broken, lc_single, lc_chain;
    for (size_t i = 1; i < rows.size(); ++i) {
        const Strings& r = rows[i];
        // A row shorter than the header could not be indexed by all the columns.
        if (r.size() < head.size()) continue;
        // `urlname` may be relative, so it is resolved against the page that links to it. The
        // start address has no parent and uses the home page.
        auto requested = parse_url(r[urlname], r[parent].empty() ? home + "/" : r[parent]);
        ASSERT_TRUE(requested) << r[urlname];
        std::string address = requested->href();
        if (r[valid] == "False") lc_broken.insert(address);
        // The info text names each hop, so an address that goes through two redirects holds the
        // phrase twice and lands in `lc_chain`.
        size_t hops = count_of(r[info], "Redirected to");
        if (hops == 1) lc_single.insert(address);
        if (hops > 1) lc_chain.insert(address);
    }

    RoastOptions options =
        read_roast_options(std::nullopt, home, {{"checks", {"technical", "links"}}});
    // The audit gets the id of a scan row, so the row is inserted first.
    int64_t id =
        testing::insert_row(*db, "INSERT INTO roast_scans (url) VALUES (?1)", {options.url});
    Result<Json> result = run_site_audit(*db, id, options);
    ASSERT_TRUE(result.ok()) << result.error();

    // The audit names each failing page with its status; linkchecker names the address.
    Set audit_broken;
    for (const auto& entry : samples(*result, "status_error"))
        audit_broken.insert(entry.substr(0, entry.rfind(" (")));
    Set linked_broken;
    for (const auto& entry : samples(*result, "broken_internal_links"))
        linked_broken.insert(entry.substr(entry.rfind(' ') + 1));

    // Naming the expected addresses keeps two empty results from passing as agreement.
    EXPECT_EQ(lc_broken, (Set{home + "/missing-a.html", home + "/missing-b.html"}));
    EXPECT_EQ(audit_broken, lc_broken);
    EXPECT_EQ(linked_broken, lc_broken);
    // A single redirect to a page that answers, and a chain of two hops.
    EXPECT_EQ(lc_single, Set{home + "/old-1.html"});
    EXPECT_EQ(samples(*result, "redirected_url"), lc_single);
    EXPECT_EQ(lc_chain, Set{home + "/old-2.html"});
    EXPECT_EQ(samples(*result, "redirect_chain"), lc_chain);
}

} // namespace
} // namespace qv
