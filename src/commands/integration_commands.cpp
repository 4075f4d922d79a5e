/*
 * Saves one of the receiver archives carried in the executable to the Downloads folder. The
 * requested kind is matched against the fixed table in the header, and the file name comes from
 * that table, so the caller's text never becomes part of a path.
 */
#include "commands/integration_commands.h"

#include "commands/readers.h"
#include "commands/responders.h"
#include "platform/files.h"
#include "platform/utf8.h"

namespace qv {

std::optional<ReceiverPackage> find_receiver_package(std::string_view kind) {
    for (const auto& package : k_receiver_packages) {
        if (package.kind == kind) return package;
    }
    return std::nullopt;
}

std::string receiver_package_bytes(const ReceiverPackage& package) {
    // Embedded files are looked up with a leading slash: archive `x.zip` is found as `/x.zip`.
    std::string path = "/" + std::string(package.archive_name);
    auto file = find_embedded(receiver_package_files(), path);
    if (!file) std::abort(); // the build always embeds all three archives
    return decompress(*file);
}

namespace {

Result<std::string> integration_download(const CommandCall& call) {
    QV_ASSIGN_OR_RETURN(std::string kind, read_text_arg(call, "kind"));
    auto package = find_receiver_package(kind);
    if (!package) return Error("Unknown integration");
    const auto& downloads = call.app().folders().downloads;
    // Without this test an empty folder would make `target` a bare file name, relative to the
    // working directory.
    if (downloads.empty()) return Error("unknown path");
    // The folder has to exist before the archive is written into it; an error here ends the
    // command with no file written.
    QV_TRY(make_owner_folder(downloads, "Downloads"));
    std::filesystem::path target = downloads / std::string(package->archive_name);
    QV_TRY(write_file_replacing(target, receiver_package_bytes(*package)));
    return valid_utf8(target.string());
}

} // namespace

void register_integration_commands(CommandTable& table) {
    table.add(
        {"integration_download", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
             return respond_text(integration_download(call));
         }});
}

} // namespace qv
