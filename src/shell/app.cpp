#include "shell/app.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "commands/ai_commands.h"
#include "commands/autofill_commands.h"
#include "commands/connection_commands.h"
#include "commands/core_commands.h"
#include "commands/image_commands.h"
#include "commands/integration_commands.h"
#include "commands/interface_commands.h"
#include "commands/library_commands.h"
#include "commands/overlap_commands.h"
#include "commands/pipeline_commands.h"
#include "commands/planning_commands.h"
#include "commands/publish_commands.h"
#include "commands/queue_commands.h"
#include "commands/topic_commands.h"
#include "generation/article_html.h"
#include "generation/article_run.h"
#include "images/image_step.h"
#include "library/knowledge_library.h"
#include "links/links_pass.h"
#include "links/overlap_control.h"
#include "pipeline/pipelines.h"
#include "pipeline/templates.h"
#include "planning/agenda.h"
#include "publish/publishing.h"
#include "shell/bridge.h"
#include "shell/events.h"
#include "shell/folders.h"
#include "shell/open_url.h"
#include "shell/runtime.h"
#include "store/store.h"

namespace qv {

namespace {

class ShellApp final : public App {
public:
    ShellApp(Folders folders, WorkerPool& pool, EventHub& events)
        : folders_(std::move(folders)), pool_(pool), events_(events) {}

    void emit(std::string_view event, const nlohmann::json& payload) override {
        events_.broadcast(event, json_dump(payload));
    }
    void spawn(std::function<void()> task) override { pool_.spawn(std::move(task)); }
    const Folders& folders() const override { return folders_; }

private:
    Folders folders_;
    WorkerPool& pool_;
    EventHub& events_;
};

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
    register_open_url(table, std::move(launch));
    register_library_commands(table); // knowledge library
}

SetupOptions program_setup() {
    SetupOptions setup;
    setup.hooks.seed_builtin_templates = seed_builtin_templates;
    setup.hooks.backfill_faq_items = backfill_faq_items;
    setup.services = std::make_shared<CoreServices>();
    setup.services->pipelines = std::make_shared<StoredPipelines>();
    auto generation = std::make_shared<PipelineGeneration>();
    setup.services->images = std::make_shared<ArticleImageService>();
    setup.services->topics = std::make_shared<TopicPlanning>();
    setup.services->overlap = std::make_shared<OverlapControl>(*setup.services);
    setup.services->links = std::make_shared<InternalLinks>(*setup.services);
    generation->links = setup.services->links;
    generation->images = setup.services->images;
    generation->overlap = setup.services->overlap;
    // Knowledge library: the writing prompt's owner sections and the own-experience check.
    auto library = std::make_shared<KnowledgeLibrary>();
    setup.services->library = library;
    generation->library = library;
    generation->experience = library.get();
    setup.services->generation = generation;
    setup.services->publishing = std::make_shared<SitePublishing>(*setup.services);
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

    auto folders = resolve_folders(options.data_dir);
    if (!folders.ok()) {
        std::fprintf(stderr, "%s\n", folders.error().c_str());
        return 1;
    }
    auto made = create_private_folder(folders->data);
    if (!made.ok()) {
        std::fprintf(stderr, "%s\n", made.error().c_str());
        return 1;
    }
    if (*made == FolderState::ExistingOpenToOthers)
        std::fprintf(stderr,
                     "Warning: other users of this computer can open the data folder %s; "
                     "chmod 700 it to keep the articles and keys private.\n",
                     folders->data.c_str());
    // Before anything reads or repairs the data: a second instance on the same folder would
    // reset the first one's running briefs and write them a second time.
    auto lock = lock_data_folder(folders->data);
    if (!lock.ok()) {
        std::fprintf(stderr, "%s\n", lock.error().c_str());
        return 1;
    }

    WorkerPool pool(std::max(16u, 4 * std::thread::hardware_concurrency()));
    EventHub events;
    ShellApp app(*folders, pool, events);
    StateRegistry states;
    CommandTable table;
    register_program_commands(table, launch_with_xdg_open);

    // The port is taken before the set-up starts the background loop, so a port in use ends the
    // start here, with nothing running yet.
    Bridge bridge(table, states, app, pool, events, ui_files(),
                  {.port = options.port, .test_hooks = options.test_hooks});
    if (auto bound = bridge.bind(); !bound.ok()) {
        std::fprintf(stderr, "%s\n", bound.error().c_str());
        return 1;
    }

    // From here on the worker pool may run tasks that never end, so a failure leaves at once
    // instead of returning into the pool's destructor.
    auto fail = [](const std::string& text) {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    };
    if (setup) {
        if (auto ready = setup(app, states); !ready.ok()) fail(ready.error());
    }
    if (auto started = bridge.start(); !started.ok()) fail(started.error());
    std::printf("Quorvane is running at %s\n", bridge.address().c_str());
    std::fflush(stdout);
    if (options.open_browser) {
        if (auto opened = launch_with_xdg_open(bridge.address()); !opened.ok())
            std::fprintf(stderr, "%s\n", opened.error().c_str());
    }

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    bridge.stop();
    // Every write is committed when its statement ends. Taking the database lock waits for the
    // unit of SQL in progress; the write-ahead log is then folded into the file so the next start
    // does not replay it. Background tasks never return on their own, so the process ends here
    // instead of waiting for the worker pool; the data-folder lock goes with the process.
    if (auto db = states.find<Db>()) {
        auto held = db->lock();
        (void)query_json_rows(held, "PRAGMA wal_checkpoint(TRUNCATE)");
    }
    std::fflush(stdout);
    std::_Exit(0);
}

} // namespace qv
