#pragma once
// Responders: a command's outcome written in the JSON form of its result kind. An error passes
// through as its text alone.

#include <cstdint>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"

namespace qv {

// unit: JSON null, never an empty object or text.
inline Result<Answer> respond_unit(Result<void> r) {
    if (!r.ok()) return std::move(r).take_error();
    return Answer(Json(nullptr));
}

// id: the signed id of the row created or saved.
inline Result<Answer> respond_id(Result<int64_t> r) {
    if (!r.ok()) return std::move(r).take_error();
    return Answer(Json(*r));
}

// The same for a typed row id: its integer.
template <typename Tag> Result<Answer> respond_id(Result<RowId<Tag>> r) {
    if (!r.ok()) return std::move(r).take_error();
    return Answer(Json(r->value));
}

// count: how many rows or items changed.
inline Result<Answer> respond_count(Result<uint64_t> r) {
    if (!r.ok()) return std::move(r).take_error();
    return Answer(Json(*r));
}

inline Result<Answer> respond_text(Result<std::string> r) {
    if (!r.ok()) return std::move(r).take_error();
    return Answer(Json(std::move(r).value()));
}

inline Result<Answer> respond_text_list(Result<std::vector<std::string>> r) {
    if (!r.ok()) return std::move(r).take_error();
    return Answer(Json(std::move(r).value()));
}

// A list the store wrote as JSON text already.
inline Result<Answer> respond_json_text(Result<std::string> r) {
    if (!r.ok()) return std::move(r).take_error();
    return Answer(JsonText{std::move(r).value()});
}

inline Result<Answer> respond_list(Result<std::vector<Json>> r) {
    if (!r.ok()) return std::move(r).take_error();
    Json out = Json::array();
    for (auto& v : *r) out.push_back(std::move(v));
    return Answer(std::move(out));
}

// A value as the command built it; objects are written with their members in ascending byte
// order of the names (Json keeps them so), typed records as ordered objects.
inline Result<Answer> respond_value(Result<Json> r) {
    if (!r.ok()) return std::move(r).take_error();
    return Answer(std::move(r).value());
}
inline Result<Answer> respond_value(Result<OrderedJson> r) {
    if (!r.ok()) return std::move(r).take_error();
    return Answer(std::move(r).value());
}

} // namespace qv
