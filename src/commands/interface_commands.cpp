/*
 * Answers the content language table as JSON objects, built anew for each call; the row reads no
 * state and no arguments, so it has no early error exit.
 */
#include "commands/interface_commands.h"

#include "commands/responders.h"
#include "records/languages.h"

namespace qv {

std::vector<Json> content_languages() {
    std::vector<Json> out;
    for (const auto& l : content_language_table())
        out.push_back(Json{{"code", std::string(l.code)}, {"name", std::string(l.name)}});
    return out;
}

void register_interface_commands(CommandTable& table) {
    table.add({"content_languages", Runs::Immediate,
               [](const CommandCall&) { return respond_list(content_languages()); }});
}

} // namespace qv
