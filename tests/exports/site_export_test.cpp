// The export archive through the command `export_site_zip`: its place and name, its entries as
// the ZIP file itself records them (read here byte by byte from the central directory), the
// index and the pages.

#include "exports/site_export.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <sstream>

#include "exports/exports_fixture.h"
#include "exports/zip_stream.h"
#include "platform/crypto.h"
#include "platform/utf8.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

uint32_t le(const std::string& bytes, size_t at, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<size_t>(i)));
    return value;
}

// One entry as the central directory describes it.
struct Entry {
    std::string name;
    uint32_t method = 0;
    uint32_t dos_time = 0;
    uint32_t dos_date = 0;
    uint32_t made_by_system = 0;
    uint32_t mode = 0;
    std::string data;
};

std::vector<Entry> zip_entries(const std::string& bytes) {
    std::vector<Entry> entries;
    const size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos) {
        ADD_FAILURE() << "no end of central directory";
        return entries;
    }
    EXPECT_EQ(le(bytes, end + 20, 2), 0u) << "the archive has a comment";
    size_t at = le(bytes, end + 16, 4);
    const uint32_t count = le(bytes, end + 10, 2);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(le(bytes, at, 4), 0x02014b50u);
        Entry entry;
        entry.made_by_system = le(bytes, at + 5, 1);
        entry.method = le(bytes, at + 10, 2);
        entry.dos_time = le(bytes, at + 12, 2);
        entry.dos_date = le(bytes, at + 14, 2);
        const uint32_t name_length = le(bytes, at + 28, 2);
        const uint32_t extra_length = le(bytes, at + 30, 2);
        const uint32_t comment_length = le(bytes, at + 32, 2);
        entry.mode = le(bytes, at + 38, 4) >> 16;
        entry.name = bytes.substr(at + 46, name_length);
        entries.push_back(entry);
        at += 46 + name_length + extra_length + comment_length;
    }
    // The contents, through libzip.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_CHECKCONS | ZIP_RDONLY, &error);
    if (!archive) {
        ADD_FAILURE() << "libzip cannot read it: " << zip_error_strerror(&error);
        zip_source_free(source);
        return entries;
    }
    for (Entry& entry : entries) {
        zip_stat_t st;
        zip_stat(archive, entry.name.c_str(), 0, &st);
        entry.data.assign(st.size, '\0');
        zip_file_t* file = zip_fopen(archive, entry.name.c_str(), 0);
        EXPECT_EQ(zip_fread(file, entry.data.data(), st.size), static_cast<zip_int64_t>(st.size));
        zip_fclose(file);
    }
    zip_close(archive);
    return entries;
}

class SiteExportTest : public ExportsTest {
protected:
    int64_t add_site(const std::string& name) {
        return sql("INSERT INTO sites (name) VALUES (?1)", {name});
    }
    std::string export_site(int64_t site_id) {
        RowReply reply = call("export_site_zip", {{"siteId", site_id}});
        EXPECT_TRUE(reply.ok) << reply.text;
        return reply.ok ? Json::parse(reply.text).get<std::string>() : "";
    }
};

TEST_F(SiteExportTest, ArchiveHoldsOnePagePerArticleAndTheIndex) {
    const int64_t site = add_site("Best Shoes & Co");
    const int64_t cluster =
        sql("INSERT INTO clusters (site_id, name, slug) VALUES (?1, 'Running', 'running')", {site});
    const int64_t category =
        sql("INSERT INTO categories (site_id, name, slug) VALUES (?1, 'Shoes', 'shoes')", {site});
    sql("INSERT INTO articles (id, site_id, title, slug, content, meta_title, meta_description, "
        "focus_keyword, secondary_keywords, status, quality_score, cluster_id, category_id, "
        "article_type, content_intent, published_at, wordpress_url) VALUES (12, ?1, "
        "'The \"best\" shoes', 'best-shoes', 'Buy [INTERNAL_LINK: running shoes | Shoes] now', '', "
        "'Say \"hi\", ok', 'best shoes', '[\"a\",\"b\"]', 'published', 72.0, ?2, ?3, 'pillar', "
        "'commercial', '2026-03-01 10:00:00', 'https://shoes.example/best')",
        {site, cluster, category});
    sql("INSERT INTO articles (id, site_id, title, slug, content, meta_title, secondary_keywords, "
        "quality_score) VALUES (13, ?1, 'Line\nbreak, comma', '', '[INTERNAL_LINK: no bar] "
        "[INTERNAL_LINK: a]b | t]', 'Meta', '[1]', 72.25)",
        {site});
    const int64_t other_site = add_site("Other");
    sql("INSERT INTO articles (site_id, title) VALUES (?1, 'Not exported')", {other_site});

    const std::string path = export_site(site);
    EXPECT_EQ(path, (app.dirs.desktop / "quorvane-best-shoes-co-20260317-1015.zip").string());
    const auto entries = zip_entries(read_file(path));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "articles/best-shoes-12.html");
    EXPECT_EQ(entries[1].name, "articles/-13.html");
    EXPECT_EQ(entries[2].name, "articles.csv");
    for (const Entry& entry : entries) {
        EXPECT_EQ(entry.method, static_cast<uint32_t>(ZIP_CM_DEFLATE)) << entry.name;
        EXPECT_EQ(entry.made_by_system, ZIP_OPSYS_UNIX) << entry.name;
        EXPECT_EQ(entry.mode, 0100644u) << entry.name;
        EXPECT_EQ(entry.dos_date, (0u << 9) | (1u << 5) | 1u) << entry.name; // 1980-01-01
        EXPECT_EQ(entry.dos_time, 0u) << entry.name;
    }

    EXPECT_EQ(entries[0].data, "<!DOCTYPE html>\n"
                               "<html><head><meta charset=\"utf-8\"><title>The \"best\" "
                               "shoes</title>\n"
                               "<meta name=\"description\" content=\"Say &quot;hi&quot;, ok\">\n"
                               "<!-- focus keyword: best shoes | status: published -->\n"
                               "</head><body>\n"
                               "Buy <strong>running shoes</strong> now\n"
                               "</body></html>\n");
    // Markers without a bar, or with "]" in the anchor, stay as they are.
    EXPECT_NE(entries[1].data.find("<title>Meta</title>"), std::string::npos);
    EXPECT_NE(entries[1].data.find("[INTERNAL_LINK: no bar] [INTERNAL_LINK: a]b | t]"),
              std::string::npos);

    EXPECT_EQ(entries[2].data,
              "\xEF\xBB\xBF"
              "id,file,title,slug,meta_title,meta_description,focus_keyword,secondary_keywords,"
              "status,rating,cluster,category,article_type,content_intent,published_at,"
              "wordpress_url\n"
              "12,\"articles/best-shoes-12.html\",\"The \"\"best\"\" shoes\",\"best-shoes\",\"\","
              "\"Say \"\"hi\"\", ok\",\"best shoes\",\"a, b\",\"published\",72,\"Running\","
              "\"Shoes\",\"pillar\",\"commercial\",\"2026-03-01 10:00:00\","
              "\"https://shoes.example/best\"\n"
              "13,\"articles/-13.html\",\"Line\nbreak, comma\",\"\",\"Meta\",\"\",\"\",\"\","
              "\"draft\",72.25,\"\",\"\",\"informational\",\"informational\",\"\",\"\"\n");
}

TEST(SiteExportIndex, RatingIsTheShortestPlainNumber) {
    for (const auto& [score, text] :
         std::vector<std::pair<Json, std::string>>{{Json(nullptr), ""},
                                                   {Json(85.0), "85"},
                                                   {Json(86.5), "86.5"},
                                                   {Json(1e21), "1000000000000000000000"},
                                                   {Json(0.0001), "0.0001"},
                                                   {Json("90"), ""}}) {
        const std::string line =
            export_index_line(NamedArticle::from_row({{"id", 1}, {"quality_score", score}}), "f");
        // The rating is the tenth field; no earlier field holds a comma here.
        size_t at = 0;
        for (int i = 0; i < 9; ++i) at = line.find(',', at) + 1;
        EXPECT_EQ(line.substr(at, line.find(',', at) - at), text) << score;
    }
}

TEST_F(SiteExportTest, SlugsNeverLeadOutOfTheArchiveFolder) {
    const int64_t site = add_site("Evil");
    sql("INSERT INTO articles (id, site_id, title, slug) VALUES (20, ?1, 'a', '../../etc/passwd'), "
        "(21, ?1, 'b', '..\\..\\win'), (22, ?1, 'c', '/abs....x')",
        {site});
    sql("INSERT INTO articles (id, site_id, title, slug) VALUES (23, ?1, 'd', ?2)",
        {site, std::string("a\0b", 3)});
    // Controls that an earlier version let into a slug; libzip refuses them in a name.
    sql("INSERT INTO articles (id, site_id, title, slug) VALUES (24, ?1, 'e', ?2)",
        {site, std::string("a\x01"
                           "b\tc\x7f"
                           "d")});
    const auto entries = zip_entries(read_file(export_site(site)));
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].name, "articles/.-.-etc-passwd-20.html");
    EXPECT_EQ(entries[1].name, "articles/.-.-win-21.html");
    EXPECT_EQ(entries[2].name, "articles/-abs.x-22.html");
    EXPECT_EQ(entries[3].name, "articles/ab-23.html");
    EXPECT_EQ(entries[4].name, "articles/abcd-24.html");
    for (const Entry& entry : entries) {
        EXPECT_EQ(entry.name.find(".."), std::string::npos) << entry.name;
        EXPECT_EQ(entry.name.find('\\'), std::string::npos) << entry.name;
        if (entry.name != "articles.csv") {
            EXPECT_EQ(entry.name.rfind('/'), 8u) << entry.name;
        }
    }
    // The index names the same entries.
    EXPECT_NE(entries[5].data.find("\n20,\"articles/.-.-etc-passwd-20.html\",\"a\",\"../../etc/"
                                   "passwd\""),
              std::string::npos);
}

// Names that read other than they are (a right-to-left override turns "gpj.exe" into
// "exe.jpg" on screen) lose their bidirectional controls; names past 255 bytes are cut inside
// the slug at a character boundary, so the id and the extension stay and keep them apart.
TEST(ExportEntryName, DropsDirectionControlsAndStaysWithin255Bytes) {
    const std::string e_acute = "\xC3\xA9";
    // The direction controls in UTF-8, and two characters beside them that are none.
    const std::string lrm = "\xE2\x80\x8E", rlm = "\xE2\x80\x8F", lre = "\xE2\x80\xAA",
                      rle = "\xE2\x80\xAB", pop = "\xE2\x80\xAC", lro = "\xE2\x80\xAD",
                      rlo = "\xE2\x80\xAE", lri = "\xE2\x81\xA6", rli = "\xE2\x81\xA7",
                      fsi = "\xE2\x81\xA8", pdi = "\xE2\x81\xA9", alm = "\xD8\x9C",
                      em_dash = "\xE2\x80\x94", unassigned = "\xE2\x81\xA5";
    std::string long_accents;
    for (int i = 0; i < 300; ++i) long_accents += e_acute;
    struct Case {
        const char* what;
        std::string slug;
        int64_t id;
        std::string name;
    };
    const Case cases[] = {
        {"an override and its end", rlo + "evil" + pop + "gpj.exe", 30,
         "articles/evilgpj.exe-30.html"},
        {"marks, embeddings and isolates",
         lrm + "a" + rlm + "b" + lre + "c" + rle + "d" + lro + "e" + lri + "f" + rli + "g" + fsi +
             "h" + pdi + "i" + alm + "j",
         31, "articles/abcdefghij-31.html"},
        {"neighbouring characters stay", em_dash + "dash" + unassigned, 32,
         "articles/" + em_dash + "dash" + unassigned + "-32.html"},
        {"a long plain slug", std::string(300, 'a'), 12345,
         "articles/" + std::string(255 - 11, 'a') + "-12345.html"},
        // 255 - 8 = 247 bytes of slug would split a letter; the cut falls before it.
        {"a long slug of two-byte letters", long_accents, 12,
         "articles/" + long_accents.substr(0, 246) + "-12.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name =
            export_entry_name(Article::from_row({{"id", c.id}, {"slug", c.slug}}));
        EXPECT_EQ(name, c.name);
        EXPECT_LE(name.size() - std::string("articles/").size(), 255u);
        EXPECT_TRUE(is_valid_utf8(name));
    }
    // Two long slugs that differ only past the cut still give two names.
    const std::string a =
        export_entry_name(Article::from_row({{"id", 40}, {"slug", std::string(400, 'x') + "a"}}));
    const std::string b =
        export_entry_name(Article::from_row({{"id", 41}, {"slug", std::string(400, 'x') + "b"}}));
    EXPECT_NE(a, b);
    EXPECT_TRUE(b.ends_with("-41.html"));
}

TEST_F(SiteExportTest, TheArchiveHoldsTheCutNames) {
    const int64_t site = add_site("Long");
    sql("INSERT INTO articles (id, site_id, title, slug) VALUES (50, ?1, 'a', ?2)",
        {site, "\xE2\x80\xAE" + std::string(600, 'z')});
    const auto entries = zip_entries(read_file(export_site(site)));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "articles/" + std::string(255 - 8, 'z') + "-50.html");
    EXPECT_NE(entries[1].data.find("\n50,\"" + entries[0].name + "\","), std::string::npos);
}

TEST_F(SiteExportTest, EmptyOrMissingSitesGiveAnIndexWithItsHeaderOnly) {
    const int64_t empty = add_site("Empty");
    struct Case {
        int64_t site;
        std::string file;
    };
    for (const Case& c : {Case{empty, "quorvane-empty-20260317-1015.zip"},
                          Case{999, "quorvane--20260317-1015.zip"}}) {
        const std::string path = export_site(c.site);
        EXPECT_EQ(fs::path(path).filename(), c.file);
        const auto entries = zip_entries(read_file(path));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name, "articles.csv");
        EXPECT_EQ(entries[0].data, export_index_header());
    }
}

// Called for each row a read connection's statements give; the export's walk over the articles
// stops at its first row until `at_first_row` has run on another thread (at most 10 s).
struct MidExportWrite {
    std::function<void()> at_first_row;
    bool seen = false;
    bool written_meanwhile = false;
    std::future<void> write; // kept past the export: with the lock held, it can only end after

    static int on_row(unsigned, void* self, void* stmt, void*) {
        auto& hook = *static_cast<MidExportWrite*>(self);
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        if (hook.seen || !sql ||
            std::string_view(sql).find("FROM articles a") == std::string_view::npos)
            return 0;
        hook.seen = true;
        hook.write = std::async(std::launch::async, hook.at_first_row);
        hook.written_meanwhile =
            hook.write.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        return 0;
    }
};

// The export reads one stored state: a write committed while its pages are deflated (an edit,
// a new article, a deleted one) is not in the archive, which is byte for byte the archive of the
// state before the write; the next export has it. The write does not wait for the export.
TEST_F(SiteExportTest, AWriteDuringTheExportIsNotInItsArchive) {
    const int64_t site = add_site("Café Niño");
    const int64_t cluster =
        sql("INSERT INTO clusters (site_id, name, slug) VALUES (?1, 'Bücher', 'buecher')", {site});
    for (int i = 1; i <= 30; ++i)
        sql("INSERT INTO articles (id, site_id, title, slug, content, status, quality_score, "
            "cluster_id) VALUES (?1, ?2, ?3, ?4, ?5, 'published', ?6, ?7)",
            {i, site, "Straße " + std::to_string(i), "strasse-" + std::to_string(i),
             "<p>Één [INTERNAL_LINK: año | x] " + std::string(static_cast<size_t>(i) * 40, 'x') +
                 "</p>",
             60.0 + i, cluster});
    const std::string before = read_file(export_site(site));

    MidExportWrite hook;
    hook.at_first_row = [&] {
        auto held = db->lock();
        ASSERT_TRUE(execute(held, "UPDATE articles SET content='<p>changed</p>' WHERE id=20").ok());
        ASSERT_TRUE(execute(held,
                            "INSERT INTO articles (id, site_id, title, slug) VALUES (31, ?1, "
                            "'Nuevo', 'nuevo')",
                            {site})
                        .ok());
        ASSERT_TRUE(execute(held, "DELETE FROM articles WHERE id=25").ok());
    };
    db->on_each_read_connection([&](sqlite3* handle) {
        sqlite3_trace_v2(handle, SQLITE_TRACE_ROW, &MidExportWrite::on_row, &hook);
    });
    const std::string during = read_file(export_site(site));
    db->on_each_read_connection(
        [](sqlite3* handle) { sqlite3_trace_v2(handle, 0, nullptr, nullptr); });
    EXPECT_TRUE(hook.seen);
    EXPECT_TRUE(hook.written_meanwhile) << "the write waited for the export";
    EXPECT_EQ(rows("SELECT count(*) AS n FROM articles WHERE id IN (20, 31)")[0]["n"], 2);
    EXPECT_TRUE(during == before) << "the archive shows a write made during the export";

    const auto after = zip_entries(read_file(export_site(site)));
    ASSERT_EQ(after.size(), 31u);
    bool changed = false, added = false, deleted = true;
    for (const Entry& entry : after) {
        changed |= entry.name == "articles/strasse-20-20.html" &&
                   entry.data.find("<p>changed</p>") != std::string::npos;
        added |= entry.name == "articles/nuevo-31.html";
        deleted &= entry.name != "articles/strasse-25-25.html";
    }
    EXPECT_TRUE(changed && added && deleted);
}

TEST_F(SiteExportTest, ASecondExportInTheSameMinuteReplacesTheFirst) {
    const int64_t site = add_site("Shop");
    const std::string first = export_site(site);
    sql("INSERT INTO articles (site_id, title, slug) VALUES (?1, 'New', 'new')", {site});
    EXPECT_EQ(export_site(site), first);
    EXPECT_EQ(zip_entries(read_file(first)).size(), 2u);
    EXPECT_EQ(std::distance(fs::directory_iterator(app.dirs.desktop), {}), 1);
}

TEST_F(SiteExportTest, FileSystemFailuresAreAnswered) {
    const int64_t site = add_site("Shop");
    // A folder in the archive's place.
    fs::create_directories(app.dirs.desktop / "quorvane-shop-20260317-1015.zip");
    RowReply blocked = call("export_site_zip", {{"siteId", site}});
    EXPECT_FALSE(blocked.ok);
    EXPECT_EQ(blocked.text, "Is a directory");

    app.dirs.desktop.clear();
    RowReply nowhere = call("export_site_zip", {{"siteId", site}});
    EXPECT_FALSE(nowhere.ok);
    EXPECT_EQ(nowhere.text, "The Desktop folder cannot be found.");
    EXPECT_FALSE(call("export_site_zip", {{"siteId", "1"}}).ok);
}

TEST_F(SiteExportTest, AMissingDesktopFolderIsMade) {
    app.dirs.desktop = dir.path() / "home" / "Desktop";
    const std::string path = export_site(add_site("Shop"));
    EXPECT_TRUE(fs::is_regular_file(path));
}

TEST_F(SiteExportTest, HostileTextsStayTextInThePage) {
    const int64_t site = add_site("Shop");
    struct Case {
        const char* what;
        std::string title, meta_title, description, keyword;
        std::string head; // the page from its second line to "</head>"
    };
    const Case cases[] = {
        {"a title that closes its element", "T</title><script>alert(1)</script>", "", "", "k",
         "<html><head><meta charset=\"utf-8\"><title>T&lt;/title&gt;&lt;script&gt;alert(1)&lt;/"
         "script&gt;</title>\n<meta name=\"description\" content=\"\">\n"
         "<!-- focus keyword: k | status: draft -->\n"},
        {"a meta title with an ampersand", "t", "Fish & <b>chips</b>", "", "",
         "<html><head><meta charset=\"utf-8\"><title>Fish &amp; &lt;b&gt;chips&lt;/b&gt;</title>\n"
         "<meta name=\"description\" content=\"\">\n<!-- focus keyword:  | status: draft -->\n"},
        {"a description that leaves its attribute", "t", "",
         "\"><script>x()</script><meta a=\"&amp;", "",
         "<html><head><meta charset=\"utf-8\"><title>t</title>\n<meta name=\"description\" "
         "content=\"&quot;&gt;&lt;script&gt;x()&lt;/script&gt;&lt;meta a=&quot;&amp;amp;\">\n"
         "<!-- focus keyword:  | status: draft -->\n"},
        {"a keyword that ends its comment", "t", "", "", "k --><script>alert(1)</script>",
         "<html><head><meta charset=\"utf-8\"><title>t</title>\n<meta name=\"description\" "
         "content=\"\">\n<!-- focus keyword: k - -><script>alert(1)</script> | status: draft "
         "-->\n"},
        {"a keyword with runs of dashes and comment openers", "t", "", "", "a---b<!--c--!>d",
         "<html><head><meta charset=\"utf-8\"><title>t</title>\n<meta name=\"description\" "
         "content=\"\">\n<!-- focus keyword: a- - -b<!- -c- -!>d | status: draft -->\n"},
    };
    int64_t id = 100;
    for (const Case& c : cases)
        sql("INSERT INTO articles (id, site_id, title, meta_title, meta_description, "
            "focus_keyword, content) VALUES (?1, ?2, ?3, ?4, ?5, ?6, '<p>Body</p>')",
            {id++, site, c.title, c.meta_title, c.description, c.keyword});
    const auto entries = zip_entries(read_file(export_site(site)));
    ASSERT_EQ(entries.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(entries[i].data, "<!DOCTYPE html>\n" + cases[i].head +
                                       "</head><body>\n<p>Body</p>\n</body></html>\n");
        // The head's only "--" are the comment's own opening and end.
        const std::string head = entries[i].data.substr(0, entries[i].data.find("</head>"));
        size_t dashes = 0;
        for (size_t at = head.find("--"); at != std::string::npos; at = head.find("--", at + 2))
            ++dashes;
        EXPECT_EQ(dashes, 2u);
    }
    // The index keeps the texts as they are.
    EXPECT_NE(entries.back().data.find("\"k --><script>alert(1)</script>\""), std::string::npos);
}

TEST_F(SiteExportTest, ALinkAtTheArchivesNameIsReplacedNotWrittenThrough) {
    const int64_t site = add_site("Shop");
    sql("INSERT INTO articles (site_id, title, slug, content) VALUES (?1, 'A', 'a', '<p>A</p>')",
        {site});
    const fs::path victim = dir.path() / "victim.txt";
    std::ofstream(victim) << "keep me";
    fs::create_directories(app.dirs.desktop);
    const fs::path target = app.dirs.desktop / "quorvane-shop-20260317-1015.zip";
    fs::create_symlink(victim, target);
    // A link at a name like that of our part files is no part file of ours: it stays.
    const fs::path planted_part = app.dirs.desktop / ".quorvane-export-000000000000.part";
    fs::create_symlink(victim, planted_part);

    EXPECT_EQ(export_site(site), target.string());
    EXPECT_EQ(read_file(victim), "keep me");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(zip_entries(read_file(target)).size(), 2u);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(planted_part)));
}

TEST_F(SiteExportTest, PartFilesOfStoppedExportsGoWhenTheNextStarts) {
    const int64_t site = add_site("Shop");
    fs::create_directories(app.dirs.desktop);
    const fs::path left = app.dirs.desktop / ".quorvane-export-3f2a9c01b7de.part";
    std::ofstream(left) << "PK\x03\x04 half an archive";
    // One that another export holds right now stays; so do the owner's own files.
    const fs::path held = app.dirs.desktop / ".quorvane-export-77aa00bb11cc.part";
    const int held_fd = ::open(held.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held_fd, 0);
    ASSERT_EQ(::flock(held_fd, LOCK_EX), 0);
    const fs::path own = app.dirs.desktop / "quorvane-export-notes.part";
    std::ofstream(own) << "mine";

    const std::string path = export_site(site);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(held));
    EXPECT_TRUE(fs::exists(own));
    ::close(held_fd);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(app.dirs.desktop))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".quorvane-export-77aa00bb11cc.part",
                                               "quorvane-export-notes.part",
                                               fs::path(path).filename().string()}));
}

// A site of pages in four languages with accents, read back by the tools an owner unpacks with.
TEST_F(SiteExportTest, UnzipAndPythonReadTheArchive) {
    const int64_t site = add_site("Café Niño");
    const std::vector<std::string> words = {"über", "straße",     "café",   "niño",  "año",
                                            "één",  "coöperatie", "garçon", "shoes", "<b>x</b>"};
    std::mt19937 draw(7);
    sql("BEGIN");
    for (int i = 0; i < 300; ++i) {
        std::string content = "<p>";
        for (int w = 0; w < 400 + i; ++w) content += words[draw() % words.size()] + " ";
        content += "</p>";
        sql("INSERT INTO articles (site_id, title, slug, content) VALUES (?1, ?2, ?3, ?4)",
            {site, "Título " + std::to_string(i), "título-" + std::to_string(i), content});
    }
    sql("COMMIT");
    const std::string path = export_site(site);
    EXPECT_EQ(zip_entries(read_file(path)).size(), 301u);
    if (std::system("command -v unzip >/dev/null") == 0) {
        EXPECT_EQ(std::system(("unzip -tqq '" + path + "'").c_str()), 0);
    }
    if (std::system("command -v python3 >/dev/null") == 0) {
        EXPECT_EQ(std::system(("python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                               "sys.exit(z.testzip() is not None or len(z.namelist()) != 301)' '" +
                               path + "'")
                                  .c_str()),
                  0);
    }
}

// Past 65,535 entries the end of the archive needs its ZIP64 records, or readers lose entries.
TEST(ZipStream, ManyEntriesAreAllFound) {
    TempFolder dir;
    const fs::path path = dir.path() / "many.zip";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    {
        ZipStream archive(fd);
        for (int i = 0; i < 70000; ++i)
            ASSERT_EQ(archive.add("p/" + std::to_string(i), "página " + std::to_string(i)), 0);
        ASSERT_EQ(archive.finish(), 0);
    }
    ::close(fd);
    if (std::system("command -v python3 >/dev/null") != 0) GTEST_SKIP() << "no python3";
    EXPECT_EQ(std::system(("python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                           "n = z.namelist(); sys.exit(len(n) != 70000 or n[69999] != \"p/69999\" "
                           "or z.read(\"p/69999\").decode() != \"página 69999\")' '" +
                           path.string() + "'")
                              .c_str()),
              0);
}

// Runs `work` in a mount name space of its own in which `folder` is a tmpfs of `bytes`: as
// root directly, otherwise as root of a user name space. False where this machine allows
// neither (the caller skips).
bool on_small_disk(const fs::path& folder, size_t bytes) {
    if (::getuid() != 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        auto put = [](const char* file, const std::string& text) { std::ofstream(file) << text; };
        put("/proc/self/setgroups", "deny");
        put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    } else if (::unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    // Nothing mounted here reaches the rest of the machine.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    const std::string options = "size=" + std::to_string(bytes);
    return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

bool small_disks_allowed() {
    const pid_t child = ::fork();
    if (child == 0) {
        char folder[] = "/tmp/qv-probe-XXXXXX";
        const bool ok = ::mkdtemp(folder) && on_small_disk(folder, 65536);
        ::umount(folder);
        ::rmdir(folder);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The export's problems on a Desktop that fills up, then on the same Desktop with room again.
std::string export_on_a_full_disk() {
    TempFolder dir;
    ExportsApp app;
    app.dirs.data = dir.path() / "data";
    app.dirs.desktop = dir.path() / "Desktop";
    fs::create_directories(app.dirs.data);
    fs::create_directories(app.dirs.desktop);
    if (!on_small_disk(app.dirs.desktop, 512 * 1024)) return "no tmpfs";
    CommandTable table;
    StateRegistry states;
    register_export_commands(table);
    ManualClock clock{TimePoint(std::chrono::seconds(1773742500))};
    SetupOptions options = program_setup();
    options.clock = &clock;
    options.start_loop = false;
    if (!setup_app(app, states, options).ok()) return "no set-up";
    auto db = states.find<Db>();
    const int64_t site = insert_row(*db, "INSERT INTO sites (name) VALUES ('Shop')", {});
    for (int i = 0; i < 40; ++i) // pages that do not deflate: 40 x 12 KB
        insert_row(*db,
                   "INSERT INTO articles (site_id, title, slug, content) VALUES (?1, 't', ?2, ?3)",
                   {site, "p" + std::to_string(i), random_hex(6000)});
    // Only 100 KB are left.
    const fs::path filler = app.dirs.desktop / "filler";
    {
        std::ofstream out(filler, std::ios::binary);
        out << std::string(412 * 1024, 'x');
    }
    std::string problems;
    auto names = [&] {
        std::string listed;
        for (const auto& entry : fs::directory_iterator(app.dirs.desktop))
            listed += entry.path().filename().string() + " ";
        return listed;
    };
    RowReply full = call_row(table, "export_site_zip", {{"siteId", site}}, app, states);
    const std::string sentence = "The export could not be saved in " + app.dirs.desktop.string() +
                                 ": the disk is full. Free some space and export again.";
    if (full.ok) problems += "the export on a full disk succeeded; ";
    if (full.text.find(sentence) == std::string::npos) problems += "answer: " + full.text + "; ";
    if (names() != "filler ") problems += "left on the Desktop: " + names() + "; ";
    fs::remove(filler);
    RowReply room = call_row(table, "export_site_zip", {{"siteId", site}}, app, states);
    if (!room.ok)
        problems += "with room again: " + room.text + "; ";
    else if (zip_entries(read_file(Json::parse(room.text).get<std::string>())).size() != 41)
        problems += "the archive with room again is not whole; ";
    return problems;
}

TEST(SiteExportDeathTest, AFullDiskEndsWithASentenceAndNoFile) {
    if (!small_disks_allowed()) GTEST_SKIP() << "no tmpfs can be mounted here";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string problems = export_on_a_full_disk();
            std::fprintf(stderr, "problems: %s\n", problems.c_str());
            std::_Exit(problems.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace qv::testing
