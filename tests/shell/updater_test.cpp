/*
 * Tests the updater against a local fake server and an installed program made of small files in a
 * temporary folder. UpdateFixture holds the parts of one update: a test arranges the server's
 * answers, builds an Updater from config() and calls check() before install(), because install
 * works on the offer that check left behind. Refused updates are judged by the error text, by the
 * files in the program's folder and by what lies beside it. Other tests cover the order of
 * versions, the endpoint and key taken from the environment, the install commands run through a
 * real shell, and the clearing away of what a stopped update left.
 */
#include "shell/updater.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "fakes/fake_server.h"
#include "fakes/gzip.h"
#include "fakes/scoped_env.h"
#include "fakes/temp_folder.h"
#include "shell/identity.h"
#include "shell/minisign.h"
#include "shell/minisign_signer.h"
#include "shell/program_archive.h"

namespace qv {
namespace {

using testing::MinisignSigner;
using testing::program_archive;
using testing::ScopedEnv;
using testing::TempFolder;
namespace fs = std::filesystem;

// The endpoint of UpdateFixture::config() with its three placeholders filled. Its last part has to
// equal config().current_version, or the fake server would have no answer at the address the
// updater asks.
const std::string k_manifest_path = "/api/updates/linux/x86_64/0.1.30";

// A file that cannot be opened gives an empty string, not an error, so a comparison with the
// expected bytes shows a missing file as a difference.
std::string read_file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream closes at the end of the statement, so the file is complete before the next
// line reads it or runs it as a script.
void write_file(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

using Files = testing::ProgramFiles;
using testing::files_of;

// What a failed update leaves beside the program's folder: nothing.
std::vector<std::string> leftovers(const fs::path& program_folder) {
    return testing::beside(program_folder);
}

// Counts exact matches, so a request for /packages/quorvane.deb does not count for
// /packages/quorvane. A count of 0 shows that an update was refused before its download began.
size_t asked_for(const FakeServer& server, const std::string& path) {
    size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == path;
    return n;
}

// An installed program (lib/quorvane with the executable and its two modules) in a temporary
// folder, an update server and a key: the parts of one update.
struct UpdateFixture {
    // Members are initialised in the order they are declared, and later ones read earlier ones:
    // program needs folder, exe needs program, and new_program packs new_set. Moving one up would
    // make it read a member that does not exist yet.
    TempFolder folder;
    FakeServer server;
    MinisignSigner signer;
    fs::path program = folder.path() / "lib" / "quorvane";
    fs::path exe = program / "quorvane";
    // The three names are the ones a package must hold; an archive that lacks one or adds another
    // is refused in the tests below. Each file has its own text, so a comparison of sets also
    // notices swapped files.
    Files old_set = {{"quorvane", "old program\n"},
                     {"quorvane_window.so", "old window\n"},
                     {"quorvane_pdf.so", "old pdf\n"}};
    // The executable has 300 * 1024 + 12 = 307212 bytes. That is enough for many pieces in the
    // streamed downloads and more than the 128 KiB file limit of the full disk test, while the run
    // of one letter lets it shrink to almost nothing when compressed.
    Files new_set = {{"quorvane", std::string(300 * 1024, 'n') + "new program\n"},
                     {"quorvane_window.so", "new window\n"},
                     {"quorvane_pdf.so", "new pdf\n"}};
    // Packed once from the set as declared; a test that changes the files has to build and sign an
    // archive of its own.
    std::string new_program = program_archive(new_set);

    // Puts the old set in place. The executable gets mode 0750, which differs from the 0755
    // expected after an install, so the mode check there cannot pass on a mode carried over from
    // the old file.
    UpdateFixture() {
        fs::create_directories(program);
        for (const auto& [name, bytes] : old_set) write_file(program / name, bytes);
        ::chmod(exe.c_str(), 0750);
    }

    // Builds a new value on each call, so a test can change one limit or the key in its copy
    // before it hands it to an Updater.
    UpdaterConfig config() const {
        UpdaterConfig c;
        c.endpoint = server.base_url() + "/api/updates/{{target}}/{{arch}}/{{current_version}}";
        c.public_key = signer.public_key();
        c.current_version = "0.1.30";
        c.executable = exe;
        // The fake server speaks plain http on this machine. Without this flag the check refuses
        // the address before it sends a request, which a test below relies on.
        c.loopback_http = true;
        return c;
    }

    // Only builds the description, so a test can add or change fields before serving it. The url
    // is the path that serve_package() and the streamed answers use.
    Json manifest(const std::string& version, const std::string& signature) const {
        return {{"version", version},
                {"notes", "Faster publishing."},
                {"url", server.base_url() + "/packages/quorvane"},
                {"signature", signature}};
    }

    // A later call for the same path replaces the answer, which lets one test offer several
    // manifests in turn.
    void offer(const std::string& version, const std::string& signature) {
        server.on("GET", k_manifest_path, FakeAnswer{200, {}, manifest(version, signature).dump()});
    }
    // Sends the bytes in one answer. The stalled download test also calls it to replace a streamed
    // answer at the same path.
    void serve_package(const std::string& bytes) {
        server.on("GET", "/packages/quorvane", FakeAnswer{200, {}, bytes});
    }
};

// The cases share one fixture, but each sets the server's answer anew and asks with an Updater of
// its own, so no offer carries over from one case to the next.
TEST(UpdaterCheck, AnswersTheOfferOfANewerVersionAndNothingOtherwise) {
    struct Case {
        const char* what;
        FakeAnswer answer;
        std::optional<std::string> offered; // none: no update
        std::string error;                  // part of the error text; empty: no error
    };
    UpdateFixture f;
    // The check does not judge the signature, it only needs one to be named: the install tests
    // below pass a text that is no signature through the check and see install refuse it.
    std::string sig = f.signer.signature(f.new_program);
    // In the last case the body has 65 * 1024 + 2 = 66562 bytes against a cap of 65536. Leading
    // spaces are valid JSON, so the expected text shows that the size was the reason and not the
    // content.
    const Case cases[] = {
        {"newer", {200, {}, f.manifest("0.1.31", sig).dump()}, "0.1.31", ""},
        {"newer with a v", {200, {}, f.manifest("v0.2.0", sig).dump()}, "0.2.0", ""},
        {"no update", {204, {}, ""}, std::nullopt, ""},
        {"the same version", {200, {}, f.manifest("0.1.30", sig).dump()}, std::nullopt, ""},
        {"older",
         {200, {}, f.manifest("0.1.29", sig).dump()},
         std::nullopt,
         "offers version 0.1.29, which is older than this version (0.1.30); it is not installed"},
        {"a pre-release of this version",
         {200, {}, f.manifest("0.1.30-rc.1", sig).dump()},
         std::nullopt,
         "older than this version"},
        {"server error",
         {500, {}, "oops"},
         std::nullopt,
         "The update server answered 500 Internal Server Error."},
        {"not JSON", {200, {}, "<html>"}, std::nullopt, "is not a release description"},
        {"no version",
         {200, {}, R"({"url":"x","signature":"y"})"},
         std::nullopt,
         "names no valid version"},
        {"no signature",
         {200, {}, R"({"version":"0.1.31","url":"http://127.0.0.1/x"})"},
         std::nullopt,
         "names no package or no signature"},
        {"a package over plain http elsewhere",
         {200,
          {},
          Json{{"version", "0.1.31"}, {"url", "http://example.com/q"}, {"signature", sig}}.dump()},
         std::nullopt,
         "Updates are only downloaded over https; http://example.com/q is refused."},
        {"a manifest over the cap",
         {200, {}, std::string(65 * 1024, ' ') + "{}"},
         std::nullopt,
         "The update server's answer is larger than 64 KiB; it was refused."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f.server.on("GET", k_manifest_path, c.answer);
        Updater updater(f.config(), {});
        auto got = updater.check();
        if (!c.error.empty()) {
            ASSERT_FALSE(got.ok());
            // Looks for a part of the text, because some cases give only the piece that tells
            // their reason from the others.
            EXPECT_NE(got.error().find(c.error), std::string::npos) << got.error();
            continue;
        }
        ASSERT_TRUE(got.ok()) << got.error();
        // Two layers: the result says whether the check worked, the optional inside it whether
        // there is a newer version. "No update" is a success with an empty optional.
        ASSERT_EQ(got->has_value(), c.offered.has_value());
        if (c.offered) {
            EXPECT_EQ((*got)->version, *c.offered);
            EXPECT_EQ((*got)->notes, "Faster publishing.");
        }
    }
    // Every check asked for JSON at the filled address.
    for (const auto& r : f.server.requests()) {
        EXPECT_EQ(r.path, k_manifest_path);
        EXPECT_EQ(r.header("Accept"), "application/json");
    }
    // Exactly one request for each case: an error answer such as the 500 is not asked for again.
    EXPECT_EQ(f.server.requests().size(), std::size(cases));
}

// A version with other characters than SemVer's would reach the name of a saved file (the
// Debian package in Downloads): the check refuses it, so nothing is downloaded or saved, for a
// program that replaces its folder and for one of the package manager.
TEST(UpdaterCheck, AVersionWithOtherCharactersThanSemVersIsRefusedAndNothingIsSaved) {
    // All three count as newer than 0.1.30 by their numbers, so they cannot be refused for being
    // old. They put a slash, a quote with a line break, and parent folders after the numbers, the
    // last in the build part.
    for (const std::string version : {"9.9.11-a/b", "9.9.11-a\"\nb", "9.9.11+../../x"}) {
        for (const bool package_manager : {false, true}) {
            SCOPED_TRACE(version + (package_manager ? ", package manager" : ""));
            UpdateFixture f;
            // This file marks the folder as one of the package manager, for which install would
            // save the Debian package instead of replacing the folder.
            if (package_manager) write_file(f.program / "installed-by", "dpkg\n");
            const Files installed = files_of(f.program);
            // The signatures are made for the very version offered, for the archive as for the
            // Debian package, so the version's characters are the one thing left to refuse.
            Json manifest = f.manifest(
                version, f.signer.signature(f.new_program, testing::archive_comment(version)));
            manifest["deb"] = {
                {"url", f.server.base_url() + "/packages/quorvane.deb"},
                {"signature", f.signer.signature("deb", testing::deb_comment(version))}};
            f.server.on("GET", k_manifest_path, FakeAnswer{200, {}, manifest.dump()});
            // Both packages can be had, so a wrongly started download would succeed and show up in
            // the count and in the folders.
            f.serve_package(f.new_program);
            f.server.on("GET", "/packages/quorvane.deb", FakeAnswer{200, {}, "deb"});
            const fs::path downloads = f.folder.path() / "Downloads";
            // Made beforehand because fs::is_empty throws for a path that does not exist.
            fs::create_directories(downloads);
            Updater updater(f.config(), {});
            auto offer = updater.check();
            ASSERT_FALSE(offer.ok());
            EXPECT_EQ(offer.error(),
                      "The update server's answer names no valid version (\"" + version + "\").");
            // The refused check left no offer, so install ends before it asks the server for
            // anything.
            auto done = updater.install({}, downloads);
            ASSERT_FALSE(done.ok());
            EXPECT_EQ(done.error(), "No update is waiting; check for updates first.");
            EXPECT_EQ(asked_for(f.server, "/packages/quorvane") +
                          asked_for(f.server, "/packages/quorvane.deb"),
                      0u);
            EXPECT_TRUE(fs::is_empty(downloads));
            EXPECT_EQ(files_of(f.program), installed);
            EXPECT_TRUE(leftovers(f.program).empty());
        }
    }
}

TEST(UpdaterCheck, AnUnreachableServerOrAPlainHttpServerElsewhereIsAnErrorAndNothingIsAsked) {
    UpdateFixture f;
    UpdaterConfig unreachable = f.config();
    // A loopback port on which nothing is expected to listen, so the connection fails at once
    // without leaving the machine.
    unreachable.endpoint = "http://127.0.0.1:9/api/updates/{{target}}/{{arch}}/{{current_version}}";
    auto got = Updater(unreachable, {}).check();
    ASSERT_FALSE(got.ok());
    // Compares the beginning only: rfind with position 0 matches nowhere but at the start, and
    // what follows is the reason for the failed connection, which can differ.
    EXPECT_EQ(got.error().rfind("The update server cannot be reached: ", 0), 0u) << got.error();

    // The fake server is running and would answer, so the empty request list further down shows
    // that the refusal comes before the connection.
    UpdaterConfig plain = f.config();
    plain.loopback_http = false;
    got = Updater(plain, {}).check();
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.error().find("Updates are only downloaded over https"), std::string::npos);
    EXPECT_TRUE(f.server.requests().empty());
    EXPECT_EQ(files_of(f.program), f.old_set);
}

// An https endpoint from the environment is used, but the key stays the built-in one; the key from
// the environment counts only when the endpoint is a loopback address. Plain http is allowed in
// that second case alone.
TEST(UpdaterConfig, TheEnvironmentChangesTheKeyOnlyBesideAnEndpointOnThisMachine) {
    {
        ScopedEnv endpoint("QUORVANE_UPDATE_ENDPOINT", "https://updates.example.com/{{arch}}");
        ScopedEnv key("QUORVANE_UPDATE_PUBKEY", "other key");
        auto c = updater_config("0.1.30", "/x");
        EXPECT_EQ(c.endpoint, "https://updates.example.com/{{arch}}");
        EXPECT_EQ(c.public_key, k_update_public_key);
        EXPECT_FALSE(c.loopback_http);
    }
    {
        ScopedEnv endpoint("QUORVANE_UPDATE_ENDPOINT", "http://127.0.0.1:5000/u/{{arch}}");
        ScopedEnv key("QUORVANE_UPDATE_PUBKEY", "test key");
        auto c = updater_config("0.1.30", "/x");
        EXPECT_EQ(c.public_key, "test key");
        EXPECT_TRUE(c.loopback_http);
    }
    // Read after both blocks, whose ScopedEnv values have ended by then. It expects the built-in
    // endpoint, so the environment the tests run in must not set one itself.
    auto built_in = updater_config("0.1.30", "/x");
    EXPECT_EQ(built_in.endpoint, k_update_endpoint);
    EXPECT_EQ(k_update_public_key.size(), 152u);
    EXPECT_TRUE(read_minisign_public_key(k_update_public_key).ok());
    EXPECT_EQ(fill_endpoint(built_in.endpoint, "0.1.30"),
              "https://quorvane.app/api/updates/linux/x86_64/0.1.30");
    // Placeholders are also filled when their braces are percent-encoded, in capital or small hex
    // digits: %7B%7Btarget%7D%7D becomes linux, %7b%7barch%7d%7d becomes x86_64.
    EXPECT_EQ(fill_endpoint("https://h/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d?v={{current_version}}",
                            "1.2.3"),
              "https://h/linux/x86_64?v=1.2.3");
}

// Runs `command` as the owner's terminal would, where pkexec, sudo and su become root at once
// (su through the second shell of its -c) and apt writes the words it was given to `out`.
std::string run_in_terminal(const std::string& command, const fs::path& tools,
                            const fs::path& out) {
    // Takes away the output of the run before. A command that never reaches apt then gives an
    // empty string and not the last run's words, which could be the expected ones.
    fs::remove(out);
    // The folder with the test's scripts comes first, so they win over a real sudo or apt of the
    // system; the system folders stay for what the scripts themselves need.
    std::string path = "PATH=" + tools.string() + ":/usr/bin:/bin";
    std::string out_file = "OUT=" + out.string();
    // The array points into the two strings above, which therefore have to be named variables that
    // live until the child has started the shell.
    char* environment[] = {path.data(), out_file.data(), nullptr};
    const pid_t pid = ::fork();
    // In the child, execle returns only when it fails. _exit then ends it without running the test
    // program's exit handlers or writing its buffered output a second time.
    if (pid == 0) {
        ::execle("/bin/sh", "sh", "-c", command.c_str(), nullptr, environment);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return read_file_bytes(out);
}

// Checks the commands in two ways: by their exact text for a plain path, and by running them in a
// shell to see which words reach apt.
TEST(UpdaterInstallCommand, FitsTheOwnersWayToRootAndKeepsThePathOneWord) {
    TempFolder folder;
    const fs::path tools = folder.path() / "bin";
    fs::create_directories(tools);
    // pkexec and sudo pass their words on unchanged, while su accepts only -c and hands its text
    // to a second shell, so quoting has to survive two rounds there. apt writes one word per line,
    // so a path split at its space would show as "/home/a/My" and "Downloads/..." on two lines.
    const std::map<std::string, std::string> scripts = {
        {"pkexec", "exec \"$@\""},
        {"sudo", "exec \"$@\""},
        {"su", "[ \"$1\" = -c ] && exec /bin/sh -c \"$2\""},
        {"apt", "printf '%s\\n' \"$@\" >\"$OUT\""}};
    for (const auto& [name, body] : scripts) {
        write_file(tools / name, "#!/bin/sh\n" + body + "\n");
        fs::permissions(tools / name, fs::perms::owner_all);
    }

    struct Case {
        const char* what;
        RootTools tools;
        const char* command; // for the plain path
    };
    // The order of preference: root needs no helper even where both exist, pkexec goes before
    // sudo, and su is what remains when neither is there.
    const Case cases[] = {
        {"root",
         {.is_root = true, .pkexec = true, .sudo = true},
         "apt install /home/a/Downloads/quorvane_0.1.31_amd64.deb"},
        {"the desktop's prompt",
         {.pkexec = true, .sudo = true},
         "pkexec apt install /home/a/Downloads/quorvane_0.1.31_amd64.deb"},
        {"a member of sudo",
         {.sudo = true},
         "sudo apt install /home/a/Downloads/quorvane_0.1.31_amd64.deb"},
        {"neither", {}, "su -c 'apt install /home/a/Downloads/quorvane_0.1.31_amd64.deb'"},
    };
    // The first path needs no quoting. The second has a space, and the third has single and double
    // quotes, a command substitution in both spellings and a backslash, each of which a shell
    // would act on if it were not quoted.
    const std::string paths[] = {"/home/a/Downloads/quorvane_0.1.31_amd64.deb",
                                 "/home/a/My Downloads/quorvane_0.1.31_amd64.deb",
                                 "/home/o'brien/Downloads/it's \"$(here)\" `x` \\.deb"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(package_install_command(paths[0], c.tools), c.command);
        // Reinstalling the package's files takes the same way.
        EXPECT_EQ(run_in_terminal(package_reinstall_command(c.tools), tools, folder.path() / "out"),
                  "install\n--reinstall\nquorvane\n");
        for (const std::string& path : paths) {
            SCOPED_TRACE(path);
            // Judged by its effect and not by its text, since a path can be quoted correctly in
            // more than one way.
            const std::string command = package_install_command(path, c.tools);
            EXPECT_EQ(run_in_terminal(command, tools, folder.path() / "out"),
                      "install\n" + path + "\n")
                << command;
        }
    }

    // The prompt counts where it is installed.
    const char* before = std::getenv("PATH");
    // Copied before the first setenv, because the pointer from getenv may no longer be valid once
    // the variable changes.
    const std::string saved = before ? before : "";
    ::setenv("PATH", tools.c_str(), 1);
    // PATH now holds just the scripts' folder, so the pkexec found here is the one written above;
    // the folder set next does not exist, so nothing can be found in it.
    const bool with = find_root_tools().pkexec;
    ::setenv("PATH", (folder.path() / "none").c_str(), 1);
    const bool without = find_root_tools().pkexec;
    ::setenv("PATH", saved.c_str(), 1);
    // Checked after PATH is back, so a failure report and the tests that follow run with the usual
    // environment.
    EXPECT_TRUE(with);
    EXPECT_FALSE(without);
}

TEST(UpdaterVersions, CompareAsReleaseNumbers) {
    struct Case {
        const char *a, *b;
        // The sign of the comparison of a with b; none when one of the two is not a valid version.
        std::optional<int> order;
    };
    // Number parts compare as numbers, so 0.1.9 is below 0.1.10 and rc.2 below rc.10. A
    // pre-release is below its release, a shorter pre-release below the same one with more parts,
    // and a build part changes nothing. Two-part versions, leading zeros and empty parts are no
    // versions, while hyphens inside a part are allowed, as the last row shows.
    const Case cases[] = {
        {"0.1.30", "0.1.30", 0},
        {"0.1.31", "0.1.30", 1},
        {"0.1.9", "0.1.10", -1},
        {"1.0.0", "0.99.99", 1},
        {"v1.2.3", "1.2.3", 0},
        {"1.2.3-rc.1", "1.2.3", -1},
        {"1.2.3-rc.2", "1.2.3-rc.10", -1},
        {"1.2.3-rc", "1.2.3-rc.1", -1},
        {"1.2.3+build", "1.2.3", 0},
        {"1.2", "1.2.0", std::nullopt},
        {"1.2.x", "1.2.0", std::nullopt},
        {"", "1.0.0", std::nullopt},
        {"01.2.3", "1.2.3", std::nullopt},
        // Only SemVer's characters: a version names a saved file.
        {"9.9.11-a/b", "1.2.3", std::nullopt},
        {"9.9.11-a\"\nb", "1.2.3", std::nullopt},
        {"9.9.11+../b", "1.2.3", std::nullopt},
        {"1.2.3-rc.01", "1.2.3", std::nullopt},
        {"1.2.3-rc..1", "1.2.3", std::nullopt},
        {"1.2.3-rc-1.x-y+build-7.exp", "1.2.3", -1},
    };
    for (const auto& c : cases) {
        auto got = compare_versions(c.a, c.b);
        ASSERT_EQ(got.has_value(), c.order.has_value()) << c.a << " " << c.b;
        if (got) {
            // Reduces the result to -1, 0 or 1, so the comparison may return any positive or
            // negative number: 5 gives 1 - 0 = 1.
            EXPECT_EQ((*got > 0) - (*got < 0), *c.order) << c.a << " " << c.b;
        }
    }
}

TEST(UpdaterInstall, DownloadsWithProgressVerifiesAndReplacesTheExecutable) {
    UpdateFixture f;
    f.offer("0.1.31", f.signer.signature(f.new_program));
    // The answer's length is announced, which the Started event has to repeat. At 16 KiB a piece
    // the archive of about 300 KiB takes some 19 pieces, and with the pauses at least 380 ms.
    f.server.stream("GET", "/packages/quorvane",
                    StreamedAnswer{200, {}, f.new_program.size(), [&](size_t offset) {
                                       // Slow pieces, so progress is reported along the way.
                                       std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                       // The piece is found from the offset alone, so the answer
                                       // keeps no state; substr gives a shorter last piece by
                                       // itself.
                                       return f.new_program.substr(offset, 16 * 1024);
                                   }});
    Updater updater(f.config(), {});
    ASSERT_TRUE(updater.check().ok());
    std::vector<DownloadEvent> events;
    auto done = updater.install([&](const DownloadEvent& e) { events.push_back(e); }, {});
    ASSERT_TRUE(done.ok()) << done.error();
    // Empty, because the folder was replaced; a path stands here only when a Debian package was
    // saved for the owner.
    EXPECT_FALSE(done->saved_package);

    // All three files are the new set's, the executable runnable, the modules plain files.
    EXPECT_EQ(files_of(f.program), f.new_set);
    struct stat st {};
    ASSERT_EQ(::stat(f.exe.c_str(), &st), 0);
    // The mask drops the file type from st_mode and keeps the permission bits. The old executable
    // had 0750, so the install sets the mode and does not copy it.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((f.program / "quorvane_pdf.so").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_TRUE(leftovers(f.program).empty());

    ASSERT_GE(events.size(), 4u); // Started, at least two Progress, Finished
    EXPECT_EQ(events.front().kind, DownloadEvent::Kind::Started);
    EXPECT_EQ(events.front().content_length, f.new_program.size());
    EXPECT_EQ(events.back().kind, DownloadEvent::Kind::Finished);
    uint64_t sum = 0;
    // Walks what lies between the first and the last event, which were checked above. The sum then
    // shows that no piece was left out or reported twice.
    for (size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, DownloadEvent::Kind::Progress);
        sum += events[i].chunk_length;
    }
    EXPECT_EQ(sum, f.new_program.size());

    // The offer is used up: a second install needs a new check.
    auto again = updater.install({}, {});
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "No update is waiting; check for updates first.");
}

// A release signed with the minisign tool the way docs/updates.md says (the trusted comment
// naming the archive and the version) is installed.
TEST(UpdaterInstall, AReleaseSignedAsTheDocumentationSaysIsInstalled) {
    UpdateFixture f;
    const fs::path tool = f.folder.path() / "signing";
    fs::create_directories(tool);
    // The trusted comment has to name this very file: the updater compares it with the name it
    // builds from the offered version and the architecture, and refuses the package when they
    // differ.
    const std::string name =
        "quorvane-0.1.31-linux-" + std::string(testing::k_release_arch) + ".zip";
    write_file(tool / name, f.new_program);
    // -W makes a key without a password, so nothing waits for input. The doubled backslashes reach
    // printf as \t, which turns them into the tabs between the fields, and date fills the %s. The
    // steps are joined by &&, so a missing tool or a failed step makes the status other than 0.
    const std::string sign =
        "cd '" + tool.string() + "' && minisign -G -W -p key.pub -s key.sec >/dev/null 2>&1 && " +
        "minisign -S -s key.sec -m " + name + " -t \"$(printf 'timestamp:%s\\tfile:" + name +
        "\\tversion:0.1.31' \"$(date +%s)\")\" >/dev/null 2>&1";
    ASSERT_EQ(std::system(sign.c_str()), 0);
    // The manifest carries the whole signature file in base64, comments included, not just its
    // signature line.
    f.offer("0.1.31", base64_encode(read_file_bytes(tool / (name + ".minisig"))));
    f.serve_package(f.new_program);
    UpdaterConfig config = f.config();
    // The key file's full text is accepted as the key. It is set before the Updater is built,
    // since the Updater gets its settings there.
    config.public_key = read_file_bytes(tool / "key.pub");
    Updater updater(config, {});
    ASSERT_TRUE(updater.check().ok());
    auto done = updater.install({}, {});
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(files_of(f.program), f.new_set);
}

TEST(UpdaterInstall, APackageThatDoesNotVerifyOrIsTooLargeIsNeverPutInPlace) {
    struct Case {
        const char* what;
        // Sets up the offer and the package on a fixture made for this case alone.
        std::function<void(UpdateFixture&)> arrange;
        std::string error;
    };
    // The first cases fail on the signature or on what its trusted comment names, the next two on
    // size. The archive cases after them sign exactly the bytes they serve, so they get past the
    // signature and are refused for their contents.
    const Case cases[] = {
        {"a signature of other bytes",
         [](UpdateFixture& f) {
             f.offer("0.1.31", f.signer.signature("something else"));
             f.serve_package(f.new_program);
         },
         "The update's signature does not match its contents; it was not installed."},
        {"one changed byte",
         [](UpdateFixture& f) {
             f.offer("0.1.31", f.signer.signature(f.new_program));
             std::string tampered = f.new_program;
             // Flips one bit and keeps the length, so the size gives no hint and only the
             // signature can tell.
             tampered[1000] ^= 1;
             f.serve_package(tampered);
         },
         "The update's signature does not match its contents; it was not installed."},
        {"a changed trusted comment",
         [](UpdateFixture& f) {
             std::string file = f.signer.signature_file(f.new_program);
             // Replaces 11 characters by 11 others inside the trusted comment. The package still
             // fits its own signature; what no longer fits is the signature over the comment.
             file.replace(file.find("timestamp:1"), 11, "timestamp:2");
             f.offer("0.1.31", base64_encode(file));
             f.serve_package(f.new_program);
         },
         "The update's signature does not match its contents; it was not installed."},
        {"another key",
         [](UpdateFixture& f) {
             // The signature is correct for these bytes, but its key is not the one in config(),
             // and the error names that reason instead of a mismatch.
             MinisignSigner other;
             f.offer("0.1.31", other.signature(f.new_program));
             f.serve_package(f.new_program);
         },
         "The update is signed with another key than the one this program trusts; it was not "
         "installed."},
        {"no signature file",
         [](UpdateFixture& f) {
             // The base64 is valid, so the refusal comes from reading the decoded text.
             f.offer("0.1.31", base64_encode("not a signature"));
             f.serve_package(f.new_program);
         },
         "The update's signature is not a minisign signature."},
        // A genuinely signed older release, served under a newer number.
        {"an older release under a newer number",
         [](UpdateFixture& f) {
             f.offer("0.1.31",
                     f.signer.signature(f.new_program, testing::archive_comment("0.1.29")));
             f.serve_package(f.new_program);
         },
         "The update's signature is for version 0.1.29, not for the offered version 0.1.31; it "
         "was not installed."},
        {"the Debian package's signature on the archive",
         [](UpdateFixture& f) {
             // The version is right and the signature fits the bytes, but it was given for the
             // other kind of package. This keeps a signature from being moved from one file of a
             // release to another.
             f.offer("0.1.31", f.signer.signature(f.new_program, testing::deb_comment("0.1.31")));
             f.serve_package(f.new_program);
         },
         "The update's signature is for the file quorvane_0.1.31_" +
             std::string(testing::k_release_deb_arch) + ".deb, not for quorvane-0.1.31-linux-" +
             testing::k_release_arch + ".zip; it was not installed."},
        {"a signature that names no release",
         [](UpdateFixture& f) {
             // The comment has a file field but no version, so it cannot be tied to the offer.
             f.offer("0.1.31", f.signer.signature(f.new_program, "timestamp:1\tfile:quorvane"));
             f.serve_package(f.new_program);
         },
         "The update's signature does not name the version and the file it signs; it was not "
         "installed."},
        {"a package that announces more than the cap",
         [](UpdateFixture& f) {
             f.offer("0.1.31", f.signer.signature(f.new_program));
             f.server.stream("GET", "/packages/quorvane",
                             StreamedAnswer{200, {}, size_t(3) << 30, [](size_t) {
                                                // The same 64 KiB piece for any offset, so an
                                                // announced length of 3 GiB needs no such body in
                                                // memory.
                                                return std::string(64 * 1024, 'x');
                                            }});
         },
         "The update package is larger than 1 MiB; it was refused."},
        {"a small compressed package that unpacks past the cap",
         [](UpdateFixture& f) {
             // 8 MiB of zeros compress to a small part of the 1 MiB cap, so the announced length
             // looks harmless. The cap therefore has to count the unpacked bytes.
             f.offer("0.1.31", f.signer.signature(f.new_program));
             f.server.on(
                 "GET", "/packages/quorvane",
                 FakeAnswer{200, {{"Content-Encoding", "gzip"}}, testing::gzip_zeros(8 << 20)});
         },
         "The update package is larger than 1 MiB; it was refused."},
        {"an archive without the PDF module",
         [](UpdateFixture& f) {
             std::string archive = program_archive(
                 {{"quorvane", "new program\n"}, {"quorvane_window.so", "new window\n"}});
             f.offer("0.1.31", f.signer.signature(archive));
             f.serve_package(archive);
         },
         "The update package lacks quorvane_pdf.so; it was not installed."},
        {"an archive with a file of its own",
         [](UpdateFixture& f) {
             Files files = f.new_set;
             // Unpacked as named, this would land outside the new set's folder. The check for
             // leftovers after each case would show a file written beside the program's folder.
             files["../evil"] = "x";
             std::string archive = program_archive(files);
             f.offer("0.1.31", f.signer.signature(archive));
             f.serve_package(archive);
         },
         "The update package holds ../evil, which is no file of the program; it was not "
         "installed."},
        {"a signed file that is no archive",
         [](UpdateFixture& f) {
             f.offer("0.1.31", f.signer.signature("a bare executable"));
             f.serve_package("a bare executable");
         },
         "The update package is not a program archive; it was not installed."},
        {"a missing package",
         [](UpdateFixture& f) {
             f.offer("0.1.31", f.signer.signature(f.new_program));
             f.server.on("GET", "/packages/quorvane", FakeAnswer{404, {}, "gone"});
         },
         "The update server answered 404 Not Found for the package."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateFixture f;
        c.arrange(f);
        UpdaterConfig config = f.config();
        // Well above the fixture's archive of about 300 KiB, so the cap stops just the two cases
        // made for it.
        config.max_package_bytes = 1 << 20;
        Updater updater(config, {});
        // The check has to succeed in each case, which shows that the refusal below is made by
        // install.
        auto offer = updater.check();
        ASSERT_TRUE(offer.ok()) << offer.error();
        auto done = updater.install({}, {});
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(done.error(), c.error);
        EXPECT_EQ(files_of(f.program), f.old_set);
        EXPECT_TRUE(leftovers(f.program).empty());
    }
}

TEST(UpdaterInstall, AFullDiskWhileTheNewSetIsUnpackedLeavesTheOldSet) {
    UpdateFixture f;
    // The archive is small (its executable compresses well); unpacking it needs 300 KiB, which
    // this process may no longer write in one file: writes past the limit fail as on a full disk.
    std::string archive = program_archive(f.new_set, true);
    // The download itself has to fit under the 128 KiB limit set below; otherwise saving the
    // archive would fail first and the unpacking would not be reached.
    ASSERT_LT(archive.size(), 64u * 1024);
    f.offer("0.1.31", f.signer.signature(archive));
    f.serve_package(archive);
    Updater updater(f.config(), {});
    ASSERT_TRUE(updater.check().ok());
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    // A write past the file size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored the write returns EFBIG instead, and the updater can report it.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Lowers the soft limit and keeps the hard one, so the process may raise it again without
    // special rights.
    rlimit small = before;
    small.rlim_cur = 128 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The limit holds for the whole process, so just this call runs under it, and the old limit
    // and handler are back before an assertion can leave the test.
    auto done = updater.install({}, {});
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(done.ok());
    // The reason is the refused write's, not that of a call made after it.
    EXPECT_EQ(done.error(), "The update cannot be written beside " + f.program.string() + ": " +
                                std::strerror(EFBIG));
    EXPECT_EQ(files_of(f.program), f.old_set);
    EXPECT_TRUE(leftovers(f.program).empty());
}

TEST(UpdaterInstall, AProgramOutsideAnInstalledFolderOrOfThePackageManagerIsNotReplaced) {
    // A program run from its build folder: the folder holds more than the program.
    {
        UpdateFixture f;
        // One file that is not part of the program is enough to make install treat the folder as
        // something it must not replace.
        write_file(f.program / "CMakeCache.txt", "");
        f.offer("0.1.31", f.signer.signature(f.new_program));
        f.serve_package(f.new_program);
        Updater updater(f.config(), {});
        ASSERT_TRUE(updater.check().ok());
        auto done = updater.install({}, f.folder.path() / "Downloads");
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(done.error(), "This Quorvane runs from " + f.program.string() +
                                    ", which holds more than the program, so an update does not "
                                    "replace it. Install the package, or build the new version.");
        EXPECT_TRUE(asked_for(f.server, "/packages/quorvane") == 0); // nothing downloaded
        // Reads the executable alone, because the folder's files now include the extra one and
        // would not equal old_set.
        EXPECT_EQ(read_file_bytes(f.exe), f.old_set["quorvane"]);
    }
    // A program of the package manager: the verified Debian package is saved for the owner, the
    // program's folder stays as it is; without a package on offer it says so.
    {
        UpdateFixture f;
        write_file(f.program / "installed-by", "dpkg\n");
        // Taken after the marker is written, so the comparisons below also show that the marker
        // stays.
        const Files installed = files_of(f.program);
        // Starts with the header of an ar archive, the container of a Debian package, followed by
        // 4000 bytes of filling.
        const std::string deb = "!<arch>\ndebian-binary   " + std::string(4000, 'd');
        Json manifest = f.manifest("0.1.31", f.signer.signature(f.new_program));
        // The Debian package has a signature of its own whose comment names its file; the
        // manifest's main signature covers the archive and would not do here.
        manifest["deb"] = {{"url", f.server.base_url() + "/packages/quorvane.deb"},
                           {"signature", f.signer.signature(deb, testing::deb_comment("0.1.31"))}};
        f.server.on("GET", k_manifest_path, FakeAnswer{200, {}, manifest.dump()});
        f.serve_package(f.new_program);
        f.server.on("GET", "/packages/quorvane.deb", FakeAnswer{200, {}, deb});
        // Not created here, so install has to make the folder before it can save the package.
        const fs::path downloads = f.folder.path() / "Downloads";
        Updater updater(f.config(), {});
        ASSERT_TRUE(updater.check().ok());
        auto done = updater.install({}, downloads);
        ASSERT_TRUE(done.ok()) << done.error();
        ASSERT_TRUE(done->saved_package);
        // The name is built from the version and the architecture; the address of the package ends
        // in quorvane.deb.
        EXPECT_EQ(*done->saved_package, downloads / "quorvane_0.1.31_amd64.deb");
        EXPECT_EQ(files_of(downloads), (Files{{"quorvane_0.1.31_amd64.deb", deb}}));
        EXPECT_EQ(files_of(f.program), installed);
        EXPECT_TRUE(asked_for(f.server, "/packages/quorvane") == 0);

        // A package that does not verify is not saved.
        fs::remove_all(downloads);
        // The trusted comment stays right and only the signed bytes differ, so the error has to
        // come from the contents.
        manifest["deb"]["signature"] =
            f.signer.signature(deb + "x", testing::deb_comment("0.1.31"));
        f.server.on("GET", k_manifest_path, FakeAnswer{200, {}, manifest.dump()});
        // The install before used up its offer and the manifest has changed, so a new check has to
        // come first.
        ASSERT_TRUE(updater.check().ok());
        done = updater.install({}, downloads);
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(done.error(),
                  "The update's signature does not match its contents; it was not installed.");
        EXPECT_TRUE(files_of(downloads).empty());

        // Without the Debian part the check still offers the version. It is install that refuses,
        // once it finds the folder belongs to the package manager.
        manifest.erase("deb");
        f.server.on("GET", k_manifest_path, FakeAnswer{200, {}, manifest.dump()});
        ASSERT_TRUE(updater.check().ok());
        done = updater.install({}, downloads);
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(done.error(), "Quorvane was installed by the system's package manager, and the "
                                "update server offers no Debian package of version 0.1.31. "
                                "Install it the way this version was installed.");
        EXPECT_EQ(files_of(f.program), installed);
    }
}

TEST(UpdaterRecovery, WhatAStoppedUpdateLeftIsRemovedButNotAnUpdateInProgress) {
    UpdateFixture f;
    const fs::path lib = f.program.parent_path();
    // A process that ended (this test's child, waited for) and one that runs.
    pid_t ended = ::fork();
    // The child ends at once and is then waited for. Until that wait its process number would
    // still be taken, and its leftovers could pass for those of a running update.
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    pid_t running = ::fork();
    // Sleeps until the test kills it, so its process number belongs to a live process during the
    // recovery.
    if (running == 0) {
        ::pause();
        ::_exit(0);
    }
    // The name ends in the number of the process that runs the update; by it the recovery tells an
    // abandoned update from one in progress.
    const std::string dead = ".quorvane.update-" + std::to_string(ended);
    const std::string alive = ".quorvane.update-" + std::to_string(running);
    fs::create_directories(lib / dead);
    write_file(lib / dead / "quorvane", "half a program");
    // An update leaves two kinds of things beside the program, the folder of the new set and the
    // downloaded archive. Both have to go.
    write_file(lib / (dead + ".zip"), "half an archive");
    fs::create_directories(lib / alive);
    write_file(lib / "notes.txt", "the owner's");
    // Has to run while the second child is alive; after the kill its folder would count as
    // abandoned too. The files it clears lie beside the executable's folder, not in it.
    recover_program_folder(f.exe);
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
    std::vector<std::string> left = leftovers(f.program);
    // Folder entries come in no fixed order. Sorted, the name with the leading dot comes before
    // notes.txt.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{alive, "notes.txt"}));
    EXPECT_EQ(files_of(f.program), f.old_set);
}

// Holds a fake's streamed answer until the test ends (or 30 s pass), as a server that stopped
// sending would. Declared after the fake server, so it lets go before the server stops.
class Stall {
public:
    ~Stall() {
        // The flag changes under the lock, so a thread in wait() cannot test it and then miss the
        // wake-up.
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        // The condition covers a wake-up without cause and a release that came before the wait.
        // The 30 s bound lets the fake server finish even if the release never comes.
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return released_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

TEST(UpdaterInstall, AStalledDownloadEndsWithAnErrorAndFreesTheInstall) {
    UpdateFixture f;
    Stall stall;
    f.offer("0.1.31", f.signer.signature(f.new_program));
    // One byte every 150 ms for 1.5 s (longer than the limit in all, but never a gap that
    // long), then nothing more.
    f.server.stream("GET", "/packages/quorvane",
                    StreamedAnswer{200, {}, f.new_program.size(), [&](size_t offset) {
                                       // Ten bytes go out, one per offset from 0 to 9, and then
                                       // the answer holds still with the connection open.
                                       if (offset >= 10) {
                                           stall.wait();
                                           return std::string();
                                       }
                                       std::this_thread::sleep_for(std::chrono::milliseconds(150));
                                       return f.new_program.substr(offset, 1);
                                   }});
    UpdaterConfig config = f.config();
    // Each gap of 150 ms is far below this limit, so it can be reached only after the last byte.
    config.package_stall_limit = std::chrono::seconds(1);
    Updater updater(config, {});
    ASSERT_TRUE(updater.check().ok());
    const auto started = std::chrono::steady_clock::now();
    auto stalled = updater.install({}, {});
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(stalled.ok());
    EXPECT_EQ(stalled.error(), "The update server sent nothing for 1 second; the download was "
                               "stopped. Try the update again later.");
    // Ten pauses of 150 ms and then the full limit of 1 s make 2500 ms. A limit on the total time
    // would have ended the download after about 1 s.
    EXPECT_GE(took, std::chrono::milliseconds(2500)); // the slow bytes did not trip the limit
    EXPECT_EQ(files_of(f.program), f.old_set);
    EXPECT_TRUE(leftovers(f.program).empty());

    // The install slot is free again: the next install runs and succeeds.
    f.serve_package(f.new_program);
    // No new check is needed: a failed download keeps the offer, while a successful install uses
    // it up.
    auto done = updater.install({}, {});
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(files_of(f.program), f.new_set);
}

TEST(UpdaterInstall, ADownloadThatOnlyDripsEndsWithAnErrorAndFreesTheInstall) {
    UpdateFixture f;
    Stall stall;
    f.offer("0.1.31", f.signer.signature(f.new_program));
    // A byte every 100 ms, never a gap the stall limit would see: once this never ended.
    f.server.stream("GET", "/packages/quorvane",
                    StreamedAnswer{200, {}, f.new_program.size(), [&](size_t offset) {
                                       // At 100 ms a byte this goes on for 10 s before it stalls,
                                       // twice the 5 s allowed below, so the stall cannot be what
                                       // ends the download in time.
                                       if (offset >= 100) {
                                           stall.wait();
                                           return std::string();
                                       }
                                       std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                       return f.new_program.substr(offset, 1);
                                   }});
    UpdaterConfig config = f.config();
    // In a window of 1 s the drip brings about 10 bytes, against the 16384 asked for.
    config.package_rate_window = std::chrono::seconds(1);
    config.package_min_window_bytes = 16 * 1024;
    Updater updater(config, {});
    ASSERT_TRUE(updater.check().ok());
    const auto started = std::chrono::steady_clock::now();
    auto dripped = updater.install({}, {});
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(dripped.ok());
    EXPECT_EQ(dripped.error(), "The update server sent less than 16 KiB in 1 second; the download "
                               "was stopped. Try the update again later.");
    // Leaves room for a slow machine around the 1 s window, yet ends before the drip does.
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(files_of(f.program), f.old_set);
    EXPECT_TRUE(leftovers(f.program).empty());

    // The install slot is free again, and a slow download above the least rate goes through:
    // 32 KiB every 250 ms, several windows long.
    f.server.stream("GET", "/packages/quorvane",
                    StreamedAnswer{200, {}, f.new_program.size(), [&](size_t offset) {
                                       std::this_thread::sleep_for(std::chrono::milliseconds(250));
                                       // 32 KiB every 250 ms is 128 KiB a second, eight times the
                                       // least rate. The archive takes about ten pieces, so some
                                       // 2.5 s, and the rule is applied to more than one window.
                                       return f.new_program.substr(offset, 32 * 1024);
                                   }});
    auto done = updater.install({}, {});
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(files_of(f.program), f.new_set);
}

} // namespace
} // namespace qv
