/*
 * Start-up pins the module files next to the executable by open descriptor and checks the build id
 * in each; later loads ask which paths to try and get back a versioned function table. One
 * mutex-guarded record links the two phases, so the opening has to come before the first load to
 * have any effect on it. Finding the paths and loading them are separate steps, and the load
 * itself runs without that mutex.
 */
#include "platform/modules.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/build_id.h"

namespace qv {

namespace {

// What the start found beside the executable: each module's open file (-1: missing), or the
// refusal of them all. Set once, before any module loads.
struct ProgramModules {
    // Guards every member below; the functions here hand out copies, so no caller keeps a
    // reference into this state.
    std::mutex mutex;
    bool opened = false;
    // The transparent comparator lets find() take a plain C string without building a std::string.
    std::map<std::string, int, std::less<>> files;
    std::optional<std::string> refused;
    std::filesystem::path tests_folder;
};

ProgramModules& program_modules() {
    static auto* modules = new ProgramModules; // outlives every thread that loads a module
    return *modules;
}

// The id behind the first marker in the file open at `fd`; none without a marker.
std::optional<std::string> build_id_in(int fd) {
    constexpr std::string_view marker = QV_BUILD_ID_MARKER;
    std::string text;
    char piece[64 * 1024];
    off_t at = 0;
    for (;;) {
        // Reads at an explicit offset, so the descriptor's own file position does not move.
        ssize_t n = ::pread(fd, piece, sizeof piece, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        at += n;
        // Keep the tail that a marker and its id may straddle.
        const size_t kept = std::min(text.size(), marker.size() + 64);
        // The kept tail is longer than the marker, so a marker cut by a piece boundary is whole
        // after the append. It cannot hold a complete marker itself, since that would have ended
        // the loop a round earlier.
        text.erase(0, text.size() - kept);
        text.append(piece, size_t(n));
        const size_t found = text.find(marker);
        if (found == std::string::npos) continue;
        size_t end = text.find('\0', found);
        while (end == std::string::npos) { // the id runs on into the next piece
            n = ::pread(fd, piece, sizeof piece, at);
            if (n <= 0) return std::nullopt;
            at += n;
            text.append(piece, size_t(n));
            end = text.find('\0', found);
        }
        return text.substr(found + marker.size(), end - found - marker.size());
    }
}

} // namespace

const std::filesystem::path& executable_path() {
    static const std::filesystem::path path = [] {
        std::error_code error;
        auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::filesystem::path() : executable;
    }();
    return path;
}

std::filesystem::path executable_folder() {
    return executable_path().parent_path();
}

std::optional<ForeignModule> open_program_modules(std::string_view build_id,
                                                  std::span<const char* const> names) {
    ProgramModules& modules = program_modules();
    std::lock_guard lock(modules.mutex);
    // Set even if no file is found below: from here on a missing module gives an empty list
    // instead of the fallback paths.
    modules.opened = true;
    std::optional<ForeignModule> other;
    for (const char* name : names) {
        const auto file = executable_folder() / name;
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            modules.files[name] = -1;
            continue;
        }
        const auto id = build_id_in(fd);
        // An absent id compares unequal to any build id, so a file without a marker lands here too
        // and is reported as damaged.
        if (id != std::optional<std::string>(build_id)) {
            if (!other) other = ForeignModule{file, !id.has_value()};
            ::close(fd);
            modules.files[name] = -1;
            continue;
        }
        modules.files[name] = fd;
    }
    if (!other) return std::nullopt;
    // A mixed set: none of it is used, also not the modules that match.
    for (auto& [name, fd] : modules.files) {
        // With every entry at -1, program_module_files answers an empty list for each name.
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    modules.refused = k_modules_of_another_build;
    return other;
}

void use_module_folder_for_tests(std::filesystem::path folder) {
    ProgramModules& modules = program_modules();
    std::lock_guard lock(modules.mutex);
    modules.tests_folder = std::move(folder);
}

std::optional<std::string> modules_refused() {
    ProgramModules& modules = program_modules();
    std::lock_guard lock(modules.mutex);
    return modules.refused;
}

std::vector<std::filesystem::path> program_module_files(const char* name) {
    ProgramModules& modules = program_modules();
    std::lock_guard lock(modules.mutex);
    if (modules.opened) {
        auto found = modules.files.find(name);
        // A name that was not in the start's list is treated like a missing file.
        if (found == modules.files.end() || found->second < 0) return {};
        return {"/proc/self/fd/" + std::to_string(found->second)};
    }
    std::vector<std::filesystem::path> files{executable_folder() / name};
    if (!modules.tests_folder.empty()) files.push_back(modules.tests_folder / name);
    return files;
}

const void* load_module_table(const std::vector<std::filesystem::path>& files, const char* entry,
                              int version, const char* what) {
    for (const auto& path : files) {
        std::error_code error;
        // The check follows symbolic links, so a /proc/self/fd/N path passes when its descriptor
        // is a regular file.
        if (path.empty() || !std::filesystem::is_regular_file(path, error)) continue;
        // RTLD_NOW makes an unresolved symbol fail here, where the next file can still be tried,
        // rather than at a later call.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "The %s could not be loaded: %s\n", what, dlerror());
            continue;
        }
        auto table = reinterpret_cast<const void* (*)()>(dlsym(handle, entry));
        // Every table begins with its version, an int.
        const void* api = table ? table() : nullptr;
        // The version is compared before the caller reads any other member, because the table's
        // layout is only known for a matching version. The handle is left open on success, as the
        // table and its functions live inside the module.
        if (api && *static_cast<const int*>(api) == version) return api; // stays loaded
        std::fprintf(stderr, "%s is no %s of this build.\n", path.c_str(), what);
        dlclose(handle);
    }
    return nullptr;
}

} // namespace qv
