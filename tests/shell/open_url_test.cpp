/*
 * Tests what may be opened in the browser and how the data folder is found, created and locked.
 * The opening tests replace the launcher with a function that records its argument, so they can
 * check both the answer and that a refused address was never handed over. The folder tests work on
 * real folders under the system's temporary path and on environment variables of the process. They
 * put the process id into folder names, so test processes running at the same time do not collide.
 */
#include "shell/open_url.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/folders.h"
#include "store/store_fixture.h"

namespace qv {
namespace {

// The host must match as a whole, in any letter case, so a longer name that merely begins with it
// is refused. On quorvane.app any path opens, while the other hosts open only at certain pages:
// pixabay.com/api/docs/ passes and the same path without its last slash does not. User names,
// ports, backslashes, spaces and line breaks are refused even when the allowed host appears.
TEST(OpenUrl, OpensOnlyAllowedHttpsPagesAndHandsThemOverUnchanged) {
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {
        {"https://quorvane.app", true},
        {"https://quorvane.app/", true},
        {"https://quorvane.app/docs/start?x=1#top", true},
        {"https://QUORVANE.app/help", true},
        {"https://console.anthropic.com/settings/keys", true},
        {"https://platform.openai.com/api-keys", true},
        {"https://pixabay.com/api/docs/", true},
        {"https://serper.dev/api-key", true},
        {"https://quorvane.app/search?q=a&b=c|d^e", true},
        {"http://quorvane.app/", false},
        {"https://quorvane.app.evil.test/", false},
        {"https://evil.test/quorvane.app", false},
        {"https://evil.test/?next=https://quorvane.app", false},
        {"https://console.anthropic.com/settings", false},
        {"https://platform.openai.com/docs", false},
        {"https://pixabay.com/api/docs", false},
        {"https://serper.dev/", false},
        {"", false},
        {"quorvane.app", false},
        {"https://user:pw@quorvane.app/", false},
        {"https://evil.test\\@quorvane.app/", false},
        {"https://quorvane.app/ x", false},
        {"https://quorvane.app/\nx", false},
        {" https://quorvane.app/", false},
        {"https://quorvane.app:8443/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> launched;
        auto result = open_url(c.url, [&](const std::string& url) {
            launched.push_back(url);
            return Ok();
        });
        EXPECT_EQ(result.ok(), c.opens) << c.url;
        if (c.opens) {
            ASSERT_EQ(launched.size(), 1u) << c.url;
            // Compared character by character: the capitals in QUORVANE.app and the | and ^ in the
            // query must arrive as they were given, neither lowered nor escaped.
            EXPECT_EQ(launched[0], c.url);
        } else {
            EXPECT_TRUE(launched.empty()) << c.url;
            EXPECT_EQ(result.error(), "Only quorvane.app links can be opened");
        }
    }
}

// The address is an allowed one, so the error can only come from the launcher, and its text must
// reach the caller unaltered.
TEST(OpenUrl, LauncherFailureIsTheAnswer) {
    auto result = open_url("https://quorvane.app/",
                           [](const std::string&) { return Result<void>(Error("no handler")); });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "no handler");
}

// The page names an article; only the address its receiver gave the post opens, and only a
// plain http(s) one.
class OpenPostAddress : public testing::StoreTest {
protected:
    // The launcher keeps a pointer to the fixture and fills launched. The command finds the
    // database through states, so the fixture's own db has to be registered there.
    OpenPostAddress() {
        register_open_url(table, [this](const std::string& url) {
            launched.push_back(url);
            return Ok();
        });
        states.manage<Db>(db);
    }
    Result<Answer> open(const Json& args) {
        CommandCall call("open_post_address", args, app, states);
        return run_command(*table.find("open_post_address"), call);
    }
    CommandTable table;
    StateRegistry states;
    std::vector<std::string> launched;
};

// Each case stores an address on a new published article and then opens it by the article's id.
// Unlike the page links above, plain http, a port and a loopback host are accepted here.
TEST_F(OpenPostAddress, OpensTheArticlesOwnPostAddressOnly) {
    const SiteId site = add_site();
    struct Case {
        const char* stored;
        bool opens;
    };
    const Case cases[] = {
        {"https://blog.test/grinders/", true},
        {"http://127.0.0.1:8080/?p=12", true},
        {"", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"https://user:pw@blog.test/", false},
        {"https://blog.test/a b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        launched.clear();
        const ArticleId article = add_article(site, "published");
        // Written straight into the table, so the refusals prove that the command checks the
        // address when it opens it, whatever was stored earlier.
        sql("UPDATE articles SET wordpress_url=?1 WHERE id=?2", {c.stored, article});
        auto opened = open(Json{{"id", article.value}});
        EXPECT_EQ(opened.ok(), c.opens);
        if (c.opens) {
            EXPECT_EQ(launched, std::vector<std::string>{c.stored});
        } else {
            EXPECT_TRUE(launched.empty());
            EXPECT_EQ(opened.error(), k_no_post_address);
        }
    }
    EXPECT_FALSE(open(Json{{"id", 999999}}).ok());
    EXPECT_FALSE(open(Json{{"url", "https://blog.test/"}}).ok()) << "an address is not an article";
    // Holds because the last case above is a refused one and leaves launched empty. A case that
    // opens, added at the end of the list, would break this check.
    EXPECT_TRUE(launched.empty());
}

TEST(Folders, DataFolderOverrideIsCreatedOwnerOnly) {
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("qv-folders-" + std::to_string(getpid()));
    // Clears what an earlier run with the same process id may have left, since the test needs the
    // folder to be absent.
    fs::remove_all(root);
    auto folders = resolve_folders(root / "a" / "b");
    ASSERT_TRUE(folders.ok());
    EXPECT_EQ(folders->data, root / "a" / "b");
    // The fallback in value_or is deliberately a different state, so an error shows up as a
    // mismatch. The answer Created also shows that resolve_folders only names the folder and does
    // not make it.
    EXPECT_EQ(create_private_folder(folders->data).value_or(FolderState::Existing),
              FolderState::Created);
    struct stat st {};
    ASSERT_EQ(stat(folders->data.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode; 0700 leaves access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(create_private_folder(folders->data).value_or(FolderState::Created),
              FolderState::Existing)
        << "an existing folder is no error";

    // A folder the owner made and shared keeps its permissions; the start only warns.
    fs::path shared = root / "shared";
    fs::create_directories(shared);
    // Set explicitly, because the mode create_directories gives depends on the umask: with 077 the
    // folder would already be private and the case would not arise.
    chmod(shared.c_str(), 0755);
    EXPECT_EQ(create_private_folder(shared).value_or(FolderState::Created),
              FolderState::ExistingOpenToOthers);
    ASSERT_EQ(stat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    fs::path file = root / "file";
    { std::ofstream(file) << "x"; }
    auto blocked = create_private_folder(file);
    EXPECT_FALSE(blocked.ok());
    fs::remove_all(root);
}

// Both attempts come from one process, so the lock must belong to its holder object. A lock owned
// by the process, such as a POSIX record lock, would let the second attempt through.
TEST(Folders, TheDataFolderLockIsHeldByOneHolderAtATime) {
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("qv-lock-" + std::to_string(getpid()));
    fs::create_directories(root);
    {
        auto first = lock_data_folder(root);
        ASSERT_TRUE(first.ok()) << first.error();
        auto second = lock_data_folder(root);
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error(), "Quorvane is already running with this data folder.");
    }
    EXPECT_TRUE(lock_data_folder(root).ok()) << "the lock goes with its holder";
    {
        // A failed start lets the lock go before it says why, while it still lives.
        auto failing = lock_data_folder(root);
        ASSERT_TRUE(failing.ok());
        failing->release();
        EXPECT_TRUE(lock_data_folder(root).ok()) << "a released lock is free";
    }
    fs::remove_all(root);
}

TEST(Folders, TheFallbackPortIsKeptForTheNextStartAndNeverWrittenThroughALink) {
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("qv-fallback-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    EXPECT_EQ(recorded_fallback_port(root), std::nullopt) << "none before the first";
    record_fallback_port(root, 40123);
    EXPECT_EQ(recorded_fallback_port(root), 40123);
    record_fallback_port(root, 40124);
    EXPECT_EQ(recorded_fallback_port(root), 40124);

    const fs::path file = root / k_fallback_port_file;
    // None of these is a usable port: no text, no number, above the limit of 65535, zero and
    // negative. Each must read as if nothing had been recorded.
    for (const char* text : {"", "port\n", "70000\n", "0\n", "-5\n"}) {
        { std::ofstream(file, std::ios::trunc) << text; }
        EXPECT_EQ(recorded_fallback_port(root), std::nullopt) << text;
    }

    // A link planted at the name is neither read through nor written through: it is replaced.
    const fs::path elsewhere = root / "elsewhere";
    { std::ofstream(elsewhere) << "41000\n"; }
    // The loop left a regular file at this name, and create_symlink fails when the name is taken.
    fs::remove(file);
    fs::create_symlink(elsewhere, file);
    // The link's target holds a valid port, so an empty answer shows that the link itself was
    // refused and not its content.
    EXPECT_EQ(recorded_fallback_port(root), std::nullopt);
    record_fallback_port(root, 40125);
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(recorded_fallback_port(root), 40125);
    std::ifstream kept(elsewhere);
    std::string kept_text((std::istreambuf_iterator<char>(kept)), {});
    // The target keeps its old text, which proves that the new port went into a fresh file and not
    // through the link.
    EXPECT_EQ(kept_text, "41000\n");
    fs::remove_all(root);
}

// Tries the three sources one after another, removing each variable before the next step. The
// program's own variable is used as the folder itself, while the XDG and home paths get the
// application's folder name appended.
TEST(Folders, EnvironmentChoosesTheDataFolder) {
    setenv("QUORVANE_DATA_DIR", "/tmp/qv-env-data", 1);
    EXPECT_EQ(resolve_folders(std::nullopt)->data, "/tmp/qv-env-data");
    unsetenv("QUORVANE_DATA_DIR");
    setenv("XDG_DATA_HOME", "/tmp/qv-xdg", 1);
    EXPECT_EQ(resolve_folders(std::nullopt)->data, "/tmp/qv-xdg/app.quorvane.desktop");
    unsetenv("XDG_DATA_HOME");
    // Copied into a string, because the setenv below may invalidate the pointer from getenv.
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", "/tmp/qv-home", 1);
    auto f = resolve_folders(std::nullopt);
    // HOME is restored before the checks, so a failing one cannot leave later tests with the false
    // home.
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(f->data, "/tmp/qv-home/.local/share/app.quorvane.desktop");
    EXPECT_FALSE(f->downloads.empty());
}

} // namespace
} // namespace qv
