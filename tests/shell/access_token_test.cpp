/*
 * Checks the token file that one start of the program writes and a second start reads, using real
 * files in a temporary folder. Making a token replaces whatever file or link stands at its name
 * and leaves a regular file with mode 0600. Reading accepts only such a file holding exactly 64
 * lower-case hex digits, and gives nothing otherwise. The fixture holds the folder and file paths
 * that the tests and their case functions share.
 */
#include "shell/access_token.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

namespace qv {

namespace {

namespace fs = std::filesystem;

// Gives each test its own folder, named after the process and the test, so that tests running side
// by side do not meet. SetUp first clears what an aborted run with the same name may have left.
class AccessTokenTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("qv-token-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The folder is created with whatever the umask allows; this brings it to owner-only.
        fs::permissions(folder, fs::perms::owner_all);
        file = folder / k_access_token_file;
    }
    void TearDown() override { fs::remove_all(folder); }

    void write(const std::string& text,
               fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
        // The temporary stream closes at the end of this statement, so the text is on file before
        // the mode changes. Setting the mode explicitly keeps the umask out of the result.
        std::ofstream(file, std::ios::binary) << text;
        fs::permissions(file, perms);
    }
    std::string stored() const {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    unsigned mode() const {
        // lstat looks at the name itself, so a link left in place would not be mistaken for its
        // target. The mask drops the file type and keeps the permission and special bits.
        struct stat st {};
        EXPECT_EQ(::lstat(file.c_str(), &st), 0);
        return st.st_mode & 07777;
    }

    fs::path folder;
    fs::path file;
};

bool looks_like_token(const std::string& text) {
    static const std::regex k_token("[0-9a-f]{64}");
    // regex_match covers the whole text, so extra characters before or after the 64 digits fail.
    return std::regex_match(text, k_token);
}

TEST_F(AccessTokenTest, EveryRunMakesAFreshOwnerOnlyTokenThatASecondStartReads) {
    auto first = make_access_token(folder);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_TRUE(looks_like_token(*first)) << *first;
    EXPECT_EQ(stored(), *first);
    EXPECT_EQ(mode(), 0600u);
    EXPECT_EQ(read_access_token(folder), *first);

    // A second run in the same folder must not reuse the stored token; the file then holds the new
    // one.
    auto second = make_access_token(folder);
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(looks_like_token(*second));
    EXPECT_NE(*second, *first);
    EXPECT_EQ(read_access_token(folder), *second);
    // Nothing but the token file is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// What stands at the token's name is replaced by the new token, never written through: a
// link's target keeps what it held.
TEST_F(AccessTokenTest, WhateverStandsAtTheNameIsReplacedNotWrittenThrough) {
    const std::string good(64, 'a');
    const fs::path target = folder / "elsewhere";
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    // Each function puts one kind of thing at the token's name. For the FIFO, opening it for
    // writing could block; for the two links, writing would reach the other file.
    const std::vector<Case> cases = {
        {"an earlier run's token", [&] { write(good); }},
        {"a file readable by others",
         [&] {
             write(good, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
         }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a link", [&] { fs::create_symlink(target, file); }},
        {"a hard link", [&] { fs::create_hard_link(target, file); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the name for the next case. For a link this removes the link and not its target.
        fs::remove(file);
        // Written before the case is set up, because a hard link needs an existing target, and
        // rewritten each time so that one case cannot spoil the next.
        std::ofstream(target, std::ios::trunc) << "the owner's own file";
        c.make();
        auto token = make_access_token(folder);
        ASSERT_TRUE(token.ok()) << token.error();
        EXPECT_NE(*token, good);
        // symlink_status does not follow links, so a surviving link would fail here even if it led
        // to a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_EQ(stored(), *token);
        EXPECT_EQ(mode(), 0600u);
        std::ifstream kept(target);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the owner's own file");
    }
}

TEST_F(AccessTokenTest, ASecondStartReadsOnlyAGoodOwnerOnlyToken) {
    const std::string good(64, 'a');
    // Shows first that this text with the default mode is accepted. Each case below changes one
    // thing about it, so a refusal can be put down to that change.
    write(good);
    EXPECT_EQ(read_access_token(folder), good);
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    // The length cases have 63 and 65 digits. The line break is refused too, which means the
    // stored text is not trimmed before the check.
    const std::vector<Case> cases = {
        {"nothing", [] {}},
        {"empty", [&] { write(""); }},
        {"one digit short", [&] { write(good.substr(1)); }},
        {"one digit long", [&] { write(good + "a"); }},
        {"a line break after it", [&] { write(good + "\n"); }},
        {"upper-case digits", [&] { write(std::string(64, 'A')); }},
        {"not hex", [&] { write(std::string(63, 'a') + "g"); }},
        {"readable by the group",
         [&] {
             write(good, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
         }},
        {"readable by others",
         [&] {
             write(good, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
         }},
        // Opened as a file, it would hold the second start up until someone wrote to it.
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a link to a good token",
         [&] {
             fs::path target = folder / "elsewhere";
             std::ofstream(target) << good;
             // The target would pass as a token file in its own right, with good digits and
             // owner-only mode, so it is the link that causes the refusal.
             fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
             fs::create_symlink(target, file);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file);
        // The link case creates this file; removing it keeps the rows independent of their order.
        fs::remove(folder / "elsewhere");
        c.make();
        EXPECT_EQ(read_access_token(folder), std::nullopt);
    }
}

TEST_F(AccessTokenTest, AFolderInTheTokensPlaceIsAClearError) {
    // A directory cannot be replaced by a file the way the other things can, so this has to end in
    // an error.
    fs::create_directory(file);
    auto token = make_access_token(folder);
    ASSERT_FALSE(token.ok());
    // rfind with position 0 tests for a prefix: the message must start with this text and path,
    // and what follows it is left open.
    EXPECT_EQ(
        token.error().rfind("Quorvane could not keep its access token in " + file.string(), 0), 0u)
        << token.error();
    EXPECT_TRUE(fs::is_directory(file));
    // One entry means the directory alone: the failed attempt left no half-finished file beside
    // it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

} // namespace
} // namespace qv
