#include "shell/window.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <system_error>
#include <vector>

#include "shell/window_module.h"

namespace qv {

namespace {

std::filesystem::path own_directory() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : executable.parent_path();
}

// The module next to the executable; a build also knows where it made it, for its test programs.
const QvWindowApi* load_module() {
    std::vector<std::filesystem::path> candidates{own_directory() / k_window_module_name};
#ifdef QV_WINDOW_MODULE_PATH
    candidates.emplace_back(QV_WINDOW_MODULE_PATH);
#endif
    for (const auto& path : candidates) {
        std::error_code error;
        if (path.empty() || !std::filesystem::is_regular_file(path, error)) continue;
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "The window module could not be loaded: %s\n", dlerror());
            continue;
        }
        auto entry = reinterpret_cast<const QvWindowApi* (*)()>(dlsym(handle, "qv_window_api"));
        const QvWindowApi* api = entry ? entry() : nullptr;
        if (api && api->version == k_window_api_version) return api; // stays loaded
        std::fprintf(stderr, "The window module %s belongs to another build.\n", path.c_str());
        dlclose(handle);
    }
    return nullptr;
}

const QvWindowApi* module() {
    static std::once_flag once;
    static const QvWindowApi* api = nullptr;
    std::call_once(once, [] { api = load_module(); });
    return api;
}

} // namespace

struct NativeWindow::Parts {
    const QvWindowApi* api = nullptr;
    void* window = nullptr;
};

bool window_built() {
    return module() != nullptr;
}

bool window_init() {
    return module() != nullptr && module()->init();
}

NativeWindow::NativeWindow(const WindowSpec& spec, std::string origin, std::string token)
    : parts_(std::make_unique<Parts>()) {
    parts_->api = module();
    if (!parts_->api) return;
    std::string storage = spec.storage_folder.string();
    QvWindowSpec plain{spec.title.c_str(), spec.width,      spec.height,
                       spec.min_width,     spec.min_height, storage.c_str()};
    parts_->window = parts_->api->create(&plain, origin.c_str(), token.c_str());
}

NativeWindow::~NativeWindow() {
    if (parts_->window) parts_->api->destroy(parts_->window);
}

void NativeWindow::run() {
    if (parts_->window) parts_->api->run(parts_->window);
}

void NativeWindow::close() {
    if (parts_->window) parts_->api->close(parts_->window);
}

GtkWindow* NativeWindow::gtk_window() const {
    return parts_->window ? static_cast<GtkWindow*>(parts_->api->gtk_window(parts_->window))
                          : nullptr;
}

WebKitWebView* NativeWindow::web_view() const {
    return parts_->window ? static_cast<WebKitWebView*>(parts_->api->web_view(parts_->window))
                          : nullptr;
}

} // namespace qv
