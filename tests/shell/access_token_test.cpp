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

class AccessTokenTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("qv-token-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all);
        file = folder / k_access_token_file;
    }
    void TearDown() override { fs::remove_all(folder); }

    void write(const std::string& text,
               fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
        std::ofstream(file, std::ios::binary) << text;
        fs::permissions(file, perms);
    }
    std::string stored() const {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    unsigned mode() const {
        struct stat st {};
        EXPECT_EQ(::lstat(file.c_str(), &st), 0);
        return st.st_mode & 07777;
    }

    fs::path folder;
    fs::path file;
};

bool looks_like_token(const std::string& text) {
    static const std::regex k_token("[0-9a-f]{64}");
    return std::regex_match(text, k_token);
}

TEST_F(AccessTokenTest, AMissingTokenIsMadeOwnerOnlyAndKeptForTheNextRun) {
    auto first = load_access_token(folder);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_TRUE(looks_like_token(*first)) << *first;
    EXPECT_EQ(stored(), *first);
    EXPECT_EQ(mode(), 0600u);
    EXPECT_FALSE(fs::exists(folder / (std::string(k_access_token_file) + ".new")));

    auto second = load_access_token(folder);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, *first);

    // Another data folder has a token of its own.
    fs::path other = folder / "other";
    fs::create_directory(other);
    auto elsewhere = load_access_token(other);
    ASSERT_TRUE(elsewhere.ok());
    EXPECT_NE(*elsewhere, *first);
}

TEST_F(AccessTokenTest, AnUnusableFileIsReplacedByAFreshOwnerOnlyToken) {
    const std::string good(64, 'a');
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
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
        // Opened as a file, it would hold the start up until someone wrote to it.
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a link to a good token",
         [&] {
             fs::path target = folder / "elsewhere";
             std::ofstream(target) << good;
             fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
             fs::create_symlink(target, file);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file);
        fs::remove(folder / "elsewhere");
        c.make();
        auto token = load_access_token(folder);
        ASSERT_TRUE(token.ok()) << token.error();
        EXPECT_TRUE(looks_like_token(*token)) << *token;
        EXPECT_NE(*token, good);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_EQ(stored(), *token);
        EXPECT_EQ(mode(), 0600u);
    }
    // The link's target was replaced at the token's name, not written through.
    std::ifstream target(folder / "elsewhere");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), good);
}

TEST_F(AccessTokenTest, AGoodStoredTokenIsUsedAsItIs) {
    const std::string kept = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    write(kept);
    auto token = load_access_token(folder);
    ASSERT_TRUE(token.ok());
    EXPECT_EQ(*token, kept);
}

TEST_F(AccessTokenTest, AFolderInTheTokensPlaceIsAClearError) {
    fs::create_directory(file);
    auto token = load_access_token(folder);
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(
        token.error().rfind("Quorvane could not keep its access token in " + file.string(), 0), 0u)
        << token.error();
    EXPECT_FALSE(fs::exists(folder / (std::string(k_access_token_file) + ".new")));
}

} // namespace
} // namespace qv
