/*
 * Finds the folders the program works in, makes a new data folder private and keeps a second
 * process from locking it. The data folder must exist before lock_data_folder, which opens its
 * file inside it. That file also carries a message: the holder writes its port there, and a
 * process refused the lock can read it. A second file keeps the fallback port between runs.
 */
#include "shell/folders.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

extern char** environ;

namespace qv {

namespace fs = std::filesystem;

namespace {

// A variable set to an empty string counts as unset, so the callers go on to their next choice.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

// The folder `xdg-user-dir NAME` prints; none when the tool is missing or says nothing useful.
std::optional<fs::path> xdg_user_dir(const char* name) {
    int pipe_fds[2];
    // Close-on-exec keeps both ends out of other programs started meanwhile; the copy that adddup2
    // makes as the child's standard output stays open.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const char* argv[] = {"xdg-user-dir", name, nullptr};
    pid_t pid;
    int rc = posix_spawnp(&pid, "xdg-user-dir", &actions, nullptr, const_cast<char* const*>(argv),
                          environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go before the read loop, or read would never see the end of the
    // output.
    close(pipe_fds[1]);
    std::string out;
    if (rc == 0) {
        char buf[512];
        ssize_t n;
        while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        int status;
        // Waits only after the output is read to its end, so the child cannot block on a full
        // pipe. The wait also reaps it; its exit status is not looked at.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    close(pipe_fds[0]);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // A relative path is refused, as it would depend on the current directory.
    if (out.empty() || out[0] != '/') return std::nullopt;
    return fs::path(out);
}

} // namespace

Result<Folders> resolve_folders(const std::optional<fs::path>& data_override) {
    QV_ASSIGN_OR_RETURN(Folders f, resolve_data_folder(data_override));
    add_user_folders(f);
    return f;
}

Result<Folders> resolve_data_folder(const std::optional<fs::path>& data_override) {
    auto home = env("HOME");
    Folders f;
    // The first two choices name the data folder itself; the last two name a parent, to which the
    // identifier is added. HOME is needed only when the other three are absent.
    if (data_override) {
        f.data = *data_override;
    } else if (auto d = env("QUORVANE_DATA_DIR")) {
        f.data = *d;
    } else if (auto x = env("XDG_DATA_HOME")) {
        f.data = fs::path(*x) / k_app_identifier;
    } else if (home) {
        f.data = fs::path(*home) / ".local" / "share" / k_app_identifier;
    } else {
        return Error("The application-data folder cannot be found: HOME is not set.");
    }
    return f;
}

void add_user_folders(Folders& folders) {
    auto home = env("HOME");
    // Without HOME the fallbacks become /Downloads and /Desktop, so this step has no failure to
    // report.
    fs::path home_dir = home ? fs::path(*home) : fs::path("/");
    folders.downloads = xdg_user_dir("DOWNLOAD").value_or(home_dir / "Downloads");
    folders.desktop = xdg_user_dir("DESKTOP").value_or(home_dir / "Desktop");
}

Result<FolderState> create_private_folder(const fs::path& folder) {
    std::error_code ec;
    // Noted before create_directories, after which a new folder and an old one look the same.
    bool existed = fs::is_directory(folder, ec);
    fs::create_directories(folder, ec);
    if (ec) return Error("The folder " + folder.string() + " cannot be created: " + ec.message());
    if (!fs::is_directory(folder))
        return Error("The folder " + folder.string() + " cannot be created: a file is in the way");
    if (existed) {
        // The owner may share a folder of their own on purpose: say so, change nothing.
        struct stat st {};
        // The mask keeps the group's and others' bits: 0750 leaves 0050, so the folder is open to
        // others, while 0700 leaves 0.
        if (stat(folder.c_str(), &st) == 0 && (st.st_mode & 0077) != 0)
            return FolderState::ExistingOpenToOthers;
        return FolderState::Existing;
    }
    // Sets the mode whatever the umask was. Only the last folder is changed; parents made on the
    // way keep their default mode.
    if (chmod(folder.c_str(), 0700) != 0)
        return Error("The folder " + folder.string() +
                     " cannot be made private: " + std::strerror(errno));
    return FolderState::Created;
}

Result<InstanceLock> lock_data_folder(const fs::path& folder) {
    fs::path path = folder / k_instance_lock_file;
    // Neither a link nor a FIFO put in its place is opened through or waited on.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ELOOP)
        return Error("The lock file " + path.string() +
                     " is a link. Remove it and start Quorvane again.");
    if (fd < 0)
        return Error("The lock file " + path.string() +
                     " cannot be opened: " + std::strerror(errno));
    struct stat st {};
    // Checks the opened descriptor rather than the path, so the answer is about the very file that
    // gets locked.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return Error("The lock file " + path.string() +
                     " is not a regular file of this user. Remove it and start Quorvane again.");
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close may change errno.
        int saved = errno;
        ::close(fd);
        if (saved == EWOULDBLOCK) return Error(k_already_running);
        return Error("The lock file " + path.string() +
                     " cannot be locked: " + std::strerror(saved));
    }
    // The port of an earlier run is no longer true; this run records its own once it has one.
    (void)!::ftruncate(fd, 0);
    // From here the InstanceLock owns the descriptor. It was opened close-on-exec, so a program
    // started later cannot inherit it and keep the lock alive after release.
    return InstanceLock(fd);
}

InstanceLock::~InstanceLock() {
    release();
}

void InstanceLock::release() {
    if (fd_ >= 0) ::close(fd_); // closing the descriptor releases the lock
    // Makes a second release, or the destructor after a release, do nothing.
    fd_ = -1;
}

void InstanceLock::record_port(int port) const {
    std::string text = std::to_string(port) + "\n";
    // Does nothing once the lock is released, since the file may then belong to another process.
    if (fd_ < 0 || ::ftruncate(fd_, 0) != 0) return;
    (void)!::pwrite(fd_, text.data(), text.size(), 0);
}

namespace {

// The port written at the start of `file` ("17430\n"); a link or a FIFO there is not read.
std::optional<int> port_in_file(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[16] = {};
    ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    int port = 0;
    // Stops at the newline or after 15 bytes: "17430" builds 1, 17, 174, 1743, 17430. An empty
    // file or a failed read leaves 0, which counts as no port.
    for (ssize_t i = 0; i < n && text[i] != '\n'; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        port = port * 10 + (text[i] - '0');
        // Checked at each digit, so the number cannot overflow however many digits follow.
        if (port > 65535) return std::nullopt;
    }
    if (port <= 0) return std::nullopt;
    return port;
}

} // namespace

// Does not test the lock. The file keeps its port after the holder ends, until the next
// lock_data_folder empties it, so the number means a running program only while the lock is held.
std::optional<int> running_port(const fs::path& folder) {
    return port_in_file(folder / k_instance_lock_file);
}

std::optional<int> recorded_fallback_port(const fs::path& folder) {
    return port_in_file(folder / k_fallback_port_file);
}

void record_fallback_port(const fs::path& folder, int port) {
    // An unchanged port is not written again; a missing or unreadable record compares unequal and
    // is replaced. A failed write only warns, as the current run does not depend on it.
    if (recorded_fallback_port(folder) == port) return;
    if (auto written =
            write_file_replacing(folder / k_fallback_port_file, std::to_string(port) + "\n", 0600);
        !written.ok())
        std::fprintf(stderr, "Warning: the port %d could not be kept for the next start: %s\n",
                     port, written.error().c_str());
}

} // namespace qv
