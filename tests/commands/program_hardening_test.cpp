// The real program against what a crash, a quit or a planted file in its data folder does to
// it: a PDF reader that would outlive a killed program, a quit while a PDF is read, a FIFO or
// another non-file where the program keeps its files, a token seen in an earlier run, and
// another program on the port of one that is stopping.

#include <gtest/gtest.h>
#include <httplib.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>

#include "fakes/gzip.h"
#include "library/pdf_fixture.h"
#include "platform/crypto.h"
#include "platform/json.h"
#include "store/store_fixture.h"

#include "program_process.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// 40 pages that share one content stream of about 90 MB: within the unpacked limit, and minutes
// of work for the reader.
std::string slow_pdf() {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (int i = 0; i < 40; ++i) {
        kids += std::to_string(objects.size() + 1) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << "
                          "/Font << /F1 44 0 R >> >> /Contents 43 0 R >>");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 40 >>";
    objects.push_back(stream_object(
        "/Filter /FlateDecode",
        zlib_repeated("BT /F1 1 Tf 9 9 Td (coffee tea) Tj ET\n", 90u * 1024 * 1024 / 38)));
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return pdf_file(objects);
}

struct Served {
    int port = 0;
    std::string token;
};

// Waits for the address line; none when the program ended or said nothing within a minute.
std::optional<Served> wait_until_serving(Program& program) {
    static const std::regex k_address(R"(http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64}))");
    std::smatch m;
    program.read_until([&] { return std::regex_search(program.out, m, k_address); });
    if (!std::regex_search(program.out, m, k_address)) return std::nullopt;
    return Served{std::stoi(m[1]), m[2]};
}

// The processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            out.push_back(std::stoi(name));
    }
    return out;
}

// The one child of `parent` once it runs, within `wait`.
std::optional<pid_t> child_within(pid_t parent, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
        if (auto children = children_of(parent); !children.empty()) return children.front();
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

// Whether the process is gone (reaped, not a zombie left running) within `wait`.
bool gone_within(pid_t pid, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    do {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// Whether the reader has set itself up (its CPU limit is the last of its first steps but one),
// within `wait`: a child seen at once may not have closed what it inherited yet.
bool settled_within(pid_t reader, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    do {
        std::ifstream limits(fs::path("/proc") / std::to_string(reader) / "limits");
        for (std::string line; std::getline(limits, line);)
            if (line.starts_with("Max cpu time") && line.find("unlimited") == std::string::npos)
                return true;
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// What the process's descriptors point at, as /proc shows them.
std::vector<std::string> descriptors_of(pid_t pid) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry :
         fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd", ec))
        out.push_back(entry.path().filename().string() + " -> " +
                      fs::read_symlink(entry.path(), ec).string());
    return out;
}

// Starts the program and a read of the slow PDF on it; the reader's process id once it runs.
struct ReadUnderWay {
    explicit ReadUnderWay(const fs::path& data, int port = 0)
        : program({"--data-dir", data.string(), "--port", std::to_string(port), "--no-browser",
                   "--no-window"}) {}
    Program program;
    std::optional<Served> served;
    std::thread upload;
    std::optional<pid_t> reader;

    void start(const std::string& pdf) {
        served = wait_until_serving(program);
        if (!served) return;
        upload = std::thread([port = served->port, token = served->token, pdf] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(120, 0);
            client.Post("/api/invoke/read_document_text", {{"Authorization", "Bearer " + token}},
                        json_dump(Json{{"name", "slow.pdf"}, {"dataBase64", base64_encode(pdf)}}),
                        "application/json");
        });
        reader = child_within(program.pid(), 20s);
    }
    ~ReadUnderWay() {
        if (upload.joinable()) upload.join();
    }
};

TEST(QuorvaneProgram, AKilledProgramsPdfReaderEndsWithItAndHoldsNothingOfIts) {
    TempFolder dir;
    const fs::path data = dir.path() / "data";
    const std::string pdf = slow_pdf();
    int port = 0;
    pid_t reader = 0;
    {
        ReadUnderWay read(data);
        read.start(pdf);
        ASSERT_TRUE(read.served) << read.program.err;
        ASSERT_TRUE(read.reader) << "no reader was started";
        port = read.served->port;
        reader = *read.reader;

        // The reader holds its answer pipe and /dev/null, nothing of the program's.
        ASSERT_TRUE(settled_within(reader, 5s));
        for (const std::string& held : descriptors_of(reader)) {
            SCOPED_TRACE(held);
            EXPECT_EQ(held.find("socket:"), std::string::npos);
            EXPECT_EQ(held.find(data.string()), std::string::npos);
        }
        read.program.signal(SIGKILL);
        EXPECT_EQ(read.program.exit_status(), std::nullopt); // ended by the signal
    }
    // A loaded machine may take a few seconds to run the reader to its end.
    EXPECT_TRUE(gone_within(reader, 10s)) << "the reader outlived the killed program";

    // Started again at once on the same folder and port, it serves.
    Program again({"--data-dir", data.string(), "--port", std::to_string(port), "--no-browser",
                   "--no-window"});
    const auto served = wait_until_serving(again);
    ASSERT_TRUE(served) << again.err;
    EXPECT_EQ(served->port, port);
    again.signal(SIGTERM);
    EXPECT_EQ(again.exit_status(), std::optional<int>(0));
}

TEST(QuorvaneProgram, AQuitDuringAPdfReadEndsTheReadAndTheProgramAtOnce) {
    TempFolder dir;
    ReadUnderWay read(dir.path() / "data");
    read.start(slow_pdf());
    ASSERT_TRUE(read.served) << read.program.err;
    ASSERT_TRUE(read.reader) << "no reader was started";
    const auto asked = std::chrono::steady_clock::now();
    read.program.signal(SIGTERM);
    EXPECT_EQ(read.program.exit_status(), std::optional<int>(0));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    EXPECT_TRUE(gone_within(*read.reader, 1s));
}

// A data folder as the program makes it, owner-only, in `dir`.
fs::path owner_only_folder(const TempFolder& dir) {
    const fs::path data = dir.path() / "data";
    fs::create_directory(data);
    fs::permissions(data, fs::perms::owner_all);
    return data;
}

// What stands at a name the program keeps a file under: a FIFO at the token's name is replaced
// by a token file; one at the lock's, the database's or the key's name is refused with a
// sentence that names it. None holds up the start, and the program still takes SIGTERM.
TEST(QuorvaneProgram, AFifoInTheDataFolderNeitherHangsTheStartNorIsUsedAsAFile) {
    struct Case {
        const char* name;
        const char* error; // none: the start goes on
    };
    const Case cases[] = {
        {"bridge-token", nullptr},
        {"quorvane.lock",
         " is not a regular file of this user. Remove it and start Quorvane again."},
        {"quorvane.db", " is not a regular file. Move it away and start Quorvane again."},
        {"quorvane.db-wal", " is not a regular file. Move it away and start Quorvane again."},
        {"quorvane.key",
         " is not a regular file. Move it away and put the key file back to start."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const fs::path data = owner_only_folder(dir);
        const fs::path planted = data / c.name;
        ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
        Program program(
            {"--data-dir", data.string(), "--port", "0", "--no-browser", "--no-window"});
        ASSERT_TRUE(program.started());
        if (!c.error) {
            const auto served = wait_until_serving(program);
            ASSERT_TRUE(served) << program.err;
            std::ifstream token(planted);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(token), {}), served->token);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(planted)));
            program.signal(SIGTERM);
            EXPECT_EQ(program.exit_status(), std::optional<int>(0));
        } else {
            const auto status = program.exit_status();
            ASSERT_TRUE(status.has_value()) << "the start did not end by itself";
            EXPECT_NE(*status, 0);
            EXPECT_NE(program.err.find(planted.string() + c.error), std::string::npos)
                << program.err;
            EXPECT_EQ(program.out.find("Quorvane is running at"), std::string::npos);
            EXPECT_EQ(fs::symlink_status(planted).type(), fs::file_type::fifo);
        }
    }
}

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A database that SQLite cannot read, and one that is gone or empty beside the key file of an
// earlier start: the start is refused with a sentence that names the file, says that nothing was
// changed and what to do, and the file stays as it was.
TEST(QuorvaneProgram, ADamagedEmptyOrMissingDatabaseIsRefusedAndLeftAsItWas) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        const char* said; // after the database's path
    };
    const auto overwrite = [](const fs::path& file, std::streamoff at, size_t count, char with) {
        std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(at);
        const std::string bytes(count, with);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    const Case cases[] = {
        {"cut to half", [](const fs::path& db) { fs::resize_file(db, fs::file_size(db) / 2); },
         " is damaged ("},
        {"header zeroed", [&](const fs::path& db) { overwrite(db, 0, 100, '\0'); },
         " is damaged ("},
        {"pages overwritten", [&](const fs::path& db) { overwrite(db, 4096, 8 * 4096, '\xAB'); },
         " is damaged ("},
        {"cut to nothing", [](const fs::path& db) { fs::resize_file(db, 0); },
         " is empty, but the key file "},
        {"removed", [](const fs::path& db) { fs::remove(db); }, " is missing, but the key file "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const fs::path data = owner_only_folder(dir);
        {
            // An earlier start that saved a key and enough rows for the file to have many pages.
            auto opened = open_store(data);
            ASSERT_TRUE(opened.ok()) << opened.error();
            auto held = (*opened)->lock();
            ASSERT_TRUE(set_setting(held, "openai_api_key", "sk-saved").ok());
            ASSERT_TRUE(execute(held, "INSERT INTO sites (name) VALUES ('Bakkerij')").ok());
            for (int i = 0; i < 200; ++i)
                ASSERT_TRUE(execute(held,
                                    "INSERT INTO briefs (site_id, title, focus_keyword) VALUES "
                                    "(1, ?1, 'brood')",
                                    {std::string(300, 'a' + i % 26)})
                                .ok());
        }
        const fs::path db = data / "quorvane.db";
        ASSERT_FALSE(fs::exists(data / "quorvane.db-wal")) << "closed with its log folded in";
        c.damage(db);
        const bool present = fs::exists(db);
        const std::string before = present ? file_bytes(db) : "";

        Program program(
            {"--data-dir", data.string(), "--port", "0", "--no-browser", "--no-window"});
        ASSERT_TRUE(program.started());
        const auto status = program.exit_status();
        ASSERT_TRUE(status.has_value()) << "the start did not end by itself";
        EXPECT_NE(*status, 0);
        EXPECT_NE(program.err.find("The database file " + db.string() + c.said), std::string::npos)
            << program.err;
        EXPECT_EQ(program.out.find("Quorvane is running at"), std::string::npos);
        if (std::string(c.said) == " is damaged (")
            EXPECT_NE(program.err.find(") and was not changed. Restore it from a backup; to start "
                                       "with an empty database, move it away together with the "
                                       "key file " +
                                       (data / "quorvane.key").string() + "."),
                      std::string::npos)
                << program.err;
        else
            EXPECT_NE(program.err.find("Nothing was changed. Put the database back from a backup; "
                                       "to start with an empty database, move the key file away "
                                       "too."),
                      std::string::npos)
                << program.err;
        EXPECT_EQ(fs::exists(db), present);
        if (present) EXPECT_EQ(file_bytes(db), before);
    }
}

// A key file that another user owns, or that other users may read or change, opens every saved
// key to them: the program starts with it (a new key would lose the saved keys) and says so on
// every start, with what to do. The owner's own private key file gets no word.
TEST(QuorvaneProgram, AKeyFileOthersCanOpenIsUsedWithAWarningThatSaysWhatToDo) {
    struct Case {
        const char* name;
        fs::perms mode;
        bool other_owner;
        std::string warning; // after "Warning: "; empty: none
    };
    const std::vector<Case> cases = {
        {"readable by all",
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
             fs::perms::others_read,
         false, "other users of this computer can read or change the key file "},
        {"another user's", fs::perms::owner_read | fs::perms::owner_write, true, "the key file "},
        {"the owner's, private", fs::perms::owner_read | fs::perms::owner_write, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.other_owner && ::geteuid() != 0) {
            std::printf("skipped \"%s\": only root can give a file to another user\n", c.name);
            continue;
        }
        TempFolder dir;
        const fs::path data = owner_only_folder(dir);
        ASSERT_TRUE(open_store(data).ok());
        const fs::path key = data / "quorvane.key";
        fs::permissions(key, c.mode);
        if (c.other_owner) ASSERT_EQ(::chown(key.c_str(), 65534, 65534), 0);
        Program program(
            {"--data-dir", data.string(), "--port", "0", "--no-browser", "--no-window"});
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(wait_until_serving(program)) << program.err;
        program.signal(SIGTERM);
        EXPECT_EQ(program.exit_status(), std::optional<int>(0));
        if (c.warning.empty()) {
            EXPECT_EQ(program.err.find("key file"), std::string::npos) << program.err;
        } else if (c.other_owner) {
            EXPECT_NE(program.err.find("Warning: the key file " + key.string() +
                                       " belongs to another user of this computer, who can open "
                                       "the saved API keys and site secrets with it; make it "
                                       "yours and private (sudo chown root " +
                                       key.string() + "; chmod 600 " + key.string() + ")."),
                      std::string::npos)
                << program.err;
        } else {
            EXPECT_NE(program.err.find("Warning: " + c.warning + key.string() +
                                       "; chmod 600 it to keep the saved API keys and site "
                                       "secrets private."),
                      std::string::npos)
                << program.err;
        }
    }
}

// An export killed part way leaves its hidden part file on the Desktop: the next start removes
// it, as it removes what a stopped update left. A link at such a name and other files stay.
TEST(QuorvaneProgram, AKilledExportsPartFileOnTheDesktopIsRemovedAtTheNextStart) {
    TempFolder dir;
    const fs::path data = owner_only_folder(dir);
    const fs::path home = dir.path() / "home";
    const fs::path desktop = home / "Desktop";
    fs::create_directories(desktop);
    fs::create_directories(dir.path() / "config");
    const fs::path left = desktop / ".quorvane-export-a1b2c3.part";
    std::ofstream(left) << "half an archive";
    const fs::path elsewhere = dir.path() / "elsewhere.part";
    std::ofstream(elsewhere) << "not ours";
    fs::create_symlink(elsewhere, desktop / ".quorvane-export-d4e5f6.part");
    std::ofstream(desktop / "notes.part") << "the owner's";

    const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* saved_config = std::getenv("XDG_CONFIG_HOME");
    const std::string config_value = saved_config ? saved_config : "";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    Program program({"--data-dir", data.string(), "--port", "0", "--no-browser", "--no-window"});
    ::setenv("HOME", saved_home.c_str(), 1);
    if (saved_config)
        ::setenv("XDG_CONFIG_HOME", config_value.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(wait_until_serving(program)) << program.err;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (fs::exists(left) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::is_symlink(desktop / ".quorvane-export-d4e5f6.part"));
    EXPECT_EQ(file_bytes(elsewhere), "not ours");
    EXPECT_EQ(file_bytes(desktop / "notes.part"), "the owner's");
    program.signal(SIGTERM);
    EXPECT_EQ(program.exit_status(), std::optional<int>(0));
}

// Every run makes a token of its own: the token of one run, wherever it was seen, opens no later
// run on the same data folder and port; the token file holds the running one's.
TEST(QuorvaneProgram, TheTokenOfOneRunDoesNotOpenTheNext) {
    TempFolder dir;
    const fs::path data = owner_only_folder(dir);
    Program first({"--data-dir", data.string(), "--port", "0", "--no-browser", "--no-window"});
    auto one = wait_until_serving(first);
    ASSERT_TRUE(one) << first.err;
    first.signal(SIGTERM);
    ASSERT_EQ(first.exit_status(), std::optional<int>(0));

    Program second({"--data-dir", data.string(), "--port", std::to_string(one->port),
                    "--no-browser", "--no-window"});
    auto two = wait_until_serving(second);
    ASSERT_TRUE(two) << second.err;
    EXPECT_EQ(two->port, one->port);
    EXPECT_NE(two->token, one->token);
    httplib::Client client("127.0.0.1", two->port);
    auto call = [&](const std::string& token) {
        auto res = client.Post("/api/invoke/list_sites", {{"Authorization", "Bearer " + token}},
                               "{}", "application/json");
        return res ? res->status : -1;
    };
    EXPECT_EQ(call(one->token), 401);
    EXPECT_EQ(call(two->token), 200);
    std::ifstream file(data / "bridge-token");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), two->token);
    second.signal(SIGTERM);
    EXPECT_EQ(second.exit_status(), std::optional<int>(0));
}

// Another program on the port recorded in the lock file, as when it took the port of a Quorvane
// that is stopping (which lets go of its port before its lock). A second start asks it to prove
// that it holds the folder's token and sends it nothing else: neither the token nor anything made
// from it, and no request to come forward. The second start says what it found; once the
// folder's lock is let go, as when the stopping program has ended, it takes the folder and
// serves.
TEST(QuorvaneProgram, ASecondStartSendsAnotherProgramOnTheRecordedPortNothingSecret) {
    TempFolder dir;
    const fs::path data = owner_only_folder(dir);
    const std::string token = random_hex(32);
    {
        std::ofstream(data / "bridge-token") << token;
        fs::permissions(data / "bridge-token", fs::perms::owner_read | fs::perms::owner_write);
    }
    std::mutex mutex;
    std::vector<std::string> seen; // each request whole: method, target, headers, body
    httplib::Server impostor;
    auto record = [&](const httplib::Request& req, httplib::Response& res) {
        std::string whole = req.method + " " + req.target + "\n";
        for (const auto& [name, value] : req.headers) whole += name + ": " + value + "\n";
        whole += req.body;
        {
            std::lock_guard lock(mutex);
            seen.push_back(std::move(whole));
        }
        res.set_content("<html>a page of another program</html>", "text/html");
    };
    impostor.Get(".*", record);
    impostor.Post(".*", record);
    const int port = impostor.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { impostor.listen_after_bind(); });
    struct Stop {
        httplib::Server& server;
        std::thread& thread;
        ~Stop() {
            server.stop();
            thread.join();
        }
    } stop{impostor, serving};

    // The stopping program's lock, with the port it recorded.
    const int lock = ::open((data / "quorvane.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const std::string recorded = std::to_string(port) + "\n";
    ASSERT_EQ(::write(lock, recorded.data(), recorded.size()), ssize_t(recorded.size()));

    Program second({"--data-dir", data.string(), "--port", "0", "--no-browser", "--no-window"});
    EXPECT_EQ(second.exit_status(), std::optional<int>(1));
    EXPECT_EQ(second.out, "");
    const std::string p = std::to_string(port);
    EXPECT_EQ(second.err, "Quorvane is already running with this data folder, but the program "
                          "that answers on its port " +
                              p +
                              " could not prove that it is Quorvane (its answer is not "
                              "Quorvane's), so nothing was sent to it. If Quorvane is closing, "
                              "start it again in a moment; otherwise close the program on port " +
                              p + " and start Quorvane again.\n");
    {
        std::lock_guard held(mutex);
        ASSERT_FALSE(seen.empty());
        for (const std::string& request : seen) {
            EXPECT_TRUE(request.starts_with("POST /api/present/challenge\n")) << request;
            EXPECT_EQ(request.find(token), std::string::npos) << request;
            EXPECT_EQ(request.find("Authorization"), std::string::npos) << request;
            EXPECT_EQ(request.find("X-Quorvane-Present"), std::string::npos) << request;
        }
    }

    // The lock let go while a second start waits: it starts, on a port of its own.
    Program third({"--data-dir", data.string(), "--port", "0", "--no-browser", "--no-window"});
    std::this_thread::sleep_for(1s);
    ::close(lock);
    auto served = wait_until_serving(third);
    ASSERT_TRUE(served) << third.err;
    EXPECT_NE(served->port, port);
    EXPECT_NE(served->token, token);
    third.signal(SIGTERM);
    EXPECT_EQ(third.exit_status(), std::optional<int>(0));
}

} // namespace
} // namespace qv::testing
