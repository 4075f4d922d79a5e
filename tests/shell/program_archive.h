#pragma once
// The update archive of a program set, made in the test: a zip of named files, stored or
// deflated, as the release build makes it; and the files of a folder, to compare sets.

#include <zip.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qv::testing {

using ProgramFiles = std::map<std::string, std::string>;

// The files of a folder, name → bytes: a program's set as it lies on the disk.
inline ProgramFiles files_of(const std::filesystem::path& folder) {
    ProgramFiles files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        files[entry.path().filename().string()] = text.str();
    }
    return files;
}

// What lies beside a program's folder other than the folder itself: what an update left there.
inline std::vector<std::string> beside(const std::filesystem::path& program_folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(program_folder.parent_path()))
        if (entry.path() != program_folder) names.push_back(entry.path().filename().string());
    return names;
}

// The zip of `files` (name → bytes); `deflate` compresses them.
inline std::string program_archive(const std::map<std::string, std::string>& files,
                                   bool deflate = false) {
    char path[] = "/tmp/qv-archive-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0) return {};
    ::close(fd);
    int error = 0;
    zip_t* zip = zip_open(path, ZIP_TRUNCATE, &error);
    if (!zip) return {};
    for (const auto& [name, bytes] : files) {
        zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
        zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE);
        zip_set_file_compression(zip, zip_uint64_t(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                 0);
    }
    zip_close(zip);
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove(path);
    return text.str();
}

} // namespace qv::testing
