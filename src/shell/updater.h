#pragma once
// The updater: asks the update server whether a newer version exists, downloads the new
// program, verifies its minisign signature against the built-in key, and replaces the whole
// program (the executable and its two modules) as one set; the restart then runs the new set.
// Nothing is put in place whose signature does not verify, nor one whose signed trusted comment
// names another version than the offered one (or not a newer one) or another file than the
// release's. docs/updates.md describes what the update server serves and how it is signed.
//
// The server's answer to GET <endpoint> (Accept: application/json):
//   204                   no update
//   2xx {"version", "url", "signature", "notes"?, "deb"?: {"url", "signature"}}
//                         `url` the program archive (a zip of quorvane, quorvane_window.so and
//                         quorvane_pdf.so), `signature` the Base64 of its minisign signature
//                         file; `deb` the same release as a Debian package, for a program that
//                         the package manager installed
//   anything else         the check failed
//
// The program's folder (the executable's, lib/quorvane of an install) holds the set and nothing
// else. An update unpacks the new set into a folder beside it and swaps the two folders in one
// rename, so the folder is always the old set or the whole new one; what a failure or a kill
// leaves beside it is removed by the next start (recover_program_folder). A program that the
// package manager installed (its folder holds the file `installed-by`, or is not the owner's to
// write) is not changed: the verified Debian package is saved in the owner's Downloads folder.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "platform/result.h"

namespace qv {

struct UpdaterConfig {
    std::string endpoint;   // with its {{target}}, {{arch}} and {{current_version}}
    std::string public_key; // minisign public key (see minisign.h for the forms read)
    std::string current_version;
    std::filesystem::path executable; // in the program's folder, which an update replaces
    bool loopback_http = false;       // plain http allowed, to 127.0.0.1 / localhost / [::1] only
    size_t max_manifest_bytes = 64 * 1024;
    size_t max_package_bytes = 512u * 1024 * 1024;
    // A package download that receives no byte for this long ends with an error, so a stalled
    // server cannot hold the one install slot until the program restarts.
    std::chrono::milliseconds package_stall_limit = std::chrono::seconds(60);
    // Nor can one that keeps sending a byte now and then: a download that receives less than
    // `package_min_window_bytes` in any `package_rate_window` (counted from the request, then
    // window after window) ends with an error. 64 KiB a minute is far below any working line;
    // a whole package at that pace would take days.
    size_t package_min_window_bytes = 64 * 1024;
    std::chrono::milliseconds package_rate_window = std::chrono::seconds(60);
};

// The built-in configuration with the environment's test overrides applied
// (QUORVANE_UPDATE_ENDPOINT, and QUORVANE_UPDATE_PUBKEY beside an endpoint on this machine).
UpdaterConfig updater_config(std::string current_version, std::filesystem::path executable);

struct UpdateOffer {
    std::string version;
    std::string notes;
    std::string url;       // the program archive
    std::string signature; // of the archive
    std::string deb_url;   // the Debian package, when the server offers one
    std::string deb_signature;
};

// What an install did: the program's folder holds the new set, or (for a program that the
// package manager installed) the verified package was saved for the owner to install.
struct InstallOutcome {
    std::optional<std::filesystem::path> saved_package;
};

// The files of the program's set, which an update archive carries, and the marker of a program
// that the package manager installed.
inline constexpr const char* k_program_files[] = {"quorvane", "quorvane_window.so",
                                                  "quorvane_pdf.so"};
inline constexpr const char* k_package_manager_marker = "installed-by";

// What this computer offers an owner to install a package as root.
struct RootTools {
    bool is_root = false; // the program runs as root
    bool pkexec = false;  // the desktop's authorisation prompt (polkit's pkexec) is installed
    bool sudo = false;    // sudo is installed and the owner is in its group (sudo, admin or wheel)
};
RootTools find_root_tools();

// The command that installs the saved `package` for this owner: `apt install` as root, else
// through pkexec, else sudo, else `su -c`, with the path quoted for the shell (in the form that
// survives the second shell of `su -c`).
std::string package_install_command(const std::filesystem::path& package, const RootTools& tools);
// The command that installs the package's files again, in the same forms.
std::string package_reinstall_command(const RootTools& tools);

// Whether the program in `folder` is the package manager's: marked so by the package
// (k_package_manager_marker), or a folder the owner may not write.
bool installed_by_package_manager(const std::filesystem::path& folder);

// Removes what an update that was stopped (a failure, a kill, a full disk) left beside the
// program's folder of `executable`; an update that another running program is making is left.
void recover_program_folder(const std::filesystem::path& executable);

// One download event, as the front end receives it: Started (with the length when the server
// gave one), Progress (the bytes received since the last event), Finished.
struct DownloadEvent {
    enum class Kind { Started, Progress, Finished };
    Kind kind;
    std::optional<uint64_t> content_length;
    uint64_t chunk_length = 0;
};

// SemVer versions "MAJOR.MINOR.PATCH" with an optional "v" in front, "-pre.release" and
// "+build" behind (identifiers of letters, digits and hyphens); <0, 0, >0 as `a` comes before,
// equals or follows `b`. None when either is not such a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// The endpoint with its placeholders filled, also where they stand URL-encoded.
std::string fill_endpoint(std::string_view endpoint, std::string_view current_version);

class Updater {
public:
    // `restart` replaces the process with the executable's new contents; it does not return.
    Updater(UpdaterConfig config, std::function<void()> restart);

    const UpdaterConfig& config() const { return config_; }

    // Asks the server; the offer of a newer version is kept for `install`. None: no update.
    Result<std::optional<UpdateOffer>> check();

    // Downloads the offer of the last check, verifies it and puts the new set in place of the
    // program's folder, or saves the package in `downloads` for a program that the package
    // manager installed. The running program is unchanged until it restarts; a failure leaves
    // the program's folder as it was.
    Result<InstallOutcome> install(const std::function<void(const DownloadEvent&)>& on_event,
                                   const std::filesystem::path& downloads);

    // Restarts the program on a worker thread a moment later, so the caller's answer is sent.
    void restart() const;

private:
    // What a release file's signature must name in its trusted comment.
    struct SignedFile {
        std::string version;
        std::string file;
    };
    // Downloads `url` into `fd`, and verifies it against `signature`, whose trusted comment
    // must name `expected` and a version newer than this one; `where` names the folder in the
    // owner's sentences.
    Result<void> download_verified(const std::string& url, const std::string& signature,
                                   const SignedFile& expected, int fd,
                                   const std::filesystem::path& where,
                                   const std::function<void(const DownloadEvent&)>& on_event);
    Result<void> check_signed_release(std::string_view comment, const SignedFile& expected) const;
    Result<void> replace_program(const UpdateOffer& offer,
                                 const std::function<void(const DownloadEvent&)>& on_event);
    Result<std::filesystem::path>
    save_package(const UpdateOffer& offer, const std::filesystem::path& downloads,
                 const std::function<void(const DownloadEvent&)>& on_event);

    UpdaterConfig config_;
    std::function<void()> restart_;
    std::mutex mutex_;
    std::optional<UpdateOffer> offer_;
    std::atomic<bool> installing_{false};
};

// updater_check, updater_install, app_restart and app_version, on the Updater that start-up
// registers as shared state; without one they answer that updates are not available.
void register_updater_commands(CommandTable& table);

} // namespace qv
