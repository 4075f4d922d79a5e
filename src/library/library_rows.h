#pragma once
// The library's own row access where a column is a byte string (the stored vectors), which the
// store's JSON rows do not carry. Every function expects the database lock held.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "store/db.h"

namespace qv {

// One column value of a library row: text, integer, byte string or null.
struct LibraryCell {
    std::optional<int64_t> integer;
    std::optional<std::string> text; // also holds a byte string's bytes
};
using LibraryRow = std::vector<LibraryCell>;

// Every row of the statement; a failing statement gives its error text.
Result<std::vector<LibraryRow>> query_library_rows(Db::Locked& db, std::string_view sql,
                                                   const std::vector<SqlValue>& params = {});

// Inserts one passage with its vector bytes; the new row's id.
Result<int64_t> insert_chunk(Db::Locked& db, int64_t document_id, std::optional<int64_t> site_id,
                             int64_t chunk_index, std::string_view content,
                             std::string_view embedding);

} // namespace qv
