#pragma once
// A small file system of its own for one test (a tmpfs mounted in a temporary folder), which the
// test fills to its last byte and frees again: the disk-full case as the program meets it. The
// mount needs root; where the machine refuses it, `mounted()` is false and the test skips.

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "fakes/temp_folder.h"

namespace qv::testing {

class SmallDisk {
public:
    explicit SmallDisk(unsigned megabytes = 16) : path_(folder_.path() / "disk") {
        std::filesystem::create_directory(path_);
        const std::string options = "size=" + std::to_string(megabytes) + "m,mode=0700";
        mounted_ =
            ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return path_; }

    // Writes a filler file until not one more byte fits.
    void fill() {
        int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return;
        const std::string block(64 * 1024, 'x');
        for (size_t size = block.size(); size > 0; size /= 2)
            while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
            }
        ::close(fd);
    }
    // Removes the filler: the space is back.
    void free_space() {
        std::error_code ignored;
        std::filesystem::remove(filler(), ignored);
    }

private:
    std::filesystem::path filler() const { return path_ / "filler"; }

    TempFolder folder_;
    std::filesystem::path path_;
    bool mounted_ = false;
};

} // namespace qv::testing
