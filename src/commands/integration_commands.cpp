#include "commands/integration_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "commands/readers.h"
#include "commands/responders.h"
#include "platform/utf8.h"

namespace qv {

std::optional<ReceiverPackage> find_receiver_package(std::string_view kind) {
    for (const auto& package : k_receiver_packages) {
        if (package.kind == kind) return package;
    }
    return std::nullopt;
}

std::string receiver_package_bytes(const ReceiverPackage& package) {
    std::string path = "/" + std::string(package.archive_name);
    auto file = find_embedded(receiver_package_files(), path);
    if (!file) std::abort(); // the build always embeds all three archives
    return decompress(*file);
}

namespace {

// One write into the file itself: created, or truncated and replaced. No temporary file.
Result<void> write_whole_file(const std::filesystem::path& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Error(std::system_category().message(errno));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int failure = errno;
            ::close(fd);
            return Error(std::system_category().message(failure));
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) return Error(std::system_category().message(errno));
    return {};
}

Result<std::string> integration_download(const CommandCall& call) {
    QV_ASSIGN_OR_RETURN(std::string kind, read_text_arg(call, "kind"));
    auto package = find_receiver_package(kind);
    if (!package) return Error("Unknown integration");
    const auto& downloads = call.app().folders().downloads;
    if (downloads.empty()) return Error("unknown path");
    std::filesystem::path target = downloads / std::string(package->archive_name);
    QV_TRY(write_whole_file(target, receiver_package_bytes(*package)));
    return valid_utf8(target.string());
}

} // namespace

void register_integration_commands(CommandTable& table) {
    table.add({"integration_download", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   return respond_text(integration_download(call));
               }});
}

} // namespace qv
