// The updater in the real program: a copy of the built executable in a temporary folder is
// offered the next version (a second build of the same program with the patch number one up),
// downloads it from a local update server with progress, verifies it, swaps it in and restarts
// as the new version. Refused packages leave the running version and its file as they were.

#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "fakes/fake_server.h"
#include "fakes/page_events.h"
#include "fakes/scoped_env.h"
#include "fakes/temp_folder.h"
#include "platform/json.h"
#include "shell/minisign_signer.h"

extern char** environ;

namespace qv::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string k_manifest_path = std::string("/api/updates/linux/x86_64/") + QV_VERSION;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The program copy, run with its output captured; killed when the test ends.
class Program {
public:
    Program(const fs::path& binary, const std::vector<std::string>& args) {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        std::vector<std::string> text = {binary.string()};
        text.insert(text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : text) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        fd_ = out[0];
    }
    ~Program() {
        if (fd_ >= 0) close(fd_);
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    struct Address {
        int port = 0;
        std::string token;
    };
    // The `n`th address the program printed (1: at start, 2: after one restart).
    std::optional<Address> address(size_t n) {
        static const std::regex line(
            R"(Quorvane is running at http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})\n)");
        auto give_up = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            std::vector<Address> found;
            for (auto it = std::sregex_iterator(out.begin(), out.end(), line);
                 it != std::sregex_iterator(); ++it)
                found.push_back({std::stoi((*it)[1]), (*it)[2]});
            if (found.size() >= n) return found[n - 1];
            if (fd_ < 0 || std::chrono::steady_clock::now() > give_up) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 200) > 0) {
                char buf[4096];
                ssize_t got = read(fd_, buf, sizeof buf);
                if (got <= 0) {
                    close(fd_);
                    fd_ = -1;
                } else {
                    out.append(buf, size_t(got));
                }
            }
        }
    }
    pid_t pid() const { return pid_; }
    // The exit status after SIGTERM.
    std::optional<int> stop() {
        kill(pid_, SIGTERM);
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_) return std::nullopt;
        ended_ = true;
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    }

    std::string out;

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    bool ended_ = false;
};

struct Reply {
    int status = 0;
    Json body;
};

Reply invoke(const Program::Address& at, const std::string& command) {
    httplib::Client client("127.0.0.1", at.port);
    client.set_read_timeout(120, 0);
    auto res = client.Post("/api/invoke/" + command + "?wait=1",
                           {{"Authorization", "Bearer " + at.token}}, "{}", "application/json");
    if (!res) return {-1, Json(httplib::to_string(res.error()))};
    auto parsed = parse_json(res->body);
    return {res->status, parsed.ok() ? *parsed : Json(res->body)};
}

// A copy of the built program in a temporary folder, and the update server it asks.
struct UpdateRun {
    TempFolder dir;
    FakeServer server;
    MinisignSigner signer;
    fs::path exe = dir.path() / "bin" / "quorvane";
    std::string running = read_file(QV_BINARY);
    std::string next = read_file(QV_NEXT_BINARY);
    ScopedEnv endpoint{"QUORVANE_UPDATE_ENDPOINT",
                       server.base_url() + "/api/updates/{{target}}/{{arch}}/{{current_version}}"};
    ScopedEnv key{"QUORVANE_UPDATE_PUBKEY", signer.public_key()};

    UpdateRun() {
        fs::create_directories(exe.parent_path());
        fs::copy_file(QV_BINARY, exe);
    }
    void offer(const std::string& version, const std::string& signature) {
        Json manifest = {{"version", version},
                         {"notes", "The next version."},
                         {"url", server.base_url() + "/packages/quorvane"},
                         {"signature", signature}};
        server.on("GET", k_manifest_path, FakeAnswer{200, {}, manifest.dump()});
    }
    void serve(const std::string* bytes, size_t length) {
        server.stream("GET", "/packages/quorvane",
                      StreamedAnswer{200, {}, length, [bytes](size_t offset) {
                                         return bytes->substr(offset, 1 << 20);
                                     }});
    }
    Program start() {
        return Program(exe, {"--data-dir", (dir.path() / "data").string(), "--port", "0",
                             "--no-browser", "--no-window"});
    }
};

TEST(UpdaterProgram, ANewerVersionIsSwappedInAndAnswersAfterTheRestart) {
    UpdateRun run;
    ASSERT_NE(run.running, run.next);
    run.offer(QV_NEXT_VERSION, run.signer.signature(run.next));
    run.serve(&run.next, run.next.size());

    Program program = run.start();
    auto first = program.address(1);
    ASSERT_TRUE(first) << program.out;
    EXPECT_EQ(invoke(*first, "app_version").body, QV_VERSION);
    PageEvents page(first->port, first->token, "updates");
    ASSERT_TRUE(page.connected());

    Reply offered = invoke(*first, "updater_check");
    ASSERT_EQ(offered.status, 200) << offered.body;
    EXPECT_EQ(offered.body, (Json{{"version", QV_NEXT_VERSION}, {"notes", "The next version."}}));
    Reply installed = invoke(*first, "updater_install");
    ASSERT_EQ(installed.status, 200) << installed.body;
    EXPECT_EQ(read_file(run.exe), run.next);

    // Started with the length, progress adding up to it, Finished last.
    ASSERT_TRUE(page.wait_until([](const std::vector<PageEvent>& events) {
        for (const auto& [name, data] : events)
            if (name == "update-download" && data.find("Finished") != std::string::npos)
                return true;
        return false;
    }));
    std::vector<Json> download;
    for (const auto& [name, data] : page.events())
        if (name == "update-download") download.push_back(Json::parse(data));
    ASSERT_GE(download.size(), 3u);
    EXPECT_EQ(download.front(), (Json{{"event", "Started"}, {"contentLength", run.next.size()}}));
    EXPECT_EQ(download.back(), (Json{{"event", "Finished"}}));
    uint64_t received = 0;
    for (size_t i = 1; i + 1 < download.size(); ++i) {
        EXPECT_EQ(download[i]["event"], "Progress");
        received += download[i]["chunkLength"].get<uint64_t>();
    }
    EXPECT_EQ(received, run.next.size());

    EXPECT_EQ(invoke(*first, "app_restart").status, 200);
    auto second = program.address(2);
    ASSERT_TRUE(second) << program.out;
    // The same program on the same data folder: the open page's address and cookie still count.
    EXPECT_EQ(second->token, first->token);
    EXPECT_EQ(second->port, first->port);
    EXPECT_EQ(invoke(*second, "app_version").body, QV_NEXT_VERSION);
    // The next version asks the server as itself.
    EXPECT_EQ(program.stop(), 0);
}

TEST(UpdaterProgram, RefusedUpdatesLeaveTheRunningVersionAndItsFile) {
    struct Case {
        const char* what;
        std::function<void(UpdateRun&)> arrange;
        bool offered; // the check offers it, the install refuses it
        std::string error;
    };
    const Case cases[] = {
        {"a broken signature",
         [](UpdateRun& r) {
             r.offer(QV_NEXT_VERSION, r.signer.signature(r.next + "more"));
             r.serve(&r.next, r.next.size());
         },
         true, "The update's signature does not match its contents; it was not installed."},
        {"an older version",
         [](UpdateRun& r) {
             r.offer("0.1.0", r.signer.signature(r.next));
             r.serve(&r.next, r.next.size());
         },
         false,
         std::string("The update server offers version 0.1.0, which is older than this version (") +
             QV_VERSION + "); it is not installed."},
        {"an oversized package",
         [](UpdateRun& r) {
             r.offer(QV_NEXT_VERSION, r.signer.signature(r.next));
             r.server.stream("GET", "/packages/quorvane",
                             StreamedAnswer{200, {}, size_t(600) << 20, [](size_t) {
                                                return std::string(1 << 20, 'x');
                                            }});
         },
         true, "The update package is larger than 512 MiB; it was refused."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateRun run;
        c.arrange(run);
        Program program = run.start();
        auto at = program.address(1);
        ASSERT_TRUE(at) << program.out;
        Reply checked = invoke(*at, "updater_check");
        Reply refused = checked;
        if (c.offered) {
            ASSERT_EQ(checked.status, 200) << checked.body;
            refused = invoke(*at, "updater_install");
        }
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(refused.body, c.error);
        EXPECT_EQ(invoke(*at, "app_version").body, QV_VERSION);
        EXPECT_EQ(read_file(run.exe), run.running);
        EXPECT_EQ(
            std::distance(fs::directory_iterator(run.exe.parent_path()), fs::directory_iterator()),
            1)
            << "a temporary file was left beside the program";
        EXPECT_EQ(program.stop(), 0);
    }
}

} // namespace
} // namespace qv::testing
