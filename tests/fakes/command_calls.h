#pragma once
// Calling one row of a command table as the dispatcher does, without the bridge: for tests of
// rows whose HTTP side the bridge tests already cover.

#include <string>

#include "commands/command_table.h"
#include "platform/json.h"

namespace qv::testing {

struct RowReply {
    bool ok = false;
    std::string text; // the JSON text of the value, or the error text
};

inline RowReply call_row(const CommandTable& table, const std::string& name, const Json& args,
                         App& app, const StateRegistry& states) {
    const CommandRow* row = table.find(name);
    if (!row) return {false, command_not_found(name)};
    CommandCall call(name, args, app, states);
    auto answer = run_command(*row, call);
    if (!answer.ok()) return {false, answer.error()};
    return {true, answer->dump()};
}

} // namespace qv::testing
