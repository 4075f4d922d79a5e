#include "shell/app.h"

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>

#include "analytics/sync.h"
#include "commands/affiliate_commands.h"
#include "commands/ai_commands.h"
#include "commands/analytics_commands.h"
#include "commands/audit_commands.h"
#include "commands/autofill_commands.h"
#include "commands/connection_commands.h"
#include "commands/core_commands.h"
#include "commands/export_commands.h"
#include "commands/image_commands.h"
#include "commands/integration_commands.h"
#include "commands/interface_commands.h"
#include "commands/keyword_research_commands.h"
#include "commands/learning_commands.h"
#include "commands/library_commands.h"
#include "commands/onboarding_commands.h"
#include "commands/overlap_commands.h"
#include "commands/pipeline_commands.h"
#include "commands/planning_commands.h"
#include "commands/product_commands.h"
#include "commands/publish_commands.h"
#include "commands/queue_commands.h"
#include "commands/topic_commands.h"
#include "exports/site_export.h"
#include "generation/article_html.h"
#include "generation/article_run.h"
#include "pipeline/pipelines.h"
#include "pipeline/templates.h"
#include "platform/modules.h"
#include "platform/pdf_module.h"
#include "platform/pdf_text.h"
#include "products/price_check.h"
#include "publish/publishing.h"
#include "shell/access_token.h"
#include "shell/bridge.h"
#include "shell/events.h"
#include "shell/folders.h"
#include "shell/http_server.h"
#include "shell/identity.h"
#include "shell/open_url.h"
#include "shell/present.h"
#include "shell/program_files.h"
#include "shell/runtime.h"
#include "shell/updater.h"
#include "shell/window.h"
#include "shell/window_module.h"
#include "store/db.h"
#include "store/store.h"

namespace qv {

namespace {

// The thread that takes the stop signals with sigwait. Libraries may start threads while they
// load, before main can block the signals (JavaScriptCore does), and a stop signal that lands on
// such a thread would end the process without a clean close; the handler hands it on instead.
pthread_t signal_waiter;

extern "C" void hand_on_stop_signal(int signal_number) {
    pthread_kill(signal_waiter, signal_number);
}

void take_stop_signals_on_this_thread() {
    signal_waiter = pthread_self();
    struct sigaction action = {};
    action.sa_handler = hand_on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// The owner's Downloads and Desktop folders are looked up (two runs of xdg-user-dir) the first
// time a command asks for them, not while the program starts.
class ShellApp final : public App {
public:
    ShellApp(Folders folders, WorkerPool& pool, EventHub& events)
        : folders_(std::move(folders)), pool_(pool), events_(events) {}

    void emit(std::string_view event, const nlohmann::json& payload) override {
        events_.broadcast(event, json_dump(payload));
    }
    void spawn(std::function<void()> task) override { pool_.spawn(std::move(task)); }
    const Folders& folders() const override {
        std::call_once(user_folders_added_, [this] { add_user_folders(folders_); });
        return folders_;
    }
    // The data folder never changes after the start, so it is read without the lookup.
    const std::filesystem::path& data_folder() const override { return folders_.data; }

private:
    mutable Folders folders_;
    mutable std::once_flag user_folders_added_;
    WorkerPool& pool_;
    EventHub& events_;
};

// Every write is committed when its statement ends. Taking the database lock waits for the unit
// of SQL in progress; the write-ahead log is then folded into the file so the next start does
// not replay it. Runs `then` with the lock held, so no other thread writes meanwhile.
template <typename Then> void with_database_settled(const StateRegistry& states, Then then) {
    if (auto db = states.find<Db>()) {
        auto held = db->lock();
        (void)query_json_rows(held, "PRAGMA wal_checkpoint(TRUNCATE)");
        std::fflush(stdout);
        then();
    } else {
        std::fflush(stdout);
        then();
    }
}

// Closing the database waits for the unit of SQL in progress and folds the write-ahead log into
// the file, so the next start does not replay it. Background tasks never return on their own, so
// the process ends here instead of waiting for the worker pool; the data-folder lock goes with the
// process.
[[noreturn]] void leave(const StateRegistry& states) {
    end_pdf_readers();
    if (auto db = states.find<Db>()) db->close_for_exit();
    std::fflush(stdout);
    std::_Exit(0);
}

// Replaces the process with the executable's current contents and the same arguments. Every
// descriptor (the bridge's port, the data-folder lock, the database) closes on the way, so the
// new program takes them afresh.
void restart_process(const StateRegistry& states, const std::filesystem::path& executable,
                     const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    if (argv.empty()) argv.push_back(const_cast<char*>(executable.c_str()));
    argv.push_back(nullptr);
    end_pdf_readers();
    with_database_settled(states, [&] {
        ::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
        ::execv(executable.c_str(), argv.data());
        std::fprintf(stderr, "Quorvane could not restart: %s\n", std::strerror(errno));
    });
}

// What a start finds at its data folder's lock.
struct FolderTaken {
    std::optional<InstanceLock> lock; // this start holds the folder and goes on
    bool brought_forward = false;     // another program holds it and came forward
    std::string error;                // neither: why, in the owner's words

    static FolderTaken held(InstanceLock lock) { return {std::move(lock), false, {}}; }
    static FolderTaken forward() { return {std::nullopt, true, {}}; }
    static FolderTaken failed(std::string error) { return {std::nullopt, false, std::move(error)}; }
};

// Takes the data folder's lock, or, while another program holds it, asks that program over its
// bridge to come forward (it raises its window, or opens its page in the browser) without
// sending it the token (present.h): whatever took a stopping program's port learns nothing. The
// running one records its port in the lock file once it has bound it, so a start that comes
// while the first is still starting waits for it a few seconds; one that comes while the first
// is stopping takes the folder once it has been let go.
FolderTaken take_data_folder(const std::filesystem::path& data_folder) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string found;
    int found_port = 0;
    for (;;) {
        auto lock = lock_data_folder(data_folder);
        if (lock.ok()) return FolderTaken::held(std::move(lock).value());
        if (lock.error() != k_already_running) return FolderTaken::failed(lock.error());
        auto port = running_port(data_folder);
        auto token = read_access_token(data_folder);
        if (port && token) {
            auto asked = ask_to_come_forward(*port, *token);
            if (asked.kind == PresentOutcome::Kind::BroughtForward) return FolderTaken::forward();
            if (asked.kind == PresentOutcome::Kind::NotProven) {
                found = asked.found;
                found_port = *port;
            }
        }
        if (std::chrono::steady_clock::now() >= give_up) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (found.empty()) return FolderTaken::failed(k_already_running);
    const std::string port = std::to_string(found_port);
    return FolderTaken::failed(
        "Quorvane is already running with this data folder, but the program that "
        "answers on its port " +
        port + " could not prove that it is Quorvane (" + found +
        "), so nothing was sent to it. If Quorvane is closing, start it again in a "
        "moment; otherwise close the program on port " +
        port + " and start Quorvane again.");
}

// What POST /api/present does: raise the window once it is open, else open the page.
class Presenter {
public:
    void set(std::function<void()> present) {
        std::lock_guard lock(mutex_);
        present_ = std::move(present);
    }
    void operator()() const {
        std::function<void()> present;
        {
            std::lock_guard lock(mutex_);
            present = present_;
        }
        if (present) present();
    }

private:
    mutable std::mutex mutex_;
    std::function<void()> present_;
};

// A start that cannot go on says why on standard error and, when it would have opened a window
// (a start from the menu, where nobody reads standard error), in a small window as well.
// `let_go` gives up what the start holds (the data folder's lock) before the window shows, so
// that a start made while it is open is not told that Quorvane is running.
void tell_start_failure(const ShellOptions& options, const std::string& text,
                        const std::function<void()>& let_go = {}) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    if (let_go) let_go();
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!options.open_window || !((x11 && *x11) || (wayland && *wayland))) return;
    // Nothing takes the stop signals any more: while the window shows, they end the process as
    // they would any program's.
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(SIGINT, &plain, nullptr);
    sigaction(SIGTERM, &plain, nullptr);
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
    (void)show_message_window(std::string(k_product_name), text);
}

} // namespace

void register_program_commands(CommandTable& table, UrlLauncher launch) {
    register_interface_commands(table);
    register_core_commands(table);
    register_ai_commands(table);
    register_connection_commands(table);
    register_pipeline_commands(table);
    register_publish_commands(table);
    register_image_commands(table);
    register_planning_commands(table);
    register_queue_commands(table);
    register_topic_commands(table);
    register_autofill_commands(table);
    register_integration_commands(table);
    register_overlap_commands(table);
    register_onboarding_commands(table);
    register_open_url(table, std::move(launch));
    // Translations and the site export archive.
    register_export_commands(table);
    // Keyword research sessions.
    register_keyword_research_commands(table);
    // Analytics: connection, sync and reports.
    register_analytics_commands(table);
    // Affiliate networks and the import.
    register_affiliate_commands(table);
    // The site audit: scans, their runs and the PDF report.
    register_audit_commands(table);
    // The updater: check, install, restart and the running version.
    register_updater_commands(table);
    // The knowledge library: documents, search, experience blocks and site sources.
    register_library_commands(table);
    // Learned rules, prompt suggestions and their versions.
    register_learning_commands(table);
    // Product pages and the price check.
    register_product_commands(table);
}

SetupOptions program_setup() {
    SetupOptions setup;
    setup.hooks.seed_builtin_templates = seed_builtin_templates;
    setup.hooks.backfill_faq_items = backfill_faq_items;
    // Overlap control, publishing, analytics, the price check and the pipelines are the bundle's
    // own; the ports, and the generation run with the program's knowledge library, are installed
    // here.
    setup.services = std::make_shared<CoreServices>();
    auto generation = std::make_shared<PipelineGeneration>();
    // The knowledge library's vector index is shared by the writing run and the library's
    // commands, which keep it current.
    setup.library = generation->parts.library;
    // Scoring an article again, and the links pass before a send, measure its own experience
    // with the same library, as the writing run does.
    setup.services->experience = generation->parts.library;
    setup.services->generation = generation;
    return setup;
}

int run_app(const ShellOptions& options, const SetupHook& setup) {
    // Signals are taken by sigwait below; threads started from here on inherit the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    take_stop_signals_on_this_thread();

    // The modules are checked before anything loads one: a program never runs with a module of
    // another build (an update that replaced the files while it ran, or one not finished).
    static constexpr const char* k_module_names[] = {k_window_module_name, k_pdf_module_name};
    if (auto foreign = open_program_modules(options.build_id, k_module_names)) {
        tell_start_failure(options, foreign_module_advice(*foreign, desktop_language()));
        return 1;
    }

    auto folders = resolve_data_folder(options.data_dir);
    if (!folders.ok()) {
        tell_start_failure(options, folders.error());
        return 1;
    }
    auto made = create_private_folder(folders->data);
    if (!made.ok()) {
        tell_start_failure(options, made.error());
        return 1;
    }
    if (*made == FolderState::ExistingOpenToOthers)
        std::fprintf(stderr,
                     "Warning: other users of this computer can open the data folder %s; "
                     "chmod 700 it to keep the articles and keys private.\n",
                     folders->data.c_str());
    // Before anything reads or repairs the data: a second instance on the same folder would
    // reset the first one's running briefs and write them a second time.
    auto taken = take_data_folder(folders->data);
    if (taken.brought_forward) {
        std::printf("Quorvane is already running with this data folder; it was brought "
                    "forward.\n");
        return 0;
    }
    if (!taken.lock) {
        tell_start_failure(options, taken.error);
        return 1;
    }
    auto& lock = taken.lock;

    // glibc gives each thread that allocates an arena of its own, up to eight per core, and an
    // arena keeps what its threads freed for their next blocks. The pool keeps every worker it
    // starts, so over a day of work more and more arenas each held some free memory that no other
    // thread could use: 47 arenas and +0.6 MB for every hour of the owner's mix. Two arenas still
    // each keep holes that the other's threads cannot fill; with one, every thread reuses every
    // hole (at four times the owner's pace, with large blocks in mappings of their own, the free
    // space in the arenas stayed at 1.9 MB where two arenas kept 3.2 MB). The few threads that
    // allocate at once here share its lock; an export of 5,000 articles took no longer for it.
    ::mallopt(M_ARENA_MAX, 1);
    WorkerPool pool(std::max(16u, 4 * std::thread::hardware_concurrency()));
    EventHub events;
    ShellApp app(*folders, pool, events);
    StateRegistry states;
    // A start that fails from here on settles the database (its background work then waits for
    // good) and lets the data folder go before it says why.
    auto let_go = [&states, &lock] {
        end_pdf_readers();
        if (auto db = states.find<Db>()) db->close_for_exit();
        lock->release();
    };
    CommandTable table;
    register_program_commands(table, launch_with_xdg_open);

    // A new token for every run, so a token seen once opens no later run; a page open across a
    // restart gets the new one with the address the restarted program opens. The file is where
    // a second start finds it: without it the run still starts, with a token of its own.
    auto token = make_access_token(folders->data);
    if (!token.ok())
        std::fprintf(stderr,
                     "Warning: %s A second start of Quorvane cannot bring this run forward.\n",
                     token.error().c_str());

    // The port is taken before the set-up starts the background loop, so a port in use ends the
    // start here, with nothing running yet. Without --port, a taken port (another account's
    // Quorvane, another program) gives way to the port this folder gave way to last time, else
    // to a free one, which is kept for the next time; the lock file tells a second start which.
    auto presenter = std::make_shared<Presenter>();
    Bridge bridge(table, states, app, pool, events, ui_files(),
                  {.port = options.port,
                   .free_port_when_taken = !options.port_given,
                   .fallback_port = recorded_fallback_port(folders->data).value_or(0),
                   .test_hooks = options.test_hooks,
                   .token = token.ok() ? *token : std::string(),
                   .on_present = [presenter] { (*presenter)(); }});
    if (auto bound = bridge.bind(); !bound.ok()) {
        tell_start_failure(options, bound.error(), let_go);
        return 1;
    }
    lock->record_port(bridge.port());
    if (!options.port_given && bridge.port() != options.port)
        record_fallback_port(folders->data, bridge.port());
    if (options.port != 0 && bridge.port() != options.port)
        std::fprintf(stderr, "Port %d is in use; Quorvane uses port %d instead.\n", options.port,
                     bridge.port());
    // A restart after an update serves on the same port, also when this run picked a free one,
    // so the open page reaches the new program where it reached this one.
    auto restart_arguments = options.arguments;
    if (bridge.port() != options.port && !restart_arguments.empty()) {
        restart_arguments.push_back("--port");
        restart_arguments.push_back(std::to_string(bridge.port()));
    }

    // From here on the worker pool may run tasks that never end, so a failure leaves at once
    // instead of returning into the pool's destructor.
    auto fail = [&options, &let_go](const std::string& text) {
        tell_start_failure(options, text, let_go);
        std::_Exit(1);
    };
    auto executable = executable_path();
    // An update that was stopped part way left its files beside the program's folder.
    recover_program_folder(executable);
    // So did an export on the Desktop; finding that folder runs xdg-user-dir, which stays out of
    // the start's way on the pool.
    pool.spawn([&app] { remove_left_export_parts(app.folders().desktop); });
    states.manage(
        std::make_shared<Updater>(updater_config(options.version, executable),
                                  [&states, executable, arguments = std::move(restart_arguments)] {
                                      restart_process(states, executable, arguments);
                                  }));
    if (setup) {
        if (auto ready = setup(app, states); !ready.ok()) fail(ready.error());
    }
    // The free pages between live blocks stay resident until a trim hands them back; once a
    // minute costs a walk over the two arenas. SQLite's cache is trimmed first, to what the open
    // views read.
    auto trim = std::make_shared<std::function<void()>>();
    *trim = [&pool, weak = std::weak_ptr(trim), db = std::weak_ptr(states.find<Db>())] {
        if (auto open = db.lock()) open->release_unused_cache_if_free();
        give_back_memory();
        if (auto again = weak.lock()) pool.run_after(std::chrono::minutes(1), *again);
    };
    pool.run_after(std::chrono::minutes(1), *trim);
    if (auto started = bridge.start(); !started.ok()) fail(started.error());

    // GTK runs on this, the main thread; without a display the browser road is taken.
    bool windowed = options.open_window && window_built() && window_init();
    if (options.open_window && window_built() && !windowed)
        std::fprintf(stderr, "No display is available for the window; use the address below.\n");
    if (windowed) {
        // The token stays inside the process: the window opens its address, which nothing
        // prints.
        std::printf("Quorvane is running in its window at http://127.0.0.1:%d/\n", bridge.port());
        std::fflush(stdout);
        std::thread([&states, stop_signals] {
            take_stop_signals_on_this_thread();
            int signal_number = 0;
            sigwait(&stop_signals, &signal_number);
            leave(states);
        }).detach();
        NativeWindow window({.title = std::string(k_product_name),
                             .width = k_window_width,
                             .height = k_window_height,
                             .min_width = k_window_min_width,
                             .min_height = k_window_min_height,
                             .storage_folder = folders->data / "webview",
                             .icon_file = program_icon_file()},
                            "http://127.0.0.1:" + std::to_string(bridge.port()), bridge.token());
        presenter->set([&window] { window.present(); });
        window.run();
        leave(states); // closing the window ends the program
    }

    std::printf("Quorvane is running at %s\n", bridge.address().c_str());
    std::fflush(stdout);
    // Without a window, coming forward is opening the page in the browser again; a run that
    // opens no browser (--no-browser) has nothing to bring forward.
    if (options.open_browser)
        presenter->set([address = bridge.address()] {
            if (auto opened = launch_with_xdg_open(address); !opened.ok())
                std::fprintf(stderr, "%s\n", opened.error().c_str());
        });
    if (options.open_browser) {
        if (auto opened = launch_with_xdg_open(bridge.address()); !opened.ok())
            std::fprintf(stderr, "%s\n", opened.error().c_str());
    }

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    // A PDF being read ends now rather than at its time limit, so the bridge's connections,
    // which wait for their answers, end with it.
    end_pdf_readers();
    bridge.stop();
    leave(states);
}

} // namespace qv
