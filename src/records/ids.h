#pragma once
// Row ids of the records that are easy to mix up: a site, a brief and an article id are all
// 64-bit integers in the database, but passing one where another is meant is always a bug.

#include <compare>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>

namespace qv {

// A row id of the table that `Tag` names. Made only explicitly; `value` is the stored integer.
template <class Tag> struct RowId {
    int64_t value = 0;

    constexpr RowId() = default;
    constexpr explicit RowId(int64_t v) : value(v) {}
    friend constexpr auto operator<=>(RowId, RowId) = default;
};

// As JSON an id is its integer.
template <class Tag> void to_json(nlohmann::json& out, RowId<Tag> id) {
    out = id.value;
}

using SiteId = RowId<struct SiteTag>;
using BriefId = RowId<struct BriefTag>;
using ArticleId = RowId<struct ArticleTag>;

} // namespace qv

template <class Tag> struct std::hash<qv::RowId<Tag>> {
    size_t operator()(qv::RowId<Tag> id) const noexcept { return std::hash<int64_t>{}(id.value); }
};
