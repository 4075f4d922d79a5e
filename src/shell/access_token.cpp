#include "shell/access_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "platform/crypto.h"
#include "platform/files.h"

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

} // namespace

Result<std::string> make_access_token(const fs::path& data_folder) {
    const fs::path path = data_folder / k_access_token_file;
    std::string token = random_hex(k_token_bytes);
    // Written whole under a name of its own and renamed over the old one, so a second start
    // never reads half a token.
    if (auto written = write_file_replacing(path, token, 0600); !written.ok())
        return Error("Quorvane could not keep its access token in " + path.string() + " (" +
                     written.error() + ").");
    return token;
}

// O_NOFOLLOW: a link put in its place is not read through; O_NONBLOCK: a FIFO put in its place
// does not hold the second start up.
std::optional<std::string> read_access_token(const fs::path& data_folder) {
    const fs::path path = data_folder / k_access_token_file;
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

} // namespace qv
