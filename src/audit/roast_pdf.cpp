/*
 * Saves a stored scan's report as a PDF in the given folder: it loads the row, builds lines and
 * bytes in memory, then writes the file. A scan without a result is refused before the folder is
 * touched.
 */
#include "audit/pdf_report.h"

#include <ctime>

#include "audit/report_text.h"
#include "audit/scans.h"
#include "platform/files.h"
#include "platform/utf8.h"

namespace qv {

namespace {

std::string file_name_for(const Json& result) {
    const Json& host = json_member(result, "host");
    std::string name = host.is_string() ? host.get<std::string>() : "site";
    // "example.com:8080" becomes "example-com-8080", so the host adds no folder level or extension
    // to the name.
    for (char& c : name)
        if (c == ':' || c == '.' || c == '/') c = '-';
    // The day is local time. A second save of the same host that day has the same name and
    // replaces the first.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return "Website-audit-" + name + "-" + date + ".pdf";
}

} // namespace

Result<std::string> save_roast_pdf(Db& db, int64_t scan_id,
                                   const std::filesystem::path& downloads) {
    QV_ASSIGN_OR_RETURN(Json row, roast_get(db, scan_id));
    const Json& result = json_member(row, "result");
    if (result.is_null()) return Error("This scan has no report yet");
    if (downloads.empty()) return Error("unknown path");
    QV_TRY(make_owner_folder(downloads, "Downloads"));
    std::string bytes = render_report_pdf(build_report_lines(result));
    std::filesystem::path target = downloads / file_name_for(result);
    QV_TRY(write_report_pdf(target, bytes));
    return valid_utf8(target.string());
}

} // namespace qv
