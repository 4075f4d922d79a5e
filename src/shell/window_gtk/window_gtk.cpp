// The WebKitGTK window, built as the module quorvane_window.so (see shell/window_module.h).
// One view of the bridge's front end; it opens the address with the run's token in its fragment,
// which the page keeps and drops from its address, so the token is never on a command line, in a
// log or in a cookie (which would go to every server on 127.0.0.1).

#include "shell/window_module.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "platform/build_id.h"

namespace {

struct Parts {
    std::string origin;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    bool closed = false;
};

// Only the front end's own pages open in the window; a link elsewhere goes nowhere (the front
// end opens outside pages through open_url).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer user) {
    auto* parts = static_cast<Parts*>(user);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view target = uri ? uri : "";
    bool own = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
               target.starts_with(parts->origin) &&
               (target.size() == parts->origin.size() || target[parts->origin.size()] == '/');
    if (own) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// The desktop's text size (GNOME's "Large text", a text scaling factor) reaches GTK as its Xft
// resolution, 96 dpi at 100 %; WebKit's default font sizes do not follow it by themselves. The
// page sizes its text from the default size, so all of it grows with the desktop's, also while
// the window is open.
void follow_text_scaling(GtkSettings* gtk, GParamSpec*, gpointer user) {
    int xft_dpi = 0; // in 1/1024 dpi; -1 when unset
    g_object_get(gtk, "gtk-xft-dpi", &xft_dpi, nullptr);
    double scale = xft_dpi > 0 ? std::clamp(xft_dpi / 1024.0 / 96.0, 0.5, 3.0) : 1.0;
    WebKitSettings* settings = webkit_web_view_get_settings(static_cast<WebKitWebView*>(user));
    webkit_settings_set_default_font_size(settings, static_cast<guint32>(std::lround(16 * scale)));
    webkit_settings_set_default_monospace_font_size(settings,
                                                    static_cast<guint32>(std::lround(13 * scale)));
}

// The desktop entry's name is the program's name on the display, so that the desktop groups the
// window under its menu entry (WM_CLASS on X11, the application id on Wayland).
bool open_display() {
    // GTK makes the class from the name as it starts, so the class is set after it.
    g_set_prgname("app.quorvane.desktop");
    if (!gtk_init_check(nullptr, nullptr)) return false;
    gdk_set_program_class("app.quorvane.desktop");
    return true;
}

void* create_window(const QvWindowSpec* spec, const char* origin, const char* token) {
    auto* parts = new Parts;
    Parts& p = *parts;
    p.origin = origin;

    std::string folder = spec->storage_folder;
    std::string data = folder + "/data";
    std::string cache = folder + "/cache";
    WebKitWebsiteDataManager* storage = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    p.context = webkit_web_context_new_with_website_data_manager(storage);
    g_object_unref(storage);
    p.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(p.context));
    g_signal_connect(p.view, "decide-policy", G_CALLBACK(on_decide_policy), &p);
    GtkSettings* gtk = gtk_settings_get_default();
    follow_text_scaling(gtk, nullptr, p.view);
    g_signal_connect_object(gtk, "notify::gtk-xft-dpi", G_CALLBACK(follow_text_scaling), p.view,
                            static_cast<GConnectFlags>(0));

    p.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(p.window), spec->title);
    if (!spec->icon_file || !*spec->icon_file ||
        !gtk_window_set_icon_from_file(GTK_WINDOW(p.window), spec->icon_file, nullptr))
        gtk_window_set_icon_name(GTK_WINDOW(p.window), "app.quorvane.desktop");
    gtk_window_set_default_size(GTK_WINDOW(p.window), spec->width, spec->height);
    GdkGeometry limits{};
    limits.min_width = spec->min_width;
    limits.min_height = spec->min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(p.window), nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(p.window), GTK_WIDGET(p.view));
    g_signal_connect(p.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer user) {
                         static_cast<Parts*>(user)->closed = true;
                         if (gtk_main_level() > 0) gtk_main_quit();
                     }),
                     &p);

    // The fragment never reaches a server; the page takes the token from it (see bridge.h).
    webkit_web_view_load_uri(p.view, (p.origin + "/#token=" + token).c_str());

    gtk_widget_show_all(p.window);
    return parts;
}

void destroy_window(void* window) {
    auto* parts = static_cast<Parts*>(window);
    if (!parts->closed && parts->window) gtk_widget_destroy(parts->window);
    if (parts->context) g_object_unref(parts->context);
    delete parts;
}

void run_window(void* window) {
    if (!static_cast<Parts*>(window)->closed) gtk_main();
}

void close_window(void* window) {
    auto* parts = static_cast<Parts*>(window);
    if (!parts->closed) gtk_window_close(GTK_WINDOW(parts->window));
}

// The call comes from a bridge thread; GTK is touched on its own thread only.
void present_window(void* window) {
    g_idle_add(
        +[](gpointer user) -> gboolean {
            auto* parts = static_cast<Parts*>(user);
            if (!parts->closed) {
                gtk_window_deiconify(GTK_WINDOW(parts->window));
                gtk_window_present(GTK_WINDOW(parts->window));
            }
            return G_SOURCE_REMOVE;
        },
        window);
}

void* window_of(void* window) {
    return GTK_WINDOW(static_cast<Parts*>(window)->window);
}

void* view_of(void* window) {
    return static_cast<Parts*>(window)->view;
}

void show_message(const char* title, const char* text) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_CLOSE, "%s", text);
    gtk_window_set_title(GTK_WINDOW(dialog), title);
    gtk_window_set_icon_name(GTK_WINDOW(dialog), "app.quorvane.desktop");
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
}

constexpr QvWindowApi k_api{
    qv::k_window_api_version, open_display, create_window, run_window,     close_window,
    destroy_window,           window_of,    view_of,       present_window, show_message};

} // namespace

// The build id, which the program compares with its own before it loads the module.
QV_MODULE_BUILD_ID;

extern "C" __attribute__((visibility("default"))) const QvWindowApi* qv_window_api() {
    return &k_api;
}
