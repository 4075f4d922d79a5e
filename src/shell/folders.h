#pragma once
// The owner's folders on a freedesktop system.

#include <filesystem>
#include <optional>
#include <utility>

#include "platform/app.h"
#include "platform/result.h"

namespace qv {

inline constexpr const char* k_app_identifier = "app.quorvane.desktop";

// The data folder: `data_override` (--data-dir), else $QUORVANE_DATA_DIR, else
// $XDG_DATA_HOME/app.quorvane.desktop, else ~/.local/share/app.quorvane.desktop. Downloads and
// Desktop come from xdg-user-dir, else ~/Downloads and ~/Desktop.
Result<Folders> resolve_folders(const std::optional<std::filesystem::path>& data_override);
// The same with only the data folder set, for a shell that looks the others up when they are
// first needed (each lookup starts xdg-user-dir).
Result<Folders> resolve_data_folder(const std::optional<std::filesystem::path>& data_override);
// Sets the Downloads and Desktop folders as resolve_folders does.
void add_user_folders(Folders& folders);

enum class FolderState { Created, Existing, ExistingOpenToOthers };

// Creates the folder and its missing parents; a folder made here is owner-only (0700). An
// existing folder keeps its permissions; `ExistingOpenToOthers` says that its group or others
// have any access.
Result<FolderState> create_private_folder(const std::filesystem::path& folder);

inline constexpr const char* k_instance_lock_file = "quorvane.lock";

// The exclusive lock on the data folder, held for as long as the object lives (and released by
// the system when the process ends, however it ends).
class InstanceLock {
public:
    explicit InstanceLock(int fd) : fd_(fd) {}
    InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    InstanceLock& operator=(InstanceLock&&) = delete;
    ~InstanceLock();

    // Writes the bridge's port into the lock file, where a second start on the same folder reads
    // it to reach this program.
    void record_port(int port) const;
    // Lets the lock go before the object does (a failed start, before it says why).
    void release();

private:
    int fd_;
};

// Takes the lock of the data folder, or fails with "Quorvane is already running with this data
// folder." while another process holds it.
inline constexpr const char* k_already_running =
    "Quorvane is already running with this data folder.";
Result<InstanceLock> lock_data_folder(const std::filesystem::path& folder);

// The port that the program holding the folder's lock recorded; none when none is recorded.
std::optional<int> running_port(const std::filesystem::path& folder);

// The port that a start on this folder last took when the default port was taken
// (`fallback-port`), so that the next such start takes the same one while it is free: the
// interface's address, and with it what a browser keeps for that address (the chosen
// language), stays the same. None when none is recorded or the file is not a port.
inline constexpr const char* k_fallback_port_file = "fallback-port";
std::optional<int> recorded_fallback_port(const std::filesystem::path& folder);
void record_fallback_port(const std::filesystem::path& folder, int port);

} // namespace qv
