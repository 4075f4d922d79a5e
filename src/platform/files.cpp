#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace qv {

namespace {

std::string system_message(int error) {
    return std::system_category().message(error);
}

int open_part(const std::filesystem::path& part, unsigned mode) {
    constexpr int k_flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(part.c_str(), k_flags, static_cast<mode_t>(mode));
    if (fd >= 0 || errno != ELOOP) return fd;
    // A link at the part file's name would lead the write into another file: it goes, and the
    // part file is made in its place.
    struct stat st {};
    if (::lstat(part.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || ::unlink(part.c_str()) != 0) {
        errno = ELOOP;
        return -1;
    }
    return ::open(part.c_str(), k_flags | O_EXCL, static_cast<mode_t>(mode));
}

} // namespace

Result<void> write_file_replacing(const std::filesystem::path& target, std::string_view bytes,
                                  unsigned mode) {
    std::filesystem::path part = target;
    part += ".part";
    int fd = open_part(part, mode);
    if (fd < 0) return Error(system_message(errno));
    int failure = 0;
    size_t done = 0;
    while (done < bytes.size() && failure == 0) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            failure = errno;
        else
            done += static_cast<size_t>(n);
    }
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && std::rename(part.c_str(), target.c_str()) != 0) failure = errno;
    if (failure == 0) return Ok();
    ::unlink(part.c_str());
    return Error(system_message(failure));
}

} // namespace qv
