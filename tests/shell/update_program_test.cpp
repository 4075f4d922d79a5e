// The updater in the real program: a copy of the built program, installed in a temporary folder
// as an install puts it (lib/quorvane with the executable and its two modules, bin/quorvane a link
// to it), is offered the next version (a second build of the program and its modules with the
// patch number one up), downloads it from a local update server with progress, verifies it,
// swaps the whole set in and restarts as the new version. Refused packages, and an update killed
// part way, leave the running version and its files as they were. A second start on the same
// data folder brings the running program forward.

#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "fakes/fake_server.h"
#include "fakes/page_events.h"
#include "fakes/scoped_env.h"
#include "fakes/temp_folder.h"
#include "library/pdf_fixture.h"
#include "platform/crypto.h"
#include "platform/json.h"
#include "shell/minisign_signer.h"
#include "shell/program_archive.h"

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
            R"(Quorvane is running at http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64})\n)");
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
    // Kills the program at once, as a crash or a power cut would end it, and reaps it.
    void kill_now() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        ended_ = true;
    }
    // The exit status when the program ends by itself (within a minute), with all it printed.
    std::optional<int> wait_exit() {
        auto give_up = std::chrono::steady_clock::now() + 60s;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > give_up) return std::nullopt;
            std::this_thread::sleep_for(20ms);
        }
        ended_ = true;
        for (char buf[4096]; fd_ >= 0;) {
            ssize_t got = read(fd_, buf, sizeof buf);
            if (got <= 0) break;
            out.append(buf, size_t(got));
        }
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    }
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

using Files = testing::ProgramFiles;
using testing::archive_comment;
using testing::files_of;

#ifdef QV_WINDOW_MODULE
// The built program's set and the next version's, read once.
const Files& running_set() {
    static const Files files = {{"quorvane", read_file(QV_BINARY)},
                                {"quorvane_window.so", read_file(QV_WINDOW_MODULE)},
                                {"quorvane_pdf.so", read_file(QV_PDF_MODULE)}};
    return files;
}
const Files& next_set() {
    static const Files files = {{"quorvane", read_file(QV_NEXT_BINARY)},
                                {"quorvane_window.so", read_file(QV_NEXT_WINDOW_MODULE)},
                                {"quorvane_pdf.so", read_file(QV_NEXT_PDF_MODULE)}};
    return files;
}
const std::string& next_archive() {
    static const std::string archive = program_archive(next_set());
    return archive;
}
#endif

// The built program installed in a temporary folder, and the update server it asks.
struct UpdateRun {
    TempFolder dir;
    FakeServer server;
    MinisignSigner signer;
    fs::path program = dir.path() / "lib" / "quorvane";
    fs::path exe = program / "quorvane";
    fs::path command = dir.path() / "bin" / "quorvane";
    std::string next;
    ScopedEnv endpoint{"QUORVANE_UPDATE_ENDPOINT",
                       server.base_url() + "/api/updates/{{target}}/{{arch}}/{{current_version}}"};
    ScopedEnv key{"QUORVANE_UPDATE_PUBKEY", signer.public_key()};

    UpdateRun() {
#ifdef QV_WINDOW_MODULE
        next = next_archive();
        fs::create_directories(program);
        fs::create_directories(command.parent_path());
        for (const auto& [name, bytes] : running_set()) {
            std::ofstream(program / name, std::ios::binary) << bytes;
            fs::permissions(program / name, name == "quorvane" ? fs::perms(0755) : fs::perms(0644));
        }
        fs::create_symlink("../lib/quorvane/quorvane", command);
#endif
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
    // The next version, offered and served as signed.
    void offer_next() {
        offer(QV_NEXT_VERSION, signer.signature(next, archive_comment(QV_NEXT_VERSION)));
        serve(&next, next.size());
    }
    Program start() {
        return Program(command, {"--data-dir", (dir.path() / "data").string(), "--port", "0",
                                 "--no-browser", "--no-window"});
    }
    // What lies beside the program's folder.
    std::vector<std::string> beside() const {
        return testing::beside(program);
    }
};

// A program's set carries the window module, which a build without WebKitGTK has not.
class UpdaterProgram : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef QV_WINDOW_MODULE
        GTEST_SKIP() << "this build has no window module, which a program's set carries";
#endif
    }
};

// The text of a small PDF, read through the commands: the PDF module loads and works.
Reply read_pdf(const Program::Address& at, const std::string& line) {
    httplib::Client client("127.0.0.1", at.port);
    client.set_read_timeout(60, 0);
    // Enough words to count as text: the line, then words of a page.
    std::vector<std::string> lines = word_lines(30);
    lines.insert(lines.begin(), line);
    Json args = {{"name", "check.pdf"}, {"dataBase64", base64_encode(tiny_pdf(lines))}};
    auto res =
        client.Post("/api/invoke/read_document_text?wait=1",
                    {{"Authorization", "Bearer " + at.token}}, args.dump(), "application/json");
    if (!res) return {-1, Json(httplib::to_string(res.error()))};
    auto parsed = parse_json(res->body);
    return {res->status, parsed.ok() ? *parsed : Json(res->body)};
}

// The files of `pid` that it has mapped under `folder`, "(deleted)" ones marked so.
std::vector<std::string> mapped_under(pid_t pid, const fs::path& folder) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::string> found;
    for (std::string line; std::getline(maps, line);) {
        auto at = line.find(folder.string());
        if (at == std::string::npos) continue;
        std::string file = line.substr(at);
        if (std::find(found.begin(), found.end(), file) == found.end()) found.push_back(file);
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST_F(UpdaterProgram, ANewerVersionIsSwappedInAndAnswersAfterTheRestart) {
    UpdateRun run;
    run.offer_next();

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
    EXPECT_EQ(installed.body, Json());
    // All three files are the next version's, and nothing is left beside them.
    Files now = files_of(run.program);
    for (const auto& [name, bytes] : running_set()) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(now.contains(name));
        EXPECT_NE(now[name], bytes);
        EXPECT_TRUE(now[name] == next_set().at(name));
    }
    EXPECT_EQ(now.size(), 3u);
    EXPECT_TRUE(run.beside().empty());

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
    // On the same port, with a token of its own, which the address it printed (and opens in
    // the browser) hands to the open page; the token of the run before opens nothing.
    EXPECT_NE(second->token, first->token);
    EXPECT_EQ(second->port, first->port);
    EXPECT_EQ(invoke(*first, "app_version").status, 401);
    EXPECT_EQ(invoke(*second, "app_version").body, QV_NEXT_VERSION);
    // The new program reads a PDF with the new set's module, from the program's folder.
    Reply text = read_pdf(*second, "Fresh modules");
    ASSERT_EQ(text.status, 200) << text.body;
    EXPECT_NE(text.body.dump().find("Fresh modules"), std::string::npos) << text.body;
    EXPECT_EQ(mapped_under(program.pid(), run.program),
              (std::vector<std::string>{(run.program / "quorvane").string(),
                                        (run.program / "quorvane_pdf.so").string()}));
    EXPECT_EQ(program.stop(), 0);
}

TEST_F(UpdaterProgram, RefusedUpdatesLeaveTheRunningVersionAndItsFile) {
    struct Case {
        const char* what;
        std::function<void(UpdateRun&)> arrange;
        bool offered; // the check offers it, the install refuses it
        std::string error;
    };
    const Case cases[] = {
        {"a broken signature",
         [](UpdateRun& r) {
             r.offer(QV_NEXT_VERSION,
                     r.signer.signature(r.next + "more", archive_comment(QV_NEXT_VERSION)));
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
             r.offer(QV_NEXT_VERSION, r.signer.signature(r.next, archive_comment(QV_NEXT_VERSION)));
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
        EXPECT_TRUE(files_of(run.program) == running_set());
        EXPECT_TRUE(run.beside().empty()) << "a temporary file was left beside the program";
        EXPECT_EQ(program.stop(), 0);
    }
}

TEST_F(UpdaterProgram, AnUpdateKilledPartWayLeavesTheOldSetThatStillStarts) {
    UpdateRun run;
    run.offer_next();
    int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, run.program.parent_path().c_str(), IN_CREATE), 0);

    Program program = run.start();
    auto at = program.address(1);
    ASSERT_TRUE(at) << program.out;
    ASSERT_EQ(invoke(*at, "updater_check").status, 200);
    std::thread install([at] { invoke(*at, "updater_install"); });
    // Killed the moment the new set's folder appears beside the old one: the download is
    // verified and the new files are being written.
    bool killed = false;
    auto give_up = std::chrono::steady_clock::now() + 120s;
    while (!killed && std::chrono::steady_clock::now() < give_up) {
        pollfd p{watch, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        alignas(inotify_event) char buf[4096];
        ssize_t got = read(watch, buf, sizeof buf);
        for (ssize_t i = 0; i < got && !killed;) {
            auto* event = reinterpret_cast<inotify_event*>(buf + i);
            if ((event->mask & IN_ISDIR) &&
                std::string(event->name).starts_with(".quorvane.update-")) {
                program.kill_now();
                killed = true;
            }
            i += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    install.join();
    close(watch);
    ASSERT_TRUE(killed);
    EXPECT_FALSE(run.beside().empty()); // the killed update's files
    EXPECT_TRUE(files_of(run.program) == running_set());

    // The old set starts, and takes away what the killed update left.
    Program again = run.start();
    auto back = again.address(1);
    ASSERT_TRUE(back) << again.out;
    EXPECT_EQ(invoke(*back, "app_version").body, QV_VERSION);
    EXPECT_TRUE(run.beside().empty());
    EXPECT_EQ(again.stop(), 0);
}

// The browser as xdg-open starts it, on PATH for the test: writes down each address it was given.
struct RecordingBrowser {
    explicit RecordingBrowser(const fs::path& dir)
        : bin(make_bin(dir)),
          opened(dir / "opened"), path{"PATH", bin.string() + ":" + std::getenv("PATH")},
          record{"QV_OPENED", opened.string()} {}
    // The addresses opened so far, once they are `expected` or after 10 s.
    std::string wait_for(const std::string& expected) const {
        auto give_up = std::chrono::steady_clock::now() + 10s;
        while (read_file(opened) != expected && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(50ms);
        return read_file(opened);
    }
    static fs::path make_bin(const fs::path& dir) {
        const fs::path bin = dir / "bin";
        fs::create_directories(bin);
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" >> \"$QV_OPENED\"\n";
        fs::permissions(bin / "xdg-open", fs::perms(0755));
        return bin;
    }
    fs::path bin;
    fs::path opened;
    ScopedEnv path;
    ScopedEnv record;
};

// A second start on the data folder of a running program asks it to come forward (without a
// window it opens its page in the browser again) and ends with status 0; the first one goes on.
TEST(SecondStart, BringsTheRunningProgramForwardAndEndsWithoutAnError) {
    TempFolder dir;
    RecordingBrowser browser(dir.path());
    const std::string data = (dir.path() / "data").string();

    Program first(QV_BINARY, {"--data-dir", data, "--port", "0", "--no-window"});
    auto at = first.address(1);
    ASSERT_TRUE(at) << first.out;
    const std::string address =
        "http://127.0.0.1:" + std::to_string(at->port) + "/#token=" + at->token + "\n";
    // The first start opened its page once.
    ASSERT_EQ(browser.wait_for(address), address);
    Program second(QV_BINARY, {"--data-dir", data, "--port", "0", "--no-window"});
    EXPECT_EQ(second.wait_exit(), 0) << second.out;
    EXPECT_EQ(second.out,
              "Quorvane is already running with this data folder; it was brought forward.\n");

    // The second start opened it again.
    EXPECT_EQ(browser.wait_for(address + address), address + address);
    // The first program still answers: one instance, still running.
    EXPECT_EQ(invoke(*at, "app_version").body, QV_VERSION);
    EXPECT_EQ(first.stop(), 0);
}

// The app's restart without a window: the new run has a token of its own, and opens its address
// in the browser, which hands the page that stayed open the new token; the old token opens
// nothing.
TEST(Restart, OpensTheNewRunsAddressWithItsOwnTokenInTheBrowser) {
    TempFolder dir;
    RecordingBrowser browser(dir.path());

    Program program(QV_BINARY,
                    {"--data-dir", (dir.path() / "data").string(), "--port", "0", "--no-window"});
    auto first = program.address(1);
    ASSERT_TRUE(first) << program.out;
    EXPECT_EQ(invoke(*first, "app_restart").status, 200);
    auto second = program.address(2);
    ASSERT_TRUE(second) << program.out;
    EXPECT_EQ(second->port, first->port);
    EXPECT_NE(second->token, first->token);
    EXPECT_EQ(invoke(*first, "app_version").status, 401);
    EXPECT_EQ(invoke(*second, "app_version").body, QV_VERSION);

    auto address = [](const Program::Address& at) {
        return "http://127.0.0.1:" + std::to_string(at.port) + "/#token=" + at.token + "\n";
    };
    const std::string both = address(*first) + address(*second);
    EXPECT_EQ(browser.wait_for(both), both);
    EXPECT_EQ(program.stop(), 0);
}

} // namespace
} // namespace qv::testing
