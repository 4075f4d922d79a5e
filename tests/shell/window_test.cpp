// The native window on the program's real bridge and front end. It needs a display: ctest runs
// these cases under Xvfb as window_tests; shell_tests alone skips them without one.

#include "shell/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <tuple>
#include <vector>

#include "fakes/temp_folder.h"
#include "platform/embedded.h"
#include "shell/app.h"
#include "shell/bridge.h"
#include "shell/events.h"
#include "shell/identity.h"
#include "shell/runtime.h"
#include "store/settings.h"
#include "store/store_fixture.h"

#if QV_HAVE_WINDOW
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>
#endif

// Tests the native window from inside the process and from outside it. The fixture cases build a
// NativeWindow on a started Bridge and turn GTK's loop themselves, because scripts, cookies and
// resizes are answered through that loop. The program cases spawn the real binary and watch it
// through its standard output, /proc and the X server. The bridge must be started before a window
// is built, since the window is given its port and token. Without QV_HAVE_WINDOW just the
// not-built check and the windowless start are compiled.
extern char** environ;

namespace qv::testing {
namespace {

// Whether a file whose path contains `name` is mapped into the process.
bool maps_file(pid_t pid, std::string_view name) {
    // A mapping's line ends with the path of its file, so a partial name such as libwebkit2gtk
    // matches whatever version suffix follows. A process that has already ended gives no lines and
    // so false, which is why callers look while it still runs.
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(name) != std::string::npos) return true;
    return false;
}

#if QV_HAVE_WINDOW

using namespace std::chrono_literals;

// Runs GTK's loop until `done` holds; false when `timeout` passes first.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
    // The steady clock keeps a change of the system time from shortening or stretching the wait.
    auto give_up = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before any event is handled, so one that already holds returns at
    // once. It may pump the loop itself, as evaluate() does; the deadline is looked at between two
    // calls of it, so a slow condition can make the wait run past `timeout`.
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        // The iteration above does not block when nothing is pending, so this pause keeps the wait
        // from taking a whole processor.
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Keeps the loop turning for a fixed time, where a plain sleep would freeze the page and the
// window. The extra second puts the give-up time behind the condition: for 1500 ms the condition
// holds just after 1500 and the wait would give up at 2500.
void pump_for(std::chrono::milliseconds time) {
    auto until = std::chrono::steady_clock::now() + time;
    pump_until([&] { return std::chrono::steady_clock::now() > until; }, time + 1s);
}

// The text a script gives back, after the loop has run it.
std::string evaluate(WebKitWebView* view, const std::string& script) {
    // The callback runs from GTK's loop on this same thread, so these fields need no lock.
    struct Outcome {
        bool done = false;
        std::string text;
    } outcome;
    // The length -1 means the script ends at its null byte. The callback must be a plain function
    // pointer, hence the `+` on a lambda without captures; its state travels through the last
    // argument.
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer user) {
            auto* o = static_cast<Outcome*>(user);
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // A script that throws gives no value but an error. Its message becomes the text, so a
            // caller's comparison fails with the reason in sight. Other results are turned into
            // strings, numbers included.
            if (value) {
                char* text = jsc_value_to_string(value);
                o->text = text ? text : "";
                g_free(text);
                g_object_unref(value);
            } else {
                o->text = std::string("error: ") + (error ? error->message : "?");
                g_clear_error(&error);
            }
            o->done = true;
        },
        &outcome);
    pump_until([&] { return outcome.done; }, 10s);
    return outcome.text;
}

// How many cookies the view would send to `uri`, HttpOnly ones included.
size_t cookies_for(WebKitWebView* view, const std::string& uri) {
    struct Outcome {
        bool done = false;
        size_t count = 0;
    } outcome;
    WebKitCookieManager* manager =
        webkit_web_context_get_cookie_manager(webkit_web_view_get_context(view));
    webkit_cookie_manager_get_cookies(
        manager, uri.c_str(), nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer user) {
            auto* o = static_cast<Outcome*>(user);
            GList* cookies = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source),
                                                                      result, nullptr);
            // The list and its cookies belong to the caller, hence the full free below. An empty
            // list is a null pointer, which g_list_length counts as 0.
            o->count = g_list_length(cookies);
            g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            o->done = true;
        },
        &outcome);
    pump_until([&] { return outcome.done; }, 10s);
    return outcome.count;
}

// Sizes in the X server's pixels. The minimum stays 0 by 0 when the window publishes none.
struct XGeometry {
    int width = 0, height = 0, min_width = 0, min_height = 0;
};

// What the X server and a window manager see of the window.
XGeometry x_geometry(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    Display* display = GDK_WINDOW_XDISPLAY(gdk);
    Window xid = GDK_WINDOW_XID(gdk);
    XGeometry g;
    XWindowAttributes attributes{};
    // Asks the server itself, so the answer can differ from what GTK believes while a resize is
    // under way.
    XGetWindowAttributes(display, xid, &attributes);
    g.width = attributes.width;
    g.height = attributes.height;
    XSizeHints hints{};
    long supplied = 0;
    // The minimum fields mean something just when PMinSize is set; the call can succeed on hints
    // that carry other fields alone.
    if (XGetWMNormalHints(display, xid, &hints, &supplied) && (hints.flags & PMinSize)) {
        g.min_width = hints.min_width;
        g.min_height = hints.min_height;
    }
    return g;
}

// The window as the X display shows it, from the root window, into a PNG.
void screenshot(GtkWindow* window, const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    int x = 0, y = 0;
    // The picture is cut out of the root window, so the window's place must be given in root
    // coordinates. Whatever lies over the window is in the picture too.
    gdk_window_get_origin(gdk, &x, &y);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(
        gdk_get_default_root_window(), x, y, gdk_window_get_width(gdk), gdk_window_get_height(gdk));
    // An ASSERT in a helper leaves the helper alone; the test that called it goes on, marked as
    // failed.
    ASSERT_NE(shot, nullptr);
    EXPECT_TRUE(gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr));
    g_object_unref(shot);
}

// The program's command table, set-up and front end behind the real bridge.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!window_built()) GTEST_SKIP() << "this build has no WebKitGTK window";
        if (!window_init())
            GTEST_SKIP() << "no display; ctest runs the window cases under xvfb-run "
                            "(window_tests)";
        // Commands, storage and the saved setting are all in place before the bridge starts below,
        // so the first request a page makes finds them ready.
        register_program_commands(table, [](const std::string&) { return Ok(); });
        SetupOptions options = program_setup();
        options.start_loop = false;
        ASSERT_TRUE(setup_app(app, states, options).ok());
        // An owner who has set up before: the shell, not the first-run wizard.
        auto db = states.find<Db>();
        // Stops here on a missing database, because the next line dereferences it.
        ASSERT_TRUE(db);
        ASSERT_TRUE(save_settings(*db, {{"onboarding_done", "1"}}).ok());
        ASSERT_TRUE(bridge.start().ok());
    }

    // The sizes come from the program's own constants while the tests compare against literal
    // numbers, so a changed constant shows up as a failure. The web view's storage lies in the
    // case's own temporary folder, which keeps one case's localStorage from reaching the next.
    WindowSpec spec() const {
        return {.title = std::string(k_product_name),
                .width = k_window_width,
                .height = k_window_height,
                .min_width = k_window_min_width,
                .min_height = k_window_min_height,
                .storage_folder = dir.path() / "webview"};
    }
    // Valid after bridge.start(), since the port is asked for as 0 and chosen at the start.
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(bridge.port()); }

    // The order of these members matters. `app` reads dir.path() while it is built, and `bridge`
    // is built from the table, states, app, pool and hub, so they must be declared before it.
    // Destruction runs the other way: the bridge goes first and the folder last.
    TempFolder dir;
    EventHub hub;
    TestApp app{dir.path()};
    WorkerPool pool{4};
    CommandTable table;
    StateRegistry states;
    Bridge bridge{table, states, app, pool, hub, ui_files(), {.port = 0}};
};

TEST_F(WindowTest, ShowsTheDashboardAt1280x820AndRefusesToShrinkBelow960x640) {
    NativeWindow window(spec(), origin(), bridge.token());
    WebKitWebView* view = window.web_view();
    // The dashboard has loaded its counts through the bridge, so the page had the token.
    ASSERT_TRUE(pump_until(
        [&] {
            return evaluate(view, "document.querySelector('h1')?.textContent ?? ''") ==
                       "Dashboard" &&
                   evaluate(view, "document.body.innerText").find("Content queue") !=
                       std::string::npos;
        },
        30s))
        << evaluate(view, "document.body.innerText");
    // The next checks look for text that must be absent, and would pass on a page still loading.
    // This second gives a late message time to appear.
    pump_for(1s);
    std::string text = evaluate(view, "document.body.innerText");
    EXPECT_EQ(text.find("Open Quorvane through the address"), std::string::npos) << text;
    EXPECT_EQ(text.find("✗"), std::string::npos) << text;
    // The token came in the address's fragment, which the page dropped from its address; the
    // view holds no cookie that would go to other servers on 127.0.0.1.
    EXPECT_EQ(std::string(webkit_web_view_get_uri(view)), origin() + "/");
    EXPECT_EQ(evaluate(view, "localStorage.getItem('qv_token')"), bridge.token());
    EXPECT_EQ(cookies_for(view, origin() + "/"), 0u);
    EXPECT_EQ(std::string(gtk_window_get_title(window.gtk_window())), "Quorvane");

    int width = 0, height = 0;
    gtk_window_get_size(window.gtk_window(), &width, &height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 820);
    // The size is checked twice, once as GTK reports it and once as the X server does, because the
    // two can disagree.
    XGeometry shown = x_geometry(window.gtk_window());
    EXPECT_EQ(shown.width, 1280);
    EXPECT_EQ(shown.height, 820);
    EXPECT_EQ(shown.min_width, 960); // what a window manager enforces
    EXPECT_EQ(shown.min_height, 640);
    screenshot(window.gtk_window(),
               std::filesystem::path(QV_SCREENSHOTS) / "window" / "window-1280x820.png");

    // Both numbers lie below the minimum, so the request must end at 960 by 640 and not at 600 by
    // 400.
    gtk_window_resize(window.gtk_window(), 600, 400);
    // A resize travels to the X server and back as events, so the loop has to turn before either
    // size is read.
    pump_for(1500ms);
    gtk_window_get_size(window.gtk_window(), &width, &height);
    EXPECT_EQ(width, 960);
    EXPECT_EQ(height, 640);
    XGeometry shrunk = x_geometry(window.gtk_window());
    EXPECT_EQ(shrunk.width, 960);
    EXPECT_EQ(shrunk.height, 640);
    screenshot(window.gtk_window(),
               std::filesystem::path(QV_SCREENSHOTS) / "window" / "window-960x640.png");
}

// The desktop's text scaling reaches the page: at 150 % its text is half as large again, and back
// at 100 % as it was, while the window stays open.
TEST_F(WindowTest, TheDesktopsTextScalingReachesThePage) {
    GtkSettings* gtk = gtk_settings_get_default();
    // This setting counts 1024ths of a dot per inch: 96 * 1024 stands for 96 dpi, which is 100 %.
    // It is set before the window is built so that the first measurement does not depend on the
    // desktop's own scaling.
    g_object_set(gtk, "gtk-xft-dpi", 96 * 1024, nullptr);
    NativeWindow window(spec(), origin(), bridge.token());
    WebKitWebView* view = window.web_view();
    // Gives the heading's size, rounded to whole pixels, and the root element's size in one
    // string, such as "24 14px", so that both are compared at once.
    auto text_size = [&] {
        return evaluate(
            view, "Math.round(parseFloat(getComputedStyle(document.querySelector('h1')).fontSize))"
                  " + ' ' + getComputedStyle(document.documentElement).fontSize");
    };
    ASSERT_TRUE(pump_until(
        [&] {
            return evaluate(view, "document.querySelector('h1')?.textContent ?? ''") == "Dashboard";
        },
        30s));
    EXPECT_EQ(text_size(), "24 14px");
    // 96 * 3 / 2 is 144 dpi, or 150 %. The heading must go from 24 to 36 and the root text from
    // 14px to 21px.
    g_object_set(gtk, "gtk-xft-dpi", 96 * 1024 * 3 / 2, nullptr);
    // The page takes up the new scale some time after the setting changes, so the sizes are polled
    // instead of read once.
    EXPECT_TRUE(pump_until([&] { return text_size() == "36 21px"; }, 5s)) << text_size();
    // The settings object is shared by the whole process, so going back to 100 % also keeps the
    // larger scale away from later cases.
    g_object_set(gtk, "gtk-xft-dpi", 96 * 1024, nullptr);
    EXPECT_TRUE(pump_until([&] { return text_size() == "24 14px"; }, 5s)) << text_size();
}

TEST_F(WindowTest, ClosingTheWindowEndsItsLoop) {
    NativeWindow window(spec(), origin(), bridge.token());
    // Shared by the two timers below, which get its address. It must outlive run(), inside which
    // they fire.
    struct Watch {
        NativeWindow* window;
        bool closed_by_test = false;
        bool gave_up = false;
    } watch{&window};
    // run() holds this thread until the loop ends, so the close has to be arranged beforehand as a
    // timer that fires inside the loop.
    g_timeout_add(
        500,
        +[](gpointer user) -> gboolean {
            auto* w = static_cast<Watch*>(user);
            w->closed_by_test = true;
            w->window->close();
            return G_SOURCE_REMOVE;
        },
        &watch);
    // Ends the loop after 20 s if closing the window did not, so the case fails with a message
    // instead of hanging.
    guint guard = g_timeout_add(
        20000,
        +[](gpointer user) -> gboolean {
            static_cast<Watch*>(user)->gave_up = true;
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        &watch);
    window.run();
    EXPECT_TRUE(watch.closed_by_test);
    EXPECT_FALSE(watch.gave_up) << "the loop did not end when the window closed";
    // A guard that has fired is already removed, and GLib complains about removing an unknown id.
    // One that has not fired must go, or a later case's loop could call it with the address of a
    // dead `watch`.
    if (!watch.gave_up) g_source_remove(guard);
}

// The top-level X window with this title, or none.
std::optional<Window> find_window(Display* display, const char* title) {
    // The search covers the root's direct children, so it finds a window that no window manager
    // has put inside a frame.
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    std::optional<Window> found;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        // A window without a name makes XFetchName return 0 and is passed over. A name it does
        // return belongs to the caller.
        if (XFetchName(display, children[i], &name) && name) {
            if (std::string(name) == title) found = children[i];
            XFree(name);
        }
    }
    // The list of children is allocated by Xlib for the caller, and is null when there are none.
    if (children) XFree(children);
    return found;
}

// Whether top-level window `a` is stacked above `b`.
bool above(Display* display, Window a, Window b) {
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return false;
    // -1 marks a window that is not among the root's children. With either one missing the answer
    // is false whichever way round it is asked, so a false answer does not prove the opposite
    // order.
    int at_a = -1, at_b = -1; // bottom to top
    for (unsigned i = 0; i < count; ++i) {
        if (children[i] == a) at_a = int(i);
        if (children[i] == b) at_b = int(i);
    }
    if (children) XFree(children);
    return at_a >= 0 && at_b >= 0 && at_a > at_b;
}

// The size and centre pixel (as 0xAARRGGBB) of the largest icon the window gives the desktop
// (_NET_WM_ICON), and the same of a PNG file.
using IconCentre = std::tuple<long, long, unsigned long>;
IconCentre window_icon_centre(Display* display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    IconCentre best{0, 0, 0};
    // The length counts 32-bit units and is large enough to fetch a set of icons in one call.
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 24,
                           False, XA_CARDINAL, &type, &format, &items, &after, &data) != Success ||
        !data)
        return best;
    // Xlib hands out items of format 32 as longs, even where a long has 64 bits, so the data must
    // not be read as 32-bit integers.
    auto* values = reinterpret_cast<unsigned long*>(data);
    // The property is a row of icons, each a width, a height and then width * height pixels. After
    // a 16 by 16 icon at index 0, the next one starts at 2 + 256 = 258.
    for (unsigned long i = 0; i + 2 <= items;) {
        long width = long(values[i]), height = long(values[i + 1]);
        // Stops at an icon with an impossible size or with fewer pixels than it claims, before
        // anything past the end is read. The best icon so far is kept.
        if (width <= 0 || height <= 0 || i + 2 + size_t(width * height) > items) break;
        // Width alone decides, and of two equally wide icons the first is kept. For 16 by 16 the
        // centre is pixel 8 * 16 + 8 = 136, and the mask clears the upper half of a 64-bit long.
        if (width > std::get<0>(best))
            best = {width, height,
                    values[i + 2 + size_t((height / 2) * width + width / 2)] & 0xffffffffUL};
        i += 2 + size_t(width * height);
    }
    XFree(data);
    return best;
}

IconCentre png_centre(const char* file) {
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(file, nullptr);
    if (!picture) return {0, 0, 0};
    int width = gdk_pixbuf_get_width(picture), height = gdk_pixbuf_get_height(picture);
    // Rows can be padded, so the step from row to row is the rowstride and not width times
    // channels.
    const guchar* pixel = gdk_pixbuf_get_pixels(picture) +
                          (height / 2) * gdk_pixbuf_get_rowstride(picture) +
                          (width / 2) * gdk_pixbuf_get_n_channels(picture);
    // A picture without an alpha channel counts as opaque.
    unsigned long alpha = gdk_pixbuf_get_has_alpha(picture) ? pixel[3] : 255;
    // Packs the bytes in the order _NET_WM_ICON uses, so the two results compare directly: alpha
    // 0xFF with red 0x10, green 0x20 and blue 0x30 gives 0xFF102030.
    IconCentre centre{width, height,
                      (alpha << 24) | (unsigned long)(pixel[0]) << 16 |
                          (unsigned long)(pixel[1]) << 8 | pixel[2]};
    g_object_unref(picture);
    return centre;
}

// The processes whose parent is `pid`, with their command lines.
std::vector<std::string> child_command_lines(pid_t pid) {
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        // Skips entries of /proc that are not processes, and processes that ended during the scan.
        if (!std::getline(stat, text)) continue;
        // The second field is the program's name in parentheses, and it may hold spaces and
        // parentheses itself, so the last ")" marks its end. From "123 (a b) S 45" the rest is "S
        // 45": state S, parent 45.
        auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent != pid) continue;
        std::ifstream cmd(entry.path() / "cmdline", std::ios::binary);
        std::string line((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
        // The kernel separates the arguments with null bytes; spaces make the line readable in a
        // failure message.
        std::replace(line.begin(), line.end(), '\0', ' ');
        lines.push_back(line);
    }
    return lines;
}

// The real program on this display: its window, its hints, no token anywhere a user or another
// program could read it, and the end of the process when the window is closed.
TEST(WindowProgram, OpensItsWindowHidesTheTokenAndEndsWhenTheWindowCloses) {
    // A connection of the test's own, apart from the program's, so it sees what any other X client
    // would see.
    Display* display = XOpenDisplay(nullptr);
    if (!window_built() || !display)
        GTEST_SKIP() << "no display; ctest runs the window cases under xvfb-run (window_tests)";
    TempFolder dir;
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output becomes the pipe's write end. Both original descriptors are
    // closed after the copy is made, so the child holds nothing else of the pipe.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<std::string> args = {QV_BINARY, "--data-dir", (dir.path() / "data").string(),
                                     "--port", "0"};
    // The pointers lead into the strings of `args`, which must therefore stay alive and unchanged
    // until the spawn. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, QV_BINARY, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the write end closed, the pipe can report its end once the program
    // is gone.
    close(out[1]);
    // An ASSERT that fails returns from the test early. The destructor then kills and collects the
    // program, so it does not stay behind on the display.
    struct Reaper {
        pid_t pid;
        bool done = false;
        ~Reaper() {
            if (!done) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reaper{pid};

    std::string printed;
    auto window = [&]() -> std::optional<Window> { return find_window(display, "Quorvane"); };
    auto give_up = std::chrono::steady_clock::now() + 30s;
    // The pipe is read while the window is awaited, so the output is at hand for the failure
    // message. The 100 ms poll also sets the pace of the search.
    while (!window() && std::chrono::steady_clock::now() < give_up) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[512];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n > 0) printed.append(buf, size_t(n));
        }
    }
    auto shown = window();
    ASSERT_TRUE(shown) << "no window titled Quorvane; the program printed: " << printed;
    EXPECT_TRUE(maps_file(pid, "quorvane_window.so"));
    EXPECT_TRUE(maps_file(pid, "libwebkit2gtk"));
    std::this_thread::sleep_for(3s); // the page loads meanwhile
    EXPECT_NE(printed.find("Quorvane is running in its window at http://127.0.0.1:"),
              std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("token"), std::string::npos) << printed;
    // Other programs can read command lines through /proc, and WebKitGTK runs page content in
    // processes of its own, so the children are checked as well as the output.
    for (const auto& line : child_command_lines(pid))
        EXPECT_EQ(line.find("token"), std::string::npos) << line;

    XWindowAttributes attributes{};
    XGetWindowAttributes(display, *shown, &attributes);
    EXPECT_EQ(attributes.width, 1280);
    EXPECT_EQ(attributes.height, 820);
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(display, *shown, &hints, &supplied));
    EXPECT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(hints.min_width, 960);
    EXPECT_EQ(hints.min_height, 640);

    // The desktop groups the window under its menu entry by its class, and shows its icon.
    XClassHint names{};
    ASSERT_TRUE(XGetClassHint(display, *shown, &names));
    EXPECT_STREQ(names.res_name, "app.quorvane.desktop");
    EXPECT_STREQ(names.res_class, "app.quorvane.desktop");
    // Xlib allocates the two names separately, and both belong to the caller.
    XFree(names.res_name);
    XFree(names.res_class);
    EXPECT_EQ(window_icon_centre(display, *shown), png_centre(QV_ICON_PNG));

    // A second start on the same data folder raises this window above one that covers it, and
    // ends with status 0.
    Window cover =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1600, 1000, 0, 0, 0);
    // The cover lies at 0, 0 and measures 1600 by 1000, larger than the 1280 by 820 window.
    XMapRaised(display, cover);
    // Waits until the server has carried out the mapping, so the stacking check after it sees the
    // cover.
    XSync(display, False);
    ASSERT_TRUE(above(display, cover, *shown));
    std::vector<std::string> again = {QV_BINARY, "--data-dir", (dir.path() / "data").string(),
                                      "--port", "0"};
    std::vector<char*> again_argv;
    for (auto& a : again) again_argv.push_back(a.data());
    again_argv.push_back(nullptr);
    pid_t second = -1;
    // No file actions this time: the second program writes to the test's own output, and its exit
    // status is what counts.
    ASSERT_EQ(posix_spawn(&second, QV_BINARY, nullptr, nullptr, again_argv.data(), environ), 0);
    int second_status = -1;
    waitpid(second, &second_status, 0);
    EXPECT_TRUE(WIFEXITED(second_status) && WEXITSTATUS(second_status) == 0) << second_status;
    auto raised_by = std::chrono::steady_clock::now() + 10s;
    // The raise can reach the server after the second program has ended, so the order is polled
    // for up to 10 s.
    while (above(display, cover, *shown) && std::chrono::steady_clock::now() < raised_by)
        std::this_thread::sleep_for(50ms);
    // Asked the other way round from the loop, because above() also answers false for a window
    // that has vanished.
    EXPECT_TRUE(above(display, *shown, cover)) << "the running program's window was not raised";
    XDestroyWindow(display, cover);
    XSync(display, False);

    // The close button of a window manager sends this.
    XEvent close{};
    // This message asks the program to close its window and leaves the closing to it, so its own
    // orderly way out is tested. Format 32 means the payload is read from data.l.
    close.xclient.type = ClientMessage;
    close.xclient.window = *shown;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(display, *shown, False, NoEventMask, &close);
    // No reply is awaited here, so without a flush the event could stay in this connection's
    // buffer.
    XFlush(display);
    int status = 0;
    for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(100ms);
    reaper.done = WIFEXITED(status) || WIFSIGNALED(status);
    ASSERT_TRUE(reaper.done) << "the program kept running after its window was closed";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(out[0]);
    XCloseDisplay(display);
}

#else

// Both functions exist in this build too and answer false, so a caller can ask at run time.
TEST(Window, IsNotBuiltWithoutWebKitGtk) {
    EXPECT_FALSE(window_built());
    EXPECT_FALSE(window_init());
}

#endif

// Started without a window, the program never loads the window module, so WebKitGTK and its
// libraries (tens of megabytes once mapped and relocated) stay out of the process.
TEST(WindowProgram, WithoutAWindowLoadsNoWebKit) {
    TempFolder dir;
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<std::string> args = {QV_BINARY,     "--data-dir", (dir.path() / "data").string(),
                                     "--port",      "0",          "--no-window",
                                     "--no-browser"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, QV_BINARY, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);

    std::string printed;
    // Spelled out because the chrono literals are brought in just for builds with a window, while
    // this case is compiled in both.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The windowless start prints "running at", where the windowed one prints "running in its
    // window at", so the text also tells which way the program started.
    while (printed.find("Quorvane is running at") == std::string::npos &&
           std::chrono::steady_clock::now() < give_up) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[512];
            ssize_t n = read(out[0], buf, sizeof buf);
            // The end of the pipe means the program has stopped writing for good, so waiting
            // longer would bring nothing.
            if (n <= 0) break;
            printed.append(buf, size_t(n));
        }
    }
    // The findings are gathered first and judged after the program has been stopped, so a failed
    // ASSERT cannot leave it running.
    bool running = printed.find("Quorvane is running at") != std::string::npos;
    // Must be read before the signal below, as the list of mappings goes away with the process.
    bool module = maps_file(pid, "quorvane_window.so");
    bool webkit = maps_file(pid, "libwebkit2gtk") || maps_file(pid, "libgtk-3");
    // The program has to handle this signal and exit with status 0; being ended by the signal
    // itself would fail the last check.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ::close(out[0]);
    // Comes before the two checks for absence, since a program that never started would map no
    // libraries either and let them pass.
    ASSERT_TRUE(running) << printed;
    EXPECT_FALSE(module);
    EXPECT_FALSE(webkit);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
} // namespace qv::testing
