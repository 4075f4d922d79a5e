#include "platform/modules.h"

#include <dlfcn.h>

#include <cstdio>
#include <system_error>

namespace qv {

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

const void* load_module_table(const std::vector<std::filesystem::path>& files, const char* entry,
                              int version, const char* what) {
    for (const auto& path : files) {
        std::error_code error;
        if (path.empty() || !std::filesystem::is_regular_file(path, error)) continue;
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "The %s could not be loaded: %s\n", what, dlerror());
            continue;
        }
        auto table = reinterpret_cast<const void* (*)()>(dlsym(handle, entry));
        // Every table begins with its version, an int.
        const void* api = table ? table() : nullptr;
        if (api && *static_cast<const int*>(api) == version) return api; // stays loaded
        std::fprintf(stderr, "%s is no %s of this build.\n", path.c_str(), what);
        dlclose(handle);
    }
    return nullptr;
}

} // namespace qv
