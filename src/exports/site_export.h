#pragma once
// The export archive of one site: a ZIP with one stand-alone HTML page per article
// ("articles/{slug}-{id}.html") and the index "articles.csv", written to the owner's Desktop.
// Every entry is Deflate level 6, mode 0644, dated 1980-01-01 00:00, without folder entries or
// comment. The rows are read in one read transaction (`Db::read`), so the archive shows one
// stored state while other commands go on reading and writing.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"
#include "platform/time.h"
#include "records/ids.h"
#include "store/article_row.h"
#include "store/db.h"

namespace qv {

// "quorvane-{slug of the site name}-{YYYYMMDD-HHMM in UTC}.zip".
std::string export_file_name(std::string_view site_name, TimePoint now);

// The entry of one article row: "articles/" + slug + "-" + id + ".html". A slug never leads
// out of the archive's folder: "/" and "\" become "-" and a run of dots is one dot.
std::string export_entry_name(const Article& article);

// The stand-alone page of one article row; internal-link markers become their bold anchor. The
// title and description are escaped for HTML and the focus keyword cannot close its comment.
std::string export_article_page(const Article& article);

// The index line of one article row (16 fields), ended by a line feed.
std::string export_index_line(const NamedArticle& article, std::string_view entry_name);

// The index's first bytes: the UTF-8 byte-order mark and the header line.
std::string export_index_header();

// Writes the archive of the site's articles to `path`, replacing what is there (a link at the
// name is replaced, never written through). The archive is written to a hidden part file
// beside it, deflated page by page as the rows are read, and renamed to `path` only once it is
// whole and on the disk, so a failure or a kill leaves no broken archive; the part files of
// earlier runs that were stopped go first. Reads the rows in one read transaction, never with
// the lock held.
Result<void> write_site_zip(Db& db, SiteId site_id, const std::filesystem::path& path);

// Removes the hidden part files that exports stopped part way (a kill) left in `desktop`; a part
// file that a running export writes is left.
void remove_left_export_parts(const std::filesystem::path& desktop);

// The command `export_site_zip`: the archive in `desktop` (made when missing); its full path.
Result<std::string> export_site_zip(Db& db, SiteId site_id, const std::filesystem::path& desktop);

} // namespace qv
