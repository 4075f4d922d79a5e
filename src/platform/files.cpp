/*
 * Writes files so that readers find either the old content or the complete new one, and reports
 * failures as errno values until the outer functions turn them into text. The path runs through
 * PartFile: create opens a locked, randomly named file beside the target, write_fully fills its
 * descriptor, and commit or commit_new flushes it before giving it the target's name. An object
 * dropped before that deletes its file. What a killed process leaves behind is found again by
 * prefix and suffix, with the lock telling abandoned files from those in use.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "platform/crypto.h"

namespace qv {

namespace {

constexpr std::string_view k_part_suffix = ".part";

std::string system_message(int error) {
    return std::system_category().message(error);
}

} // namespace

int sync_folder(const std::filesystem::path& folder) {
    // A bare target such as "a.txt" has an empty parent path, which open would reject, so "."
    // stands in for it.
    const int dir =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    // errno is saved before close, which may overwrite it.
    const int failed = ::fsync(dir) != 0 ? errno : 0;
    ::close(dir);
    return failed;
}

int write_fully(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // A short write moves the offset on: if 4 of 10 bytes are taken, the next call asks for 6
        // from offset 4.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

PartFile::~PartFile() {
    discard();
}

// The source is left without descriptor or path, so its destructor neither closes nor deletes the
// file that now belongs to this object.
PartFile::PartFile(PartFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), target_(std::move(other.target_)) {
    other.fd_ = -1;
    other.path_.clear();
}

// Resetting both fields makes repeated calls harmless, and after flush_and_close only the unlink
// remains to be done.
void PartFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

int PartFile::create(const std::filesystem::path& target, std::string_view prefix, unsigned mode) {
    discard();
    target_ = target;
    // Only a name collision draws another name; any other error ends the attempts at once, and
    // eight collisions return EEXIST.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::filesystem::path path = target.parent_path() / (std::string(prefix) + random_hex(6) +
                                                             std::string(k_part_suffix));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              static_cast<mode_t>(mode));
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return errno;
        }
        // Held until the file is closed: a later run's clean-up leaves a file in use alone.
        (void)::flock(fd, LOCK_EX | LOCK_NB);
        fd_ = fd;
        path_ = std::move(path);
        return 0;
    }
    return EEXIST;
}

int PartFile::flush_and_close() {
    if (fd_ < 0) return EBADF;
    int failed = ::fsync(fd_) != 0 ? errno : 0;
    // The first error wins, so a failing close doesn't hide the fsync error before it.
    if (::close(fd_) != 0 && failed == 0) failed = errno;
    fd_ = -1;
    return failed;
}

int PartFile::commit() {
    if (fd_ < 0) return EBADF;
    int failed = flush_and_close();
    if (failed == 0 && ::rename(path_.c_str(), target_.c_str()) != 0) failed = errno;
    if (failed != 0) {
        discard();
        return failed;
    }
    // The part name is gone after the rename, so the destructor must have nothing left to unlink.
    path_.clear();
    (void)sync_folder(target_.parent_path());
    return 0;
}

int PartFile::commit_new() {
    if (fd_ < 0) return EBADF;
    int failed = flush_and_close();
    if (failed == 0 && ::link(path_.c_str(), target_.c_str()) != 0) failed = errno;
    // On success the target is a second name for the same file, so removing the part name leaves
    // the content in place.
    discard();
    if (failed == 0) (void)sync_folder(target_.parent_path());
    return failed;
}

void remove_left_part_files(const std::filesystem::path& folder, std::string_view prefix) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    DIR* listing = ::fdopendir(dir);
    if (!listing) {
        ::close(dir);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(prefix) || !name.ends_with(k_part_suffix)) continue;
        // O_NONBLOCK keeps the open from waiting for a writer when the name belongs to a FIFO.
        const int fd = ::openat(dir, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue; // a link (ELOOP), or gone meanwhile
        struct stat info {};
        // The lock is tried last, and getting it shows that no living PartFile holds the file.
        const bool ours = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                          info.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (ours) ::unlinkat(dir, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(listing);
}

Result<void> write_file_replacing(const std::filesystem::path& target, std::string_view bytes,
                                  unsigned mode) {
    PartFile part;
    int failure = part.create(target, "." + target.filename().string() + "-", mode);
    // Each step runs only if the one before succeeded; after a failed write, the destructor of
    // part removes the file.
    if (failure == 0) failure = write_fully(part.fd(), bytes);
    if (failure == 0) failure = part.commit();
    if (failure == 0) return Ok();
    return Error(system_message(failure));
}

Result<void> make_owner_folder(const std::filesystem::path& folder, std::string_view name) {
    const std::string named = "The " + std::string(name) + " folder " + folder.string();
    std::error_code failed;
    // A file at the folder's name (or at a folder's above it) cannot become the folder; the
    // owner moves it.
    for (std::filesystem::path at = folder; !at.empty() && at != at.parent_path();
         at = at.parent_path()) {
        const auto status = std::filesystem::status(at, failed);
        // For /a/b/c where /a/b is a file, the walk passes the missing c and stops at /a/b, which
        // the second message names.
        if (status.type() == std::filesystem::file_type::not_found) continue;
        if (failed || std::filesystem::is_directory(status)) break;
        if (at == folder)
            return Error(named + " is a file, not a folder. Move the file away, then try again.");
        return Error(named + " cannot be created: " + at.string() +
                     " is a file, not a folder. Move the file away, then try again.");
    }
    // Probing missing folders can leave an error here that says nothing about the creation.
    failed.clear();
    std::filesystem::create_directories(folder, failed);
    if (failed) return Error(named + " cannot be created: " + failed.message());
    return Ok();
}

} // namespace qv
