#pragma once
// The audit report as tagged lines, read by the PDF writer.

#include <string>
#include <string_view>
#include <vector>

#include "audit/audit_types.h"

namespace qv {

// Pure: reads only the parsed result object; never fails.
std::vector<ReportLine> build_report_lines(const Json& result);
std::string category_label(std::string_view key);

} // namespace qv
