// zip_folder: writes one receiver package as a ZIP archive.
//   zip_folder <out.zip> <root folder name> <source folder>
// Every file and folder below the source folder goes into the archive under the root folder
// name, deflated at level 6, with an entry for every folder, the folders of a root name such as
// "packages/quorvane-laravel" included. Entries are added in sorted order with a fixed time
// stamp, so the same sources always give the same bytes. A missing or empty source folder gives
// an archive holding only the root folder (and the folders above it).

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr time_t k_fixed_mtime = 1767225600; // 2026-01-01 00:00:00 UTC

[[noreturn]] void fail(const std::string& what, zip_t* archive) {
    std::cerr << "zip_folder: " << what;
    if (archive) std::cerr << ": " << zip_strerror(archive);
    std::cerr << "\n";
    std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: zip_folder <out.zip> <root folder name> <source folder>\n";
        return 2;
    }
    const fs::path out = argv[1];
    const std::string root = argv[2];
    const fs::path source = argv[3];

    std::vector<fs::path> folders, files;
    if (fs::is_directory(source)) {
        for (const auto& e : fs::recursive_directory_iterator(source)) {
            fs::path rel = fs::relative(e.path(), source);
            if (e.is_directory()) folders.push_back(rel);
            else if (e.is_regular_file()) files.push_back(rel);
        }
    }
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());

    fs::create_directories(out.parent_path());
    fs::path partial = out;
    partial += ".part";
    int error = 0;
    zip_t* archive = zip_open(partial.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) fail("cannot create " + partial.string(), nullptr);

    auto add_folder = [&](const std::string& name) {
        zip_int64_t index = zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
        if (index < 0) fail("cannot add folder " + name, archive);
        zip_file_set_mtime(archive, index, k_fixed_mtime, 0);
    };
    // "packages/quorvane-laravel" is two folders: "packages/" first, then the root itself.
    for (size_t slash = root.find('/'); slash != std::string::npos;
         slash = root.find('/', slash + 1))
        add_folder(root.substr(0, slash + 1));
    add_folder(root + "/");
    for (const auto& f : folders) add_folder(root + "/" + f.generic_string() + "/");
    for (const auto& f : files) {
        std::string name = root + "/" + f.generic_string();
        zip_source_t* src = zip_source_file(archive, (source / f).c_str(), 0, -1);
        if (!src) fail("cannot read " + (source / f).string(), archive);
        zip_int64_t index = zip_file_add(archive, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(src);
            fail("cannot add " + name, archive);
        }
        zip_set_file_compression(archive, index, ZIP_CM_DEFLATE, 6);
        zip_file_set_mtime(archive, index, k_fixed_mtime, 0);
    }
    if (zip_close(archive) != 0) fail("cannot write " + partial.string(), archive);
    fs::rename(partial, out);
    return 0;
}
