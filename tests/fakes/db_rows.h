#pragma once
// One-call access to a test's store: each statement runs under the lock, and a failing
// statement fails the calling test with its text and error.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "store/db.h"
#include "store/store.h"

namespace qv {

// Ids print as their integer in test messages.
template <class Tag> void PrintTo(RowId<Tag> id, std::ostream* out) {
    *out << id.value;
}

} // namespace qv

namespace qv::testing {

// What `execute` answers for the statement, or -1 after a failure.
inline int64_t run_sql(Db& db, std::string_view text, const std::vector<SqlValue>& params = {}) {
    auto held = db.lock();
    auto r = execute(held, text, params);
    EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? *r : -1;
}

// Runs an INSERT and answers the new row's id, or -1 after a failure.
inline int64_t insert_row(Db& db, std::string_view text, const std::vector<SqlValue>& params = {}) {
    auto held = db.lock();
    auto r = execute(held, text, params);
    EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error());
    if (!r.ok()) return -1;
    auto id = query_int(held, "SELECT last_insert_rowid()");
    return id.ok() ? id->value_or(-1) : -1;
}

inline std::vector<Json> query_rows(Db& db, std::string_view text,
                                    const std::vector<SqlValue>& params = {}) {
    auto held = db.lock();
    auto r = query_json_rows(held, text, params);
    EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? *r : std::vector<Json>{};
}

// The first column of the first row as a whole number; -1 when there is none or on a failure.
inline int64_t query_number(Db& db, std::string_view text,
                            const std::vector<SqlValue>& params = {}) {
    auto held = db.lock();
    auto r = query_int(held, text, params);
    EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? r->value_or(-1) : -1;
}

} // namespace qv::testing
