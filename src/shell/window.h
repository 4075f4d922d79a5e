#pragma once
// The native window: one WebKitGTK view of the bridge's front end. The view opens the address
// with the run's token in its fragment, which the page keeps in its own storage and drops from
// the address, so the token is never on a command line, in a log or in a cookie. The window
// itself is the module quorvane_window.so, loaded on the first call below; a
// build without WebKitGTK has no module, so no window, and opens the browser.

#include <filesystem>
#include <memory>
#include <string>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace qv {

struct WindowSpec {
    std::string title;
    int width = 0, height = 0;         // at start
    int min_width = 0, min_height = 0; // the smallest it may be made
    // The view keeps its local storage (the interface language, the run's token) here.
    std::filesystem::path storage_folder;
    // The window's icon, a PNG; empty: the icon theme's app.quorvane.desktop.
    std::filesystem::path icon_file;
};

// The program's icon: the installed one beside the installed program (prefix/lib/quorvane/quorvane
// finds prefix/share/icons/hicolor/256x256/apps/app.quorvane.desktop.png); for the program in its
// build folder, else the build's own. Empty when there is none.
std::filesystem::path program_icon_file();

// Whether the window module is there and loads (loading it maps WebKitGTK into the process).
bool window_built();

// Prepares GTK on the calling thread, which must be the main thread and later run the window;
// false when the build has no window or no display can be opened.
bool window_init();

// Shows `text` in a small window titled `title` and returns once the owner has closed it: a GTK
// dialog through the window module where it loads and a display opens (on the main thread),
// else zenity or xmessage where installed. False when none of them could show it.
bool show_message_window(const std::string& title, const std::string& text);

class NativeWindow {
public:
    // `origin` is the bridge's "http://127.0.0.1:PORT"; the page opens with `token`. Needs
    // window_init() first.
    NativeWindow(const WindowSpec& spec, std::string origin, std::string token);
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    // Runs the main loop on this thread until the window is closed.
    void run();
    // Closes the window as its close button does; run() then returns.
    void close();
    // Raises the window (and restores it when minimised); may be called from any thread.
    void present();

    GtkWindow* gtk_window() const;
    WebKitWebView* web_view() const;

    struct Parts; // the GTK and WebKit objects, reached by their signal handlers

private:
    std::unique_ptr<Parts> parts_;
};

} // namespace qv
