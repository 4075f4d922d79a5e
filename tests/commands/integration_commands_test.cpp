// integration_download through the command table, and the archives the build carries: each one
// a ZIP of its receiver folder under the package's root folder.

#include "commands/integration_commands.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <map>
#include <sstream>
#include <tuple>
#include <vector>

#include "fakes/command_calls.h"
#include "fakes/temp_folder.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

class FolderApp final : public App {
public:
    void emit(std::string_view event, const nlohmann::json&) override {
        events.emplace_back(event);
    }
    void spawn(std::function<void()> task) override { task(); }
    const Folders& folders() const override { return folders_; }
    Folders folders_;
    std::vector<std::string> events;
};

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// name → contents of every entry ("" for folders).
std::map<std::string, std::string> zip_entries(const std::string& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = src ? zip_open_from_source(src, ZIP_CHECKCONS, &error) : nullptr;
    std::map<std::string, std::string> out;
    if (!archive) {
        ADD_FAILURE() << "not a ZIP archive: " << zip_error_strerror(&error);
        if (src) zip_source_free(src);
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, i, 0, &st);
        std::string data(st.size, '\0');
        if (st.size > 0) {
            EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << st.name;
            zip_file_t* f = zip_fopen_index(archive, i, 0);
            zip_fread(f, data.data(), st.size);
            zip_fclose(f);
        }
        out[st.name] = data;
    }
    zip_close(archive);
    return out;
}

class IntegrationDownloadTest : public ::testing::Test {
protected:
    IntegrationDownloadTest() {
        register_integration_commands(table);
        app.folders_.downloads = folder.path() / "Downloads";
        fs::create_directories(app.folders_.downloads);
    }
    RowReply call(const std::string& kind) {
        return call_row(table, "integration_download", Json{{"kind", kind}}, app, states);
    }
    TempFolder folder;
    FolderApp app;
    CommandTable table;
    StateRegistry states;
};

TEST_F(IntegrationDownloadTest, EachKindWritesItsArchiveByteForByteDirectlyIntoDownloads) {
    const std::pair<const char*, const char*> kinds[] = {
        {"wordpress", "quorvane-wordpress-plugin-2.5.0.zip"},
        {"laravel", "quorvane-laravel-package-1.4.0.zip"},
        {"shopify", "quorvane-shopify-bundle-1.0.0.zip"},
    };
    for (const auto& [kind, name] : kinds) {
        RowReply reply = call(kind);
        ASSERT_TRUE(reply.ok) << kind << ": " << reply.text;
        fs::path expected = app.folders_.downloads / name;
        EXPECT_EQ(reply.text, Json(expected.string()).dump());
        EXPECT_EQ(read_file(expected), receiver_package_bytes(*find_receiver_package(kind)));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(app.folders_.downloads), {}), 3);
    EXPECT_TRUE(app.events.empty()); // no data-changed: nothing stored changed
}

TEST_F(IntegrationDownloadTest, OtherKindsAreUnknownAndWriteNothing) {
    for (const char* kind : {"WordPress", " wordpress", "custom", "", "shopify "}) {
        RowReply reply = call(kind);
        EXPECT_FALSE(reply.ok) << kind;
        EXPECT_EQ(reply.text, "Unknown integration") << kind;
    }
    EXPECT_TRUE(fs::is_empty(app.folders_.downloads));
}

TEST_F(IntegrationDownloadTest, ASecondCallReplacesTheFileAndALongerOldFileIsTruncated) {
    fs::path target = app.folders_.downloads / "quorvane-shopify-bundle-1.0.0.zip";
    const std::string bytes = receiver_package_bytes(*find_receiver_package("shopify"));
    std::ofstream(target, std::ios::binary) << std::string(bytes.size() + 5000, 'x');
    RowReply first = call("shopify");
    RowReply second = call("shopify");
    ASSERT_TRUE(second.ok) << second.text;
    EXPECT_EQ(first.text, second.text);
    EXPECT_EQ(fs::file_size(target), bytes.size());
    EXPECT_EQ(read_file(target), bytes);
}

TEST_F(IntegrationDownloadTest, ALinkPlantedAtTheFileNameIsReplacedNeverWrittenThrough) {
    // A link at the archive's name, and one at the name of its part file, each lead to a file
    // the download must not touch.
    const fs::path victims = folder.path() / "elsewhere";
    fs::create_directories(victims);
    const std::string kept = "the owner's own file";
    struct Case {
        const char* kind;
        std::string linked; // the name the link stands at
    };
    const Case cases[] = {
        {"wordpress", "quorvane-wordpress-plugin-2.5.0.zip"},
        {"laravel", "quorvane-laravel-package-1.4.0.zip.part"},
    };
    for (const Case& c : cases) {
        const fs::path victim = victims / (std::string(c.kind) + ".txt");
        std::ofstream(victim, std::ios::binary) << kept;
        fs::create_symlink(victim, app.folders_.downloads / c.linked);
        RowReply reply = call(c.kind);
        ASSERT_TRUE(reply.ok) << c.kind << ": " << reply.text;
        const fs::path target = fs::path(Json::parse(reply.text).get<std::string>());
        EXPECT_EQ(read_file(victim), kept) << c.kind;
        EXPECT_FALSE(fs::is_symlink(target)) << c.kind;
        EXPECT_EQ(read_file(target), receiver_package_bytes(*find_receiver_package(c.kind)));
    }
    // The two archives and the planted link at the part name, untouched: no part file is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(app.folders_.downloads), {}), 3);
    EXPECT_TRUE(fs::is_symlink(app.folders_.downloads / cases[1].linked));
}

// A hard link is no symbolic link: planted at the part file's former fixed name, it would have
// been opened, truncated and filled. The part file's name is the download's own now.
TEST_F(IntegrationDownloadTest, AHardLinkAtTheOldPartNameIsNeverWrittenThrough) {
    const fs::path victim = folder.path() / "the owner's notes.txt";
    const std::string kept = "the owner's own file";
    std::ofstream(victim, std::ios::binary) << kept;
    const fs::path planted = app.folders_.downloads / "quorvane-wordpress-plugin-2.5.0.zip.part";
    fs::create_hard_link(victim, planted);
    RowReply reply = call("wordpress");
    ASSERT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(read_file(victim), kept);
    EXPECT_EQ(fs::hard_link_count(victim), 2u);
    EXPECT_EQ(read_file(app.folders_.downloads / "quorvane-wordpress-plugin-2.5.0.zip"),
              receiver_package_bytes(*find_receiver_package("wordpress")));
}

TEST_F(IntegrationDownloadTest, WriteFailuresAnswerTheSystemMessage) {
    // Root ignores file permissions, so the unwritable targets are a folder in the file's place
    // and a Downloads folder that does not exist.
    fs::create_directory(app.folders_.downloads / "quorvane-laravel-package-1.4.0.zip");
    RowReply blocked = call("laravel");
    EXPECT_FALSE(blocked.ok);
    EXPECT_EQ(blocked.text, "Is a directory");

    app.folders_.downloads.clear();
    RowReply unknown = call("wordpress");
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.text, "unknown path");
}

// A Downloads folder that is missing is made, as the export makes the Desktop; one that is a
// file (or lies below a file) is named to the owner.
TEST_F(IntegrationDownloadTest, AMissingDownloadsFolderIsMadeAndAFileInItsPlaceIsNamed) {
    app.folders_.downloads = folder.path() / "home" / "Downloads";
    RowReply made = call("wordpress");
    ASSERT_TRUE(made.ok) << made.text;
    EXPECT_EQ(read_file(app.folders_.downloads / "quorvane-wordpress-plugin-2.5.0.zip"),
              receiver_package_bytes(*find_receiver_package("wordpress")));

    const fs::path file = folder.path() / "a file";
    std::ofstream(file) << "not a folder";
    struct Case {
        fs::path downloads;
        std::string error;
    };
    const Case cases[] = {
        {file, "The Downloads folder " + file.string() +
                   " is a file, not a folder. Move the file away, then try again."},
        {file / "Downloads", "The Downloads folder " + (file / "Downloads").string() +
                                 " cannot be created: " + file.string() +
                                 " is a file, not a folder. Move the file away, then try again."},
    };
    for (const Case& c : cases) {
        app.folders_.downloads = c.downloads;
        RowReply refused = call("laravel");
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.text, c.error);
    }
    EXPECT_EQ(read_file(file), "not a folder");
}

// Every archive holds its root folder, an entry for every folder (those above a root such as
// "packages/quorvane-laravel" too), and exactly the files of its receiver folder with their
// contents.
TEST(ReceiverArchives, MirrorTheirReceiverFolders) {
    const fs::path receivers = fs::path(QV_SOURCE_DIR) / "receivers";
    const fs::path wordpress = fs::exists(receivers / "wordpress" / "quorvane")
                                   ? receivers / "wordpress" / "quorvane"
                                   : receivers / "wordpress";
    // kind, root folder, its source, the folders that hold the root
    const std::tuple<const char*, const char*, fs::path, std::vector<const char*>> packages[] = {
        {"wordpress", "plugin-quorvane", wordpress, {}},
        {"laravel", "packages/quorvane-laravel", receivers / "laravel", {"packages/"}},
        {"shopify", "plugin-shopify-quorvane", receivers / "shopify", {}},
    };
    for (const auto& [kind, root, source, above] : packages) {
        auto entries = zip_entries(receiver_package_bytes(*find_receiver_package(kind)));
        std::map<std::string, std::string> expected{{std::string(root) + "/", ""}};
        for (const char* folder : above) expected[folder] = "";
        if (fs::is_directory(source)) {
            for (const auto& e : fs::recursive_directory_iterator(source)) {
                std::string name =
                    std::string(root) + "/" + fs::relative(e.path(), source).generic_string();
                if (e.is_directory())
                    expected[name + "/"] = "";
                else
                    expected[name] = read_file(e.path());
            }
        }
        EXPECT_EQ(entries, expected) << kind;
    }
}

} // namespace
} // namespace qv::testing
