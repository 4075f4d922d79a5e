#pragma once
// The audit report as a PDF of our own: A4, Helvetica and Helvetica-Bold, uncompressed streams.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audit/audit_types.h"
#include "platform/result.h"
#include "store/db.h"

namespace qv {

// The one byte standing for a character in the page text (WinAnsi).
uint8_t win_ansi_byte(char32_t character);
// The whole document, object by object.
std::string render_report_pdf(const std::vector<ReportLine>& lines);
// Written to "<target>.part" and renamed over the target (write_file_replacing), so a failed save
// keeps the old file and a link at either name is never followed.
Result<void> write_report_pdf(const std::filesystem::path& target, const std::string& bytes);

// The roast_pdf command: renders the scan's report into the owner's Downloads folder (the
// application's; "unknown path" when it has none) and answers the full path of the written file.
Result<std::string> save_roast_pdf(Db& db, int64_t scan_id, const std::filesystem::path& downloads);

} // namespace qv
