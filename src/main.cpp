// Quorvane: plans, writes, checks and publishes search-optimised articles for the owner's sites.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/app.h"

// The running version, which the updater compares with the server's; the build sets it from the
// project's version, its one place.
#ifndef QV_VERSION
#error "QV_VERSION is set by the build"
#endif
// The id of the build, which its modules carry too.
#ifndef QV_BUILD_ID
#define QV_BUILD_ID QV_VERSION
#endif

namespace {

constexpr const char* k_usage =
    "usage: quorvane [--data-dir DIR] [--port N] [--no-browser] [--no-window]\n"
    "  --data-dir DIR  the data folder (also QUORVANE_DATA_DIR)\n"
    "  --port N        the loopback port of the interface (default 17430; when it is taken, the\n"
    "                  port this data folder took last time, else a free one; 0 picks a free one)\n"
    "  --no-browser    print the address only, open no browser\n"
    "  --no-window     open no native window\n";

bool parse_port(std::string_view text, int& port) {
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > 65535) return false;
    port = value;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    qv::ShellOptions options;
    options.version = QV_VERSION;
    options.build_id = QV_BUILD_ID;
    options.arguments.assign(argv, argv + argc); // a restart after an update starts the same way
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--data-dir") {
            const char* dir = value();
            if (!dir || !*dir) return std::fputs("--data-dir needs a folder\n", stderr), 2;
            options.data_dir = dir;
        } else if (arg == "--port") {
            const char* port = value();
            if (!port || !parse_port(port, options.port))
                return std::fputs("--port needs a number from 0 to 65535\n", stderr), 2;
            options.port_given = true;
        } else if (arg == "--no-browser") {
            options.open_browser = false;
        } else if (arg == "--no-window") {
            options.open_window = false;
        } else if (arg == "--test-hooks") {
            options.test_hooks = true;
        } else if (arg == "--version") {
            std::puts("Quorvane " QV_VERSION);
            return 0;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(k_usage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "unknown option %s\n%s", argv[i], k_usage);
            return 2;
        }
    }
    return qv::run_app(options, [](qv::App& app, qv::StateRegistry& states) {
        return qv::setup_app(app, states, qv::program_setup());
    });
}
