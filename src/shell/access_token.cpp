#include "shell/access_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/crypto.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

constexpr size_t k_token_bytes = 32;
constexpr size_t k_token_length = 2 * k_token_bytes;

bool is_token(std::string_view text) {
    if (text.size() != k_token_length) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The stored token, or none when there is no usable one. O_NOFOLLOW: a link put in its place is
// not read through; O_NONBLOCK: a FIFO put in its place does not hold the start up (it is
// replaced like anything else that is no regular file).
std::optional<std::string> read_token(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> token;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 0077) == 0) {
        char text[k_token_length + 1];
        ssize_t n = ::read(fd, text, sizeof text);
        if (n > 0 && is_token(std::string_view(text, static_cast<size_t>(n))))
            token = std::string(text, static_cast<size_t>(n));
    }
    ::close(fd);
    return token;
}

Result<void> write_token(const fs::path& path, const std::string& token) {
    auto fail = [&](const char* what) {
        return Error("Quorvane could not keep its access token in " + path.string() + " (" + what +
                     ": " + std::strerror(errno) + ").");
    };
    // Written beside it and renamed over it, so a reader never sees half a token and whatever
    // stood at the name (a link, a folder-readable file) is replaced, not written through.
    fs::path fresh = path;
    fresh += ".new";
    ::unlink(fresh.c_str());
    int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail("create");
    bool written = ::fchmod(fd, 0600) == 0 &&
                   ::write(fd, token.data(), token.size()) == static_cast<ssize_t>(token.size()) &&
                   ::fsync(fd) == 0;
    int saved = errno;
    ::close(fd);
    errno = saved;
    if (!written) {
        ::unlink(fresh.c_str());
        errno = saved;
        return fail("write");
    }
    if (::rename(fresh.c_str(), path.c_str()) != 0) {
        saved = errno;
        ::unlink(fresh.c_str());
        errno = saved;
        return fail("rename");
    }
    return Ok();
}

} // namespace

Result<std::string> load_access_token(const fs::path& data_folder) {
    fs::path path = data_folder / k_access_token_file;
    if (auto kept = read_token(path)) return *kept;
    std::string token = random_hex(k_token_bytes);
    QV_TRY(write_token(path, token));
    return token;
}

std::optional<std::string> read_access_token(const fs::path& data_folder) {
    return read_token(data_folder / k_access_token_file);
}

} // namespace qv
