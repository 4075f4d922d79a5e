#pragma once
// The native window lives in a module of its own (quorvane_window.so), loaded only when a window
// opens: WebKitGTK and its libraries then cost nothing to a program started without one. The
// module offers one table of plain functions; the handle is its own window object.

extern "C" {

struct QvWindowSpec {
    const char* title;
    int width, height;
    int min_width, min_height;
    const char* storage_folder;
    const char* icon_file; // a PNG; empty: the icon theme's app.quorvane.desktop
};

struct QvWindowApi {
    int version; // k_window_api_version of the module's build
    bool (*init)();
    void* (*create)(const QvWindowSpec* spec, const char* origin, const char* token);
    void (*run)(void* window);
    void (*close)(void* window);
    void (*destroy)(void* window);
    void* (*gtk_window)(void* window);
    void* (*web_view)(void* window);
    // Brings the window to the front from any thread (a second start asks for it).
    void (*present)(void* window);
    // Shows `text` in a message window with a Close button and returns once it is closed; for a
    // start that cannot go on. Needs init() first.
    void (*show_message)(const char* title, const char* text);
};

// The one symbol the module exports.
const QvWindowApi* qv_window_api();
}

namespace qv {
inline constexpr int k_window_api_version = 3;
inline constexpr const char* k_window_module_name = "quorvane_window.so";
} // namespace qv
