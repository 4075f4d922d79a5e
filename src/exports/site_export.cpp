#include "exports/site_export.h"

#include <cerrno>
#include <charconv>
#include <system_error>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include "exports/zip_stream.h"
#include "platform/files.h"
#include "platform/regex.h"
#include "platform/slug.h"
#include "platform/utf8.h"
#include "store/site_row.h"
#include "store/store.h"

namespace qv {

namespace {

constexpr std::string_view k_index_entry = "articles.csv";
constexpr std::string_view k_byte_order_mark = "\xEF\xBB\xBF";
constexpr std::string_view k_index_columns =
    "id,file,title,slug,meta_title,meta_description,focus_keyword,secondary_keywords,status,"
    "rating,cluster,category,article_type,content_intent,published_at,wordpress_url";
// Many unpacking tools and file systems refuse a file name longer than this.
constexpr size_t k_max_file_name_bytes = 255;

// The length in bytes of the bidirectional control character that `text` begins with (the
// marks, embeddings, overrides and isolates that make a name read other than it is), or 0.
size_t bidi_control_length(std::string_view text) {
    if (text.starts_with("\xD8\x9C")) return 2; // U+061C
    if (text.size() < 3 || static_cast<unsigned char>(text[0]) != 0xE2) return 0;
    const auto second = static_cast<unsigned char>(text[1]);
    const auto third = static_cast<unsigned char>(text[2]);
    if (second == 0x80 && (third == 0x8E || third == 0x8F)) return 3; // U+200E, U+200F
    if (second == 0x80 && third >= 0xAA && third <= 0xAE) return 3;   // U+202A to U+202E
    if (second == 0x81 && third >= 0xA6 && third <= 0xA9) return 3;   // U+2066 to U+2069
    return 0;
}

std::string csv_quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// 85 for 85.0, 86.5 for 86.5: the shortest text that reads back as the number, never with an
// exponent.
std::string rating_text(std::optional<double> score) {
    if (!score) return "";
    char buffer[400];
    auto [end, failed] =
        std::to_chars(buffer, buffer + sizeof buffer, *score, std::chars_format::fixed);
    if (failed != std::errc()) return "";
    return std::string(buffer, end);
}

std::string secondary_keywords_text(const Article& article) {
    auto list = parse_json(article.secondary_keywords);
    if (!list.ok() || !list->is_array()) return "";
    std::string out;
    for (const Json& keyword : *list) {
        if (!keyword.is_string()) return "";
        if (!out.empty()) out += ", ";
        out += keyword.get<std::string>();
    }
    return out;
}

std::string id_text(const Article& article) {
    return std::to_string(article.id.value);
}

std::string status_word(const Article& article) {
    return article.status ? std::string(status_text(*article.status)) : "";
}

// Whether a double quote in escaped text stays one: inside an element it may, inside a
// double-quoted attribute it may not.
enum class Quotes { Kept, Escaped };

// Text as it reads in the page: its markup is only ever the page's own.
std::string escape_markup(std::string_view text, Quotes quotes) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"' && quotes == Quotes::Escaped)
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

// Text that cannot end the comment it is put in or open another: a space parts every "--".
std::string comment_safe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '-' && !out.empty() && out.back() == '-') out += ' ';
        out += c;
    }
    return out;
}

// How much lower than the program's other threads the export's thread runs.
constexpr int k_export_niceness = 10;

// Our unfinished archives in the Desktop folder: hidden, and removed by the next export when a
// run was stopped before it could finish.
constexpr std::string_view k_part_prefix = ".quorvane-export-";

// The owner's sentence for a failed write of the archive in `folder`.
std::string write_failure(const std::filesystem::path& folder, int error) {
    if (error == ENOSPC || error == EDQUOT)
        return "The export could not be saved in " + valid_utf8(folder.string()) +
               ": the disk is full. Free some space and export again.";
    return std::system_category().message(error);
}

} // namespace

std::string export_file_name(std::string_view site_name, TimePoint now) {
    const std::string stamp = sqlite_datetime(now); // "YYYY-MM-DD HH:MM:SS"
    const std::string utc = stamp.substr(0, 4) + stamp.substr(5, 2) + stamp.substr(8, 2) + "-" +
                            stamp.substr(11, 2) + stamp.substr(14, 2);
    return "quorvane-" + slugify(site_name) + "-" + utc + ".zip";
}

std::string export_entry_name(const Article& article) {
    const std::string source = valid_utf8(article.slug);
    std::string slug;
    for (size_t i = 0; i < source.size(); ++i) {
        char c = source[i];
        // NUL would cut the name short inside libzip, which refuses the other controls.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) continue;
        if (const size_t length = bidi_control_length(std::string_view(source).substr(i))) {
            i += length - 1;
            continue;
        }
        if (c == '/' || c == '\\') c = '-';
        if (c == '.' && !slug.empty() && slug.back() == '.') continue;
        slug += c;
    }
    const std::string suffix = "-" + id_text(article) + ".html";
    if (slug.size() + suffix.size() > k_max_file_name_bytes) {
        size_t keep =
            k_max_file_name_bytes > suffix.size() ? k_max_file_name_bytes - suffix.size() : 0;
        while (keep > 0 && (static_cast<unsigned char>(slug[keep]) & 0xC0) == 0x80) --keep;
        slug.resize(keep);
    }
    return "articles/" + slug + suffix;
}

std::string export_article_page(const Article& article) {
    static const Regex k_marker = Regex::built_in(R"(\[INTERNAL_LINK:\s*([^|\]]+?)\s*\|[^\]]*\])");
    const std::string& title = article.meta_title.empty() ? article.title : article.meta_title;
    std::string page = "<!DOCTYPE html>\n";
    page += "<html><head><meta charset=\"utf-8\"><title>" + escape_markup(title, Quotes::Kept) +
            "</title>\n";
    page += "<meta name=\"description\" content=\"" +
            escape_markup(article.meta_description, Quotes::Escaped) + "\">\n";
    page += "<!-- focus keyword: " + comment_safe(article.focus_keyword) +
            " | status: " + status_word(article) + " -->\n";
    page += "</head><body>\n";
    page += k_marker.replace_all(article.content, "<strong>$1</strong>");
    page += "\n</body></html>\n";
    return page;
}

std::string export_index_header() {
    return std::string(k_byte_order_mark) + std::string(k_index_columns) + "\n";
}

std::string export_index_line(const NamedArticle& named, std::string_view entry_name) {
    const Article& article = named.article;
    std::string line = id_text(article);
    line += "," + csv_quoted(entry_name);
    line += "," + csv_quoted(article.title);
    line += "," + csv_quoted(article.slug);
    line += "," + csv_quoted(article.meta_title);
    line += "," + csv_quoted(article.meta_description);
    line += "," + csv_quoted(article.focus_keyword);
    line += "," + csv_quoted(secondary_keywords_text(article));
    line += "," + csv_quoted(status_word(article));
    line += "," + rating_text(article.quality_score);
    line += "," + csv_quoted(named.cluster_name.value_or(""));
    line += "," + csv_quoted(named.category_name.value_or(""));
    line += "," + csv_quoted(article.article_type);
    line += "," + csv_quoted(article.content_intent);
    line += "," + csv_quoted(article.published_at.value_or(""));
    line += "," + csv_quoted(article.wordpress_url);
    line += "\n";
    return line;
}

Result<void> write_site_zip(Db& db, SiteId site_id, const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    remove_left_part_files(folder, k_part_prefix);
    PartFile file;
    if (const int failed = file.create(path, k_part_prefix))
        return Error(write_failure(folder, failed));
    ZipStream archive(file.fd());
    std::string index = export_index_header();
    // Only the walk over the rows holds a read of the database; the folder's clean-up, the index
    // and the flush to the disk at the end do not.
    {
        auto held = db.read();
        QV_TRY(
            each_site_named_article(held, site_id, [&](const NamedArticle& named) -> Result<void> {
                const Article& article = named.article;
                const std::string entry = export_entry_name(article);
                index += export_index_line(named, entry);
                const int failed = archive.add(entry, export_article_page(article));
                if (failed == ENOSPC || failed == EDQUOT)
                    return Error(write_failure(folder, failed));
                if (failed)
                    return Error(
                        "Article " + id_text(article) + " (\"" + valid_utf8(article.title) +
                        "\") could not be added to the export: " + write_failure(folder, failed));
                return Ok();
            }));
    }
    if (int failed = archive.add(k_index_entry, index); failed || (failed = archive.finish()))
        return Error(write_failure(folder, failed));
    if (const int failed = file.commit()) return Error(write_failure(folder, failed));
    return Ok();
}

void remove_left_export_parts(const std::filesystem::path& desktop) {
    remove_left_part_files(desktop, k_part_prefix);
}

Result<std::string> export_site_zip(Db& db, SiteId site_id, const std::filesystem::path& desktop) {
    std::string name;
    {
        auto held = db.read();
        QV_ASSIGN_OR_RETURN(auto site, find_site(held, site_id));
        if (site) name = site->name;
    }
    if (desktop.empty()) return Error("The Desktop folder cannot be found.");
    QV_TRY(make_owner_folder(desktop, "Desktop"));
    const std::filesystem::path path = desktop / export_file_name(name, db.clock().utc_now());
    // Deflating a large site keeps a core busy for seconds: on a thread of lower priority it
    // takes only the time the views' reads leave, so none of them waits for it.
    Result<void> written = Ok();
    std::thread deflating([&] {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), k_export_niceness);
        written = write_site_zip(db, site_id, path);
    });
    deflating.join();
    QV_TRY(written);
    return valid_utf8(path.string());
}

} // namespace qv
