#pragma once
// A generated web site for the audit's tests and bench: a home page, content pages, two missing
// pages, one redirect and one chain of two redirects, a sitemap that lists them all and a
// robots.txt that points to it. Served by nginx (see nginx_site.h).

#include <string>
#include <vector>

#include "audit/nginx_site.h"

namespace qv::test_support {

// The nginx lines of the site's redirects.
inline std::string audit_site_config() {
    return "    location = /old-1.html { return 301 /p1.html; }\n"
           "    location = /old-2.html { return 301 /old-2b.html; }\n"
           "    location = /old-2b.html { return 302 /p2.html; }\n";
}

inline std::string audit_site_page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title +
           "</title><meta name=\"description\" content=\"A page about " + title +
           " for the audit fixture site, long enough to be a real summary of it.\">"
           "<meta name=\"viewport\" content=\"width=device-width\"></head><body><h1>" +
           title + "</h1>" + body + "</body></html>";
}

// Writes a site of `pages` pages in the sitemap's choice: the home page, pages - 5 content
// pages, /missing-a.html and /missing-b.html (not written: 404), /old-1.html (one redirect)
// and /old-2.html (two). The home page links to every one of them. Call before start().
inline void write_audit_site(const NginxSite& site, size_t pages) {
    const std::string base = site.base_url();
    const size_t content = pages - 5;
    std::string home_links, sitemap =
                                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
    auto listed = [&](const std::string& path) {
        sitemap += "<url><loc>" + base + path + "</loc></url>\n";
        home_links += "<li><a href=\"" + path + "\">" + path + "</a></li>";
    };
    for (size_t i = 1; i <= content; ++i) {
        const std::string n = std::to_string(i);
        listed("/p" + n + ".html");
        std::string body = "<p>Page " + n + " of the fixture.";
        for (int w = 0; w < 40; ++w) body += " word" + std::to_string(w);
        body += "</p><a href=\"/\">Home</a> <a href=\"/p" + std::to_string(i % content + 1) +
                ".html\">Next</a>";
        site.write("p" + n + ".html", audit_site_page("Fixture page " + n, body));
    }
    for (const char* path : {"/missing-a.html", "/missing-b.html", "/old-1.html", "/old-2.html"})
        listed(path);
    sitemap += "</urlset>\n";
    site.write("index.html", audit_site_page("Fixture home", "<ul>" + home_links + "</ul>"));
    site.write("sitemap.xml", sitemap);
    site.write("robots.txt", "User-agent: *\nAllow: /\nSitemap: " + base + "/sitemap.xml\n");
}

} // namespace qv::test_support
