// libFuzzer target for every command of the command table, reached the way the bridge reaches
// them: the input's first byte picks a command, the rest is the request body, which goes
// through call_from_body (the nesting check, then the parse or the "bytes payload" case) and
// run_command. The table and the start-up are the program's own (main.cpp), on a temporary
// data folder whose database lives for the whole run, so one input's saves are the next one's
// data. Any crash or sanitizer report stops the run; an answer that is not JSON, or a refusal
// of a text that is not nested too deeply, stops it with a trap.
//
// Network: every outside service's base address (QUORVANE_<SERVICE>_BASE) and every proxy
// variable point at 127.0.0.1:9, where nothing listens, and libcurl sends every request
// through that proxy, so a site URL or model address that an input saved is never contacted:
// each call fails at once with a refused connection. Run it in a network namespace of its own
// as well (`unshare -rn`, see the README). Work that commands start in the background
// (App::spawn: the generation loop, a run started now) is dropped, not run.
//
// Commands left out: none (see k_skipped). Every row of the table is fuzzed (38 of the 148
// interface names have one today; the bridge answers the others "Command ... not found"). None
// blocked in a five-minute run: calls that reach for the network fail at the refused proxy at
// once, and a command that blocked would show up as a libFuzzer timeout.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/ai_commands.h"
#include "commands/command_table.h"
#include "commands/core_commands.h"
#include "commands/interface_commands.h"
#include "commands/pipeline_commands.h"
#include "generation/article_html.h"
#include "generation/article_run.h"
#include "pipeline/pipelines.h"
#include "pipeline/templates.h"
#include "shell/app.h"
#include "shell/open_url.h"

namespace {

void require(bool property) {
    if (!property) __builtin_trap();
}

class FuzzApp final : public qv::App {
public:
    explicit FuzzApp(const std::filesystem::path& root) {
        folders_.data = root / "data";
        folders_.downloads = root / "downloads";
        folders_.desktop = root / "desktop";
        for (const auto& dir : {folders_.data, folders_.downloads, folders_.desktop})
            std::filesystem::create_directories(dir);
    }
    // The payload is written as the shell writes it for the page.
    void emit(std::string_view, const nlohmann::json& payload) override {
        (void)qv::json_dump(payload);
    }
    void spawn(std::function<void()>) override {}
    const qv::Folders& folders() const override { return folders_; }

private:
    qv::Folders folders_;
};

// Commands that would block or reach outside this process however their arguments read.
const std::vector<std::string_view> k_skipped = {};

struct Core {
    std::filesystem::path root;
    FuzzApp* app = nullptr;
    qv::StateRegistry states;
    qv::CommandTable table;
    std::vector<const qv::CommandRow*> rows;
};

Core& core() {
    static Core* made = [] {
        auto* c = new Core;
        char pattern[] = "/tmp/qv-commands-fuzz-XXXXXX";
        c->root = ::mkdtemp(pattern);
        // The data folder goes when the run ends by itself; after a crash it stays to look at.
        static std::filesystem::path root = c->root;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        });
        const char* nowhere = "http://127.0.0.1:9";
        for (const char* service : {"ANTHROPIC", "OPENAI", "PIXABAY", "SERPER"})
            ::setenv(("QUORVANE_" + std::string(service) + "_BASE").c_str(), nowhere, 1);
        for (const char* proxy :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::setenv(proxy, nowhere, 1);
        ::unsetenv("no_proxy");
        ::unsetenv("NO_PROXY");
        c->app = new FuzzApp(c->root);
        qv::register_program_commands(
            c->table, [](const std::string&) -> qv::Result<void> { return qv::Ok(); });
        qv::SetupOptions setup = qv::program_setup();
        setup.start_loop = false;
        auto ready = qv::setup_app(*c->app, c->states, setup);
        if (!ready.ok()) {
            std::fprintf(stderr, "set-up failed: %s\n", ready.error().c_str());
            std::abort();
        }
        for (const auto& name : qv::command_names()) {
            bool skipped = false;
            for (auto s : k_skipped) skipped = skipped || s == name.name;
            if (const auto* row = c->table.find(name.name); row && !skipped) c->rows.push_back(row);
        }
        std::fprintf(stderr, "commands_fuzz: %zu commands, data in %s\n", c->rows.size(),
                     c->root.c_str());
        return c;
    }();
    return *made;
}

std::string nested(size_t depth, std::string_view open, std::string_view inner,
                   std::string_view close) {
    std::string out;
    for (size_t i = 0; i < depth; ++i) out += open;
    out += inner;
    for (size_t i = 0; i < depth; ++i) out += close;
    return out;
}

// Writes a starting corpus: for every command a few bodies of the shapes the commands read,
// empty and broken ones, and deep forms on both sides of the nesting limit.
void write_seeds(const std::filesystem::path& dir, const Core& c) {
    std::filesystem::create_directories(dir);
    const std::vector<std::string> bodies = {
        "",
        "{}",
        "[]",
        "null",
        "not json",
        R"({"id":1})",
        R"({"id":1,"siteId":1,"briefId":1,"ids":[1,2],"briefIds":[1]})",
        R"({"site":{"name":"s","url":"https://s.test","settings":{"a":1},"excluded_days":[1]}})",
        R"({"article":{"id":1,"title":"t","content":"<p>x</p>","faq_items":[{"q":"a","a":"b"}]}})",
        R"({"template":{"name":"t","fields":[{"key":"k","label":"K","type":"text"}]}})",
        R"({"briefId":1,"data":{"k":"v"}})",
        R"({"kind":"article","steps":[{"id":"a","type":"write","label":"W","enabled":true,"config":{}}]})",
        R"({"lines":"one
two","siteId":1,"kind":"article"})",
        R"({"url":"https://example.test/","provider":"openai","apiKey":"k"})",
        R"({"id":1,"x":)" + nested(255, "[", "", "]") + "}",
        nested(300, "[", "", "]"),
        nested(300, R"({"a":)", "1", "}"),
        R"({"id":1,"x":")" + std::string(300, '[') + R"("})",
    };
    size_t n = 0;
    for (size_t i = 0; i < c.rows.size(); ++i) {
        for (const auto& body : bodies) {
            std::string seed(1, static_cast<char>(i));
            seed += body;
            std::FILE* f = std::fopen((dir / ("seed-" + std::to_string(n++))).c_str(), "wb");
            if (!f) std::abort();
            std::fwrite(seed.data(), 1, seed.size(), f);
            std::fclose(f);
        }
    }
    std::fprintf(stderr, "commands_fuzz: wrote %zu seeds to %s\n", n, dir.c_str());
}

} // namespace

// QUORVANE_FUZZ_SEEDS=DIR writes the starting corpus to DIR and ends.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Core& c = core();
    if (const char* seeds = std::getenv("QUORVANE_FUZZ_SEEDS")) {
        write_seeds(seeds, c);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Core& c = core();
    const qv::CommandRow& row = *c.rows[data[0] % c.rows.size()];
    std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto call = qv::call_from_body(row.name, body, *c.app, c.states);
    if (!call.ok()) {
        require(call.error() == qv::k_nested_too_deeply);
        require(qv::json_nesting_exceeds(body));
        return 0;
    }
    auto outcome = qv::run_command(row, **call);
    if (outcome.ok()) {
        // The answer as the bridge writes it must read back as JSON.
        std::string text = outcome->dump();
        require(qv::Json::accept(text));
    }
    return 0;
}
