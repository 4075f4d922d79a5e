/*
 * Checks an update server for a newer release and installs it, either by replacing the program's
 * folder or by saving a Debian package for the owner. A check stores its offer under a mutex, and
 * an install works on a copy of that offer, so a check has to succeed first. Both install paths
 * stream the package to a temporary file while hashing it, and use it only once the signature and
 * the version and file name inside it match the offer. The commands at the end expose this to the
 * pages, and a separate start-up step clears what a killed update left behind.
 */
#include "shell/updater.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#include <zip.h>

#include "commands/readers.h"
#include "commands/responders.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/json.h"
#include "platform/url.h"
#include "shell/identity.h"
#include "shell/minisign.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Progress events are gathered for this long, so a fast download does not flood the pages.
constexpr auto k_progress_interval = std::chrono::milliseconds(100);

// Goes into the endpoint and the archive's file name, so it has to equal the word used in the
// signed names.
constexpr std::string_view k_target = "linux";
// The processor as the update server names it, and as Debian names it.
#if defined(__x86_64__)
constexpr std::string_view k_arch = "x86_64";
constexpr std::string_view k_deb_arch = "amd64";
#elif defined(__aarch64__)
constexpr std::string_view k_arch = "aarch64";
constexpr std::string_view k_deb_arch = "arm64";
#else
// On other processors the word "unknown" enters the endpoint and the expected file names, so a
// package signed for one of the processors above is refused there.
constexpr std::string_view k_arch = "unknown";
constexpr std::string_view k_deb_arch = "unknown";
#endif

// A variable that is set but empty counts as unset, so clearing an override in the environment
// brings the built-in value back.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

bool is_loopback_host(const std::string& host) {
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

// Updates come over https; plain http only to this machine, where tests run their server.
Result<void> check_address(std::string_view address, bool loopback_http) {
    // A text that does not parse and one without a host are refused alike, before the scheme is
    // looked at.
    auto url = parse_url(address);
    if (!url || url->hostname().empty())
        return Error("The update address " + std::string(address) + " is not a web address.");
    if (url->scheme() == "https") return Ok();
    // Needs both the configured permission and a loopback host; the permission alone does not open
    // http to other machines.
    if (url->scheme() == "http" && loopback_http && is_loopback_host(url->hostname())) return Ok();
    return Error("Updates are only downloaded over https; " + std::string(address) +
                 " is refused.");
}

// Rounds up to whole seconds, so a short limit is not reported as zero: 1500 ms gives (1500 + 999)
// / 1000 = 2 seconds, and 1000 ms gives 1 second.
std::string seconds_text(std::chrono::milliseconds span) {
    const auto seconds = (span.count() + 999) / 1000;
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// Picks a larger unit only when it divides evenly, so the text is exact: 3072 becomes "3 KiB",
// while 1536 stays "1536 bytes".
std::string size_text(size_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// Filled by parse_version, which guarantees exactly three numbers in `core`; compare_versions
// indexes them without checking. `pre` is empty for a full release.
struct Version {
    std::vector<uint64_t> core; // major, minor, patch
    std::vector<std::string> pre;
};

// Decimal digits only, with no sign and no leading zero: "0" and "10" pass, "010" does not. At
// most 18 digits are taken, so the sum cannot overflow 64 bits.
std::optional<uint64_t> number(std::string_view s) {
    if (s.empty() || s.size() > 18) return std::nullopt;
    if (s.size() > 1 && s[0] == '0') return std::nullopt;
    uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + uint64_t(c - '0');
    }
    return n;
}

// Keeps empty parts, so "1..2" gives "1", "" and "2", and an empty text gives one empty part;
// callers rely on this to refuse stray separators. The parts are views into `s` and must not
// outlive its characters.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto at = s.find(sep);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + 1);
    }
}

// A pre-release or build identifier of SemVer: letters, digits and hyphens, at least one. A
// version names a saved file, so nothing else may reach it.
bool is_identifier(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-';
    });
}

// Takes an optional leading "v", three numbers, then an optional pre-release and build part.
// "v1.4.0-rc.1+b7" gives the core 1, 4, 0 and the pre-release "rc", "1". Anything else yields
// nullopt instead of a partial version.
std::optional<Version> parse_version(std::string_view text) {
    if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
    // The build part is cut off before the dash is searched for, because it may hold hyphens
    // itself: "1.2.0+a-b" is a full release, not a pre-release. Its identifiers are checked and
    // then dropped, so they play no part in ordering.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto id : split(text.substr(plus + 1), '.'))
            if (!is_identifier(id)) return std::nullopt;
        text = text.substr(0, plus);
    }
    Version v;
    std::string_view core = text;
    // Only the first dash separates; later ones belong to the identifiers, so "1.0.0-rc-2.1" has
    // the pre-release parts "rc-2" and "1".
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        core = text.substr(0, dash);
        for (auto id : split(text.substr(dash + 1), '.')) {
            const bool digits =
                std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
            // A numeric identifier may not start with a zero: "rc.0" is valid, "rc.01" is not. For
            // an empty part `digits` is true, but is_identifier has already refused it.
            if (!is_identifier(id) || (digits && id.size() > 1 && id[0] == '0'))
                return std::nullopt;
            v.pre.emplace_back(id);
        }
    }
    auto parts = split(core, '.');
    // Short forms such as "1.2" are refused, not padded with zeros.
    if (parts.size() != 3) return std::nullopt;
    for (auto p : parts) {
        auto n = number(p);
        if (!n) return std::nullopt;
        v.core.push_back(*n);
    }
    return v;
}

// Numbers are compared by value, so "9" comes before "10", which a comparison of text would
// reverse. Returns -1, 0 or 1, so that the caller can treat any nonzero result as decided.
int compare_identifiers(const std::string& a, const std::string& b) {
    auto na = number(a), nb = number(b);
    if (na && nb) return *na < *nb ? -1 : *na > *nb ? 1 : 0;
    if (na) return -1; // numeric identifiers come first
    if (nb) return 1;
    return a < b ? -1 : a > b ? 1 : 0;
}

// Nullopt stands for a length that is absent or unreadable, and the download then goes on without
// one. Up to 19 digits are taken, since the largest such number, 9999999999999999999, still fits
// in 64 bits.
std::optional<uint64_t> content_length(const HttpResponse& head) {
    auto text = head.header("Content-Length");
    if (!text) return std::nullopt;
    uint64_t n = 0;
    if (text->empty() || text->size() > 19) return std::nullopt;
    for (char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + uint64_t(c - '0');
    }
    return n;
}

// The release's files as they are signed: the trusted comment of each signature names its file
// and the version, "timestamp:<seconds>\tfile:<name>\tversion:<version>" (docs/updates.md).
std::string archive_file_name(std::string_view version) {
    // This exact text is compared with the name in the signature, so a change here makes every
    // package signed under the old pattern fail to install.
    return "quorvane-" + std::string(version) + "-" + std::string(k_target) + "-" +
           std::string(k_arch) + ".zip";
}

// Serves both as the name the signature must carry and as the name of the file saved for the
// owner. Underscores separate the parts, as in Debian's own package names.
std::string deb_file_name(std::string_view version) {
    return "quorvane_" + std::string(version) + "_" + std::string(k_deb_arch) + ".deb";
}

// The value of the field `name` in a trusted comment of tab-separated "name:value" fields.
std::optional<std::string_view> trusted_field(std::string_view comment, std::string_view name) {
    // The colon right after the name is required, so looking for "file" does not match a field
    // called "filename". The first matching field wins, and the view returned points into
    // `comment`.
    for (std::string_view field : split(comment, '\t'))
        if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':')
            return field.substr(name.size() + 1);
    return std::nullopt;
}

// The default argument reads errno at the call, so a caller that relies on it must call straight
// after the failed system call. Where a close or another call comes between, pass the saved error
// number instead.
std::string written_beside(const fs::path& folder, int error = errno) {
    return "The update cannot be written beside " + folder.string() + ": " + std::strerror(error);
}

// Files and folders that an update makes on its way, removed when it ends however it ends (and
// first, should an earlier run of the same process id have left them).
class Scrap {
public:
    // Removing first matters to the callers, which create these paths with O_EXCL or mkdir and
    // would fail on a leftover. Build the object before creating anything at the paths.
    explicit Scrap(std::vector<fs::path> paths) : paths_(std::move(paths)) { remove(); }
    ~Scrap() { remove(); }
    Scrap(const Scrap&) = delete;
    Scrap& operator=(const Scrap&) = delete;

private:
    // Runs from the destructor too, so errors are dropped and not reported. A path that does not
    // exist is no error, which covers an update that ended before creating it.
    void remove() const {
        for (const auto& path : paths_) {
            std::error_code error;
            fs::remove_all(path, error);
        }
    }
    std::vector<fs::path> paths_;
};

// What an update of the program's folder names its files beside it, followed by its process id.
std::string update_prefix(const fs::path& folder) {
    // For a folder /opt/quorvane this gives ".quorvane.update-". replace_program builds its names
    // from it and recover_program_folder searches for it, so both have to keep using this one
    // function.
    return "." + folder.filename().string() + ".update-";
}

// An exact match against a fixed list of bare names, which also means that an archive entry with a
// slash in it is not accepted unless the list holds one.
bool is_program_file(std::string_view name) {
    for (const char* file : k_program_files)
        if (name == file) return true;
    return false;
}

// Only a folder that holds the program and nothing else is replaced as a whole: a program run
// from its build folder (make run) is not an installed one.
Result<void> check_program_folder(const fs::path& folder) {
    std::error_code error;
    // Looks at the folder's direct entries, and a subfolder with an unlisted name counts as
    // foreign as well. A read error ends the loop and is reported below, so a half-read folder is
    // not taken for a matching one.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (!is_program_file(it->path().filename().string()))
            return Error("This Quorvane runs from " + folder.string() +
                         ", which holds more than the program, so an update does not replace "
                         "it. Install the package, or build the new version.");
    if (error)
        return Error("The program's folder " + folder.string() +
                     " cannot be read: " + error.message());
    return Ok();
}

// The archive's files into `staging`, each on the disk before this returns. The archive holds
// the program's files, each once, and nothing else.
Result<void> unpack_program(const fs::path& archive, const fs::path& staging,
                            const fs::path& folder) {
    int code = 0;
    // Opened read-only and with libzip's consistency checks, so an archive whose directory
    // contradicts its entries fails here, before any file is written.
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!zip) return Error("The update package is not a program archive; it was not installed.");
    // Closes the archive on every return below. Discarding fits because nothing in it was changed
    // and there is nothing to write back.
    struct Closer {
        zip_t* zip;
        ~Closer() { zip_discard(zip); }
    } closer{zip};
    std::vector<std::string> found;
    const zip_int64_t entries = zip_get_num_entries(zip, 0);
    std::vector<char> buffer(1 << 20);
    for (zip_int64_t i = 0; i < entries; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip, zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
            return Error("The update package is not a program archive; it was not installed.");
        std::string name = stat.name;
        // Checked before the name becomes part of a path, so only listed names reach `staging`.
        // Refusing duplicates also keeps a second entry from standing in for the first.
        if (!is_program_file(name) || std::find(found.begin(), found.end(), name) != found.end())
            return Error("The update package holds " + name +
                         ", which is no file of the program; it was not installed.");
        found.push_back(name);
        const fs::path out = staging / name;
        // O_EXCL makes an already existing file an error instead of overwriting it. Only the
        // program itself gets the executable bits; the modes stored in the archive are not used.
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        name == "quorvane" ? 0755 : 0644);
        if (fd < 0) return Error(written_beside(folder));
        zip_file_t* file = zip_fopen_index(zip, zip_uint64_t(i), 0);
        // Two kinds of failure are kept apart: `readable` turns false for a damaged archive,
        // `failure` holds the error number of a disk problem. Both are judged only after the file
        // and the descriptor are closed, so neither leaks.
        bool readable = file != nullptr;
        int failure = 0;
        while (failure == 0 && readable) {
            zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
            if (n < 0) readable = false;
            if (n <= 0) break;
            failure = write_fully(fd, std::string_view(buffer.data(), size_t(n)));
        }
        // Without this sync, a power loss after the folder swap could leave the new program's
        // names pointing at files whose contents never reached the disk.
        if (readable && failure == 0 && ::fsync(fd) != 0) failure = errno;
        if (file) zip_fclose(file);
        ::close(fd);
        if (!readable)
            return Error("The update package is not a program archive; it was not installed.");
        if (failure != 0) return Error(written_beside(folder, failure));
    }
    // The loop above refused foreign and repeated names; this refuses missing ones, so the swap
    // cannot put an incomplete set in place.
    for (const char* name : k_program_files)
        if (std::find(found.begin(), found.end(), name) == found.end())
            return Error("The update package lacks " + std::string(name) +
                         "; it was not installed.");
    return Ok();
}

} // namespace

bool installed_by_package_manager(const fs::path& folder) {
    std::error_code error;
    // The marker decides first. If it is absent or cannot be examined, the answer rests on write
    // access below.
    if (fs::exists(folder / k_package_manager_marker, error)) return true;
    // Replacing in place needs write access to the parent too, because the staging folder is made
    // there and the two folder names are exchanged there. Without either right, Updater::install
    // saves a package instead.
    return ::access(folder.c_str(), W_OK) != 0 || ::access(folder.parent_path().c_str(), W_OK) != 0;
}

// Negative when `a` is older, positive when it is newer, zero when they rank the same, and nullopt
// when either is not a valid version. Build parts do not count, so "1.2.0+a" and "1.2.0+b" compare
// as 0; callers must treat nullopt as a refusal, not as equal.
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
    auto va = parse_version(a), vb = parse_version(b);
    if (!va || !vb) return std::nullopt;
    for (size_t i = 0; i < 3; ++i)
        if (va->core[i] != vb->core[i]) return va->core[i] < vb->core[i] ? -1 : 1;
    // A pre-release comes before its release.
    if (va->pre.empty() != vb->pre.empty()) return va->pre.empty() ? 1 : -1;
    // The first differing identifier decides: "1.0.0-rc.2" is older than "1.0.0-rc.10".
    for (size_t i = 0; i < va->pre.size() && i < vb->pre.size(); ++i)
        if (int c = compare_identifiers(va->pre[i], vb->pre[i])) return c;
    // When all shared identifiers are equal, the shorter list is older: "1.0.0-alpha" comes before
    // "1.0.0-alpha.1".
    if (va->pre.size() != vb->pre.size()) return va->pre.size() < vb->pre.size() ? -1 : 1;
    return 0;
}

// Each placeholder is also looked for with its braces percent-encoded, in upper and lower case,
// since an address may have been encoded before it got here. With target "linux", both
// ".../{{target}}" and ".../%7B%7Btarget%7D%7D" become ".../linux".
std::string fill_endpoint(std::string_view endpoint, std::string_view current_version) {
    const std::pair<std::string_view, std::string_view> names[] = {
        {"target", k_target}, {"arch", k_arch}, {"current_version", current_version}};
    std::string out(endpoint);
    for (const auto& [name, value] : names) {
        for (const std::string& placeholder :
             {"{{" + std::string(name) + "}}", "%7B%7B" + std::string(name) + "%7D%7D",
              "%7b%7b" + std::string(name) + "%7d%7d"}) {
            // Searches from the start after each replacement until none is left, so a value must
            // not contain its own placeholder, or this would not end.
            for (size_t at; (at = out.find(placeholder)) != std::string::npos;)
                out.replace(at, placeholder.size(), value);
        }
    }
    return out;
}

// Meant for start-up, before this process begins an update: entries carrying its own process id
// are treated as leftovers and removed. What is found may be a half-unpacked new set or, after a
// completed swap, the old one; the program's folder itself is not touched.
void recover_program_folder(const fs::path& executable) {
    const fs::path folder = executable.parent_path();
    if (folder.empty()) return;
    const std::string prefix = update_prefix(folder);
    std::error_code error;
    for (fs::directory_iterator it(folder.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        std::string pid = name.substr(prefix.size());
        // The staging folder and its archive share one stem, so ".quorvane.update-812" and
        // ".quorvane.update-812.zip" both lead to process 812.
        if (pid.ends_with(".zip")) pid.resize(pid.size() - 4);
        auto pid_number = number(pid);
        // Names whose rest is not a plain number are left alone. The range check comes before the
        // cast, because a number that wrapped to a negative one would make kill ask about a
        // process group.
        if (!pid_number || *pid_number > uint64_t(std::numeric_limits<pid_t>::max())) continue;
        // An update that a running program is making is its own.
        if (pid_t(*pid_number) != ::getpid() &&
            (::kill(pid_t(*pid_number), 0) == 0 || errno != ESRCH))
            continue;
        std::error_code removing;
        fs::remove_all(it->path(), removing);
    }
}

// Starts from the built-in endpoint and key and lets the environment override them.
UpdaterConfig updater_config(std::string current_version, fs::path executable) {
    UpdaterConfig config;
    config.endpoint = std::string(k_update_endpoint);
    config.public_key = std::string(k_update_public_key);
    config.current_version = std::move(current_version);
    config.executable = std::move(executable);
    if (auto endpoint = env("QUORVANE_UPDATE_ENDPOINT")) {
        config.endpoint = *endpoint;
        auto url = parse_url(*endpoint);
        bool local = url && is_loopback_host(url->hostname());
        config.loopback_http = local;
        // The key can be replaced only together with an endpoint on this machine. An endpoint
        // elsewhere may be set, but its packages still have to be signed with the built-in key.
        if (auto key = env("QUORVANE_UPDATE_PUBKEY"); key && local) config.public_key = *key;
    }
    return config;
}

Updater::Updater(UpdaterConfig config, std::function<void()> restart)
    : config_(std::move(config)), restart_(std::move(restart)) {}

// Returns an offer when a newer version exists, an empty optional when there is none, and an error
// otherwise. The stored offer is replaced or cleared only on the first two outcomes; after an
// error the one from an earlier check stays and can still be installed. The mutex is taken only to
// touch `offer_`, not during the request.
Result<std::optional<UpdateOffer>> Updater::check() {
    std::string address = fill_endpoint(config_.endpoint, config_.current_version);
    QV_TRY(check_address(address, config_.loopback_http));
    HttpRequest request;
    request.url = address;
    request.headers = {{"Accept", "application/json"}};
    request.user_agent = std::string(k_product_name) + "/" + config_.current_version;
    request.timeout = std::chrono::seconds(30);
    request.max_redirects = 3;
    request.max_body_bytes = config_.max_manifest_bytes;
    auto answer = http_send(request);
    if (!answer.ok()) {
        if (answer.error_kind() == ErrorKind::TooLarge)
            return Error("The update server's answer is larger than " +
                         size_text(config_.max_manifest_bytes) + "; it was refused.");
        return Error("The update server cannot be reached: " + answer.error());
    }
    // Status 204, an answer without content, is the server's way to say that there is no update,
    // so it is handled before the body is parsed.
    if (answer->status == 204) {
        std::lock_guard lock(mutex_);
        offer_.reset();
        return std::optional<UpdateOffer>();
    }
    if (answer->status < 200 || answer->status > 299)
        return Error("The update server answered " + status_line(answer->status) + ".");

    auto manifest = parse_json(body_text(*answer));
    if (!manifest.ok() || !manifest->is_object())
        return Error("The update server's answer is not a release description.");
    UpdateOffer offer;
    // A missing field becomes an empty string, and the checks below refuse an empty version,
    // address or signature in one place.
    offer.version = json_optional_str(*manifest, "version").value_or("");
    offer.notes = json_optional_str(*manifest, "notes").value_or("");
    offer.url = json_optional_str(*manifest, "url").value_or("");
    offer.signature = json_optional_str(*manifest, "signature").value_or("");
    if (auto deb = manifest->find("deb"); deb != manifest->end() && deb->is_object()) {
        offer.deb_url = json_optional_str(*deb, "url").value_or("");
        offer.deb_signature = json_optional_str(*deb, "signature").value_or("");
    }
    // The "v" is dropped before the offer is stored, because the version later becomes part of
    // file names and is compared as text with the one in the signature.
    if (!offer.version.empty() && offer.version[0] == 'v') offer.version.erase(0, 1);
    // Also serves as the validity check: a version that does not parse gives no order and is
    // refused before it can name a file.
    auto order = compare_versions(offer.version, config_.current_version);
    if (!order)
        return Error("The update server's answer names no valid version (\"" + offer.version +
                     "\").");
    // Equal rank counts as up to date even if the build parts differ, so "1.2.0+b2" is not offered
    // to a running "1.2.0".
    if (*order == 0) {
        std::lock_guard lock(mutex_);
        offer_.reset();
        return std::optional<UpdateOffer>();
    }
    if (*order < 0)
        return Error("The update server offers version " + offer.version +
                     ", which is older than this version (" + config_.current_version +
                     "); it is not installed.");
    if (offer.url.empty() || offer.signature.empty())
        return Error("The update server's answer names no package or no signature.");
    QV_TRY(check_address(offer.url, config_.loopback_http));
    // The Debian package is optional. An offer without one is still stored, and save_package
    // refuses it later if this installation needs it.
    if (!offer.deb_url.empty()) QV_TRY(check_address(offer.deb_url, config_.loopback_http));
    std::lock_guard lock(mutex_);
    offer_ = offer;
    return std::optional<UpdateOffer>(std::move(offer));
}

Result<InstallOutcome> Updater::install(const std::function<void(const DownloadEvent&)>& on_event,
                                        const fs::path& downloads) {
    std::optional<UpdateOffer> offer;
    {
        // The offer is copied so that the lock is not held through the download; a check that runs
        // meanwhile does not change what is being installed.
        std::lock_guard lock(mutex_);
        offer = offer_;
    }
    if (!offer) return Error("No update is waiting; check for updates first.");
    // The exchange sets the flag and reads its old value in one step, so of two simultaneous calls
    // only one goes on. It comes after the test for an offer, so that early return does not leave
    // the flag set.
    if (installing_.exchange(true)) return Error("An update is being installed right now.");
    // The default outcome, with no saved package, is what a replacement in place returns; the
    // branches below overwrite it only with a saved path or an error.
    Result<InstallOutcome> done = InstallOutcome{};
    if (installed_by_package_manager(config_.executable.parent_path())) {
        auto saved = save_package(*offer, downloads, on_event);
        if (saved.ok())
            done = InstallOutcome{*saved};
        else
            done = Error(saved.error());
    } else if (auto replaced = replace_program(*offer, on_event); !replaced.ok()) {
        done = Error(replaced.error());
    }
    installing_ = false;
    // A failed install keeps the offer, so the owner can try again without another check.
    if (done.ok()) {
        std::lock_guard lock(mutex_);
        offer_.reset();
    }
    return done;
}

// Writes the package to `fd`, which the caller opened and closes again, and succeeds only when
// signature, version and file name all match. On an error the file may hold a partial or refused
// package, so callers must not use it. `where` appears only in messages.
Result<void> Updater::download_verified(const std::string& url, const std::string& signature_text,
                                        const SignedFile& expected, int fd, const fs::path& where,
                                        const std::function<void(const DownloadEvent&)>& on_event) {
    // Both are read before anything is downloaded, so a broken one costs no download.
    QV_ASSIGN_OR_RETURN(MinisignPublicKey key, read_minisign_public_key(config_.public_key));
    QV_ASSIGN_OR_RETURN(MinisignSignature signature, read_minisign_signature(signature_text));
    // Verification with a different key could only fail; comparing the ids first gives a clearer
    // message and saves the download.
    if (key.key_id != signature.key_id)
        return Error("The update is signed with another key than the one this program trusts; "
                     "it was not installed.");
    QV_TRY(check_address(url, config_.loopback_http));

    MinisignHasher hasher;
    std::string refusal; // why the download was stopped, in the owner's words
    bool started = false;
    uint64_t received = 0, unreported = 0;
    auto last_report = std::chrono::steady_clock::now();
    auto window_start = last_report;
    uint64_t window_bytes = 0;
    const size_t cap = config_.max_package_bytes;

    HttpRequest request;
    request.url = url;
    request.user_agent = std::string(k_product_name) + "/" + config_.current_version;
    request.timeout = std::chrono::milliseconds(0);
    // A server that goes silent is caught by this limit, one that trickles data by the rate window
    // below.
    request.stall_timeout = config_.package_stall_limit;
    request.max_redirects = 5;
    request.max_body_bytes = cap;
    // Runs for each piece as it arrives, and returning false stops the transfer. Where it stops
    // for a reason of its own, it puts the message in `refusal` first, as the code after http_send
    // looks there.
    request.on_body_piece = [&](const HttpResponse& head, std::string_view piece) {
        // Tested before anything is written, so the body of an error page does not end up in the
        // package file.
        if (head.status < 200 || head.status > 299) {
            refusal =
                "The update server answered " + status_line(head.status) + " for the package.";
            return false;
        }
        if (!started) {
            // A declared length over the cap is refused before the first byte is written. Without
            // a declared length, the request's own body limit applies.
            auto length = content_length(head);
            if (length && *length > cap) {
                refusal =
                    "The update package is larger than " + size_text(cap) + "; it was refused.";
                return false;
            }
            started = true;
            if (on_event) on_event({DownloadEvent::Kind::Started, length, 0});
        }
        if (const int failure = write_fully(fd, piece); failure != 0) {
            refusal = written_beside(where, failure);
            return false;
        }
        // Fed with the same bytes, in the same order, as the file, so the signature can be
        // verified without reading the package back.
        hasher.update(piece);
        received += piece.size();
        unreported += piece.size();
        window_bytes += piece.size();
        auto now = std::chrono::steady_clock::now();
        // Each window is judged on its own and the count then restarts, so a fast beginning cannot
        // make up for a later crawl. The test runs only when a piece arrives, so a window may last
        // longer than the configured span.
        if (now - window_start >= config_.package_rate_window) {
            if (window_bytes < config_.package_min_window_bytes) {
                refusal = "The update server sent less than " +
                          size_text(config_.package_min_window_bytes) + " in " +
                          seconds_text(config_.package_rate_window) +
                          "; the download was stopped. Try the update again later.";
                return false;
            }
            window_start = now;
            window_bytes = 0;
        }
        // Lengths add up until the interval has passed: pieces arriving 40, 80 and 120 ms after
        // the last report give one event at 120 ms with the sum of all three.
        if (on_event && now - last_report >= k_progress_interval) {
            on_event({DownloadEvent::Kind::Progress, std::nullopt, unreported});
            unreported = 0;
            last_report = now;
        }
        return true;
    };
    auto answer = http_send(request);
    // Looked at before the transfer's own result, because the reason recorded by the callback says
    // more than the failure that stopping caused.
    if (!refusal.empty()) return Error(refusal);
    if (!answer.ok()) {
        if (answer.error_kind() == ErrorKind::TooLarge)
            return Error("The update package is larger than " + size_text(cap) +
                         "; it was refused.");
        if (answer.error_kind() == ErrorKind::Unavailable)
            return Error("The update server sent nothing for " +
                         seconds_text(config_.package_stall_limit) +
                         "; the download was stopped. Try the update again later.");
        return Error("The update could not be downloaded: " + answer.error());
    }
    if (answer->status < 200 || answer->status > 299)
        return Error("The update server answered " + status_line(answer->status) +
                     " for the package.");
    if (received == 0) return Error("The update server sent an empty package.");
    if (on_event) {
        if (!started) on_event({DownloadEvent::Kind::Started, std::nullopt, 0});
        // Sends the bytes gathered since the last report, so the Progress lengths add up to the
        // whole package. Finished follows them and means only that the download is complete: the
        // signature is checked after it, and the install can still fail.
        if (unreported) on_event({DownloadEvent::Kind::Progress, std::nullopt, unreported});
        on_event({DownloadEvent::Kind::Finished, std::nullopt, 0});
    }
    // The order matters: the trusted comment may be relied on only after the signature over it has
    // verified.
    QV_TRY(verify_minisign(key, signature, hasher.finish()));
    QV_TRY(check_signed_release(signature.trusted_comment, expected));
    // The file has to be on the disk before a caller renames it into place, or a power loss could
    // leave the final name on incomplete contents.
    if (::fsync(fd) != 0) return Error(written_beside(where));
    return Ok();
}

// The signature verified, so its trusted comment is the maker's: a genuinely signed package of
// another (older) release served under this offer's number is refused here.
Result<void> Updater::check_signed_release(std::string_view comment,
                                           const SignedFile& expected) const {
    // Both fields are required. A signature without them would prove who made the package but not
    // which release or file it is.
    const auto version = trusted_field(comment, "version");
    const auto file = trusted_field(comment, "file");
    if (!version || !file)
        return Error("The update's signature does not name the version and the file it signs; "
                     "it was not installed.");
    std::string_view signed_version = *version;
    if (!signed_version.empty() && signed_version[0] == 'v') signed_version.remove_prefix(1);
    // Compared as text, not by rank, so the build part counts here: a signature for "1.3.0+b2"
    // does not fit an offer of "1.3.0".
    if (signed_version != expected.version)
        return Error("The update's signature is for version " + std::string(*version) +
                     ", not for the offered version " + expected.version +
                     "; it was not installed.");
    // Asked again of the signed version, so the refusal of an older release rests on signed data
    // and not only on the server's answer.
    const auto order = compare_versions(signed_version, config_.current_version);
    if (!order || *order <= 0)
        return Error("The update's signature is for version " + std::string(*version) +
                     ", which is not newer than this version (" + config_.current_version +
                     "); it was not installed.");
    // The name includes the kind of package and the processor, so a genuine package of the right
    // version for another processor is refused as well.
    if (*file != expected.file)
        return Error("The update's signature is for the file " + std::string(*file) + ", not for " +
                     expected.file + "; it was not installed.");
    return Ok();
}

// Builds the complete new folder beside the old one and exchanges the two at the end. Until that
// exchange, every error leaves the installed program untouched.
Result<void> Updater::replace_program(const UpdateOffer& offer,
                                      const std::function<void(const DownloadEvent&)>& on_event) {
    const fs::path folder = config_.executable.parent_path();
    struct stat current {};
    if (::stat(config_.executable.c_str(), &current) != 0)
        return Error("The program's own file " + config_.executable.string() +
                     " cannot be found: " + std::strerror(errno));
    // Checked before anything is downloaded.
    QV_TRY(check_program_folder(folder));
    const fs::path parent = folder.parent_path();
    // Placed in the same parent folder because a rename cannot cross file systems. The process id
    // keeps two running programs apart and lets recover_program_folder tell whose files these are.
    const fs::path staging = parent / (update_prefix(folder) + std::to_string(::getpid()));
    const fs::path archive = staging.string() + ".zip";
    // Whatever happens, neither stays: after the swap the staging name holds the old set.
    Scrap scrap({staging, archive});

    // Has to come after the Scrap object, which clears an earlier leftover that O_EXCL would
    // otherwise stumble over.
    int fd = ::open(archive.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return Error(written_beside(folder));
    auto downloaded =
        download_verified(offer.url, offer.signature,
                          {offer.version, archive_file_name(offer.version)}, fd, folder, on_event);
    ::close(fd);
    // The descriptor is closed before the result is examined, so a failed download does not leak
    // it.
    QV_TRY(downloaded);

    // Verified: the new set is unpacked beside the old one, reaches the disk, and the two
    // folders are swapped in one rename.
    if (::mkdir(staging.c_str(), 0755) != 0) return Error(written_beside(folder));
    QV_TRY(unpack_program(archive, staging, folder));
    // Syncing the files does not cover their names; the folder has to be synced too, so that its
    // entries are on the disk before it goes live.
    if (const int failure = sync_folder(staging); failure != 0)
        return Error(written_beside(folder, failure));
    // The exchange is atomic: at every moment the program's path names either the complete old
    // folder or the complete new one. A plain rename would refuse a target folder that is not
    // empty. If the kernel or file system does not support the exchange, the call fails and the
    // old program stays.
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) != 0)
        return Error("The update cannot replace " + folder.string() + ": " + std::strerror(errno));
    (void)sync_folder(parent);
    return Ok(); // the old set goes with the scrap; should this be killed, the next start removes
                 // it
}

// Downloads the Debian package under a hidden temporary name and renames it only after
// verification, so the final name does not appear on a partial or refused file. Returns the path
// of the saved package; installing it is left to the owner.
Result<fs::path> Updater::save_package(const UpdateOffer& offer, const fs::path& downloads,
                                       const std::function<void(const DownloadEvent&)>& on_event) {
    if (offer.deb_url.empty() || offer.deb_signature.empty())
        return Error("Quorvane was installed by the system's package manager, and the update "
                     "server offers no Debian package of version " +
                     offer.version + ". Install it the way this version was installed.");
    std::error_code error;
    // An error here is not examined on its own: if the folder is missing or unusable, opening the
    // file below fails and reports it.
    fs::create_directories(downloads, error);
    const fs::path target = downloads / deb_file_name(offer.version);
    const fs::path part =
        downloads / ("." + target.filename().string() + ".part-" + std::to_string(::getpid()));
    Scrap scrap({part});
    int fd = ::open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return Error(written_beside(downloads));
    auto downloaded =
        download_verified(offer.deb_url, offer.deb_signature,
                          {offer.version, target.filename().string()}, fd, downloads, on_event);
    ::close(fd);
    QV_TRY(downloaded);
    // The rename stays within one folder and replaces a package of the same name from an earlier
    // attempt. Afterwards the temporary name is gone, so the scrap finds nothing to remove.
    if (::rename(part.c_str(), target.c_str()) != 0) return Error(written_beside(downloads));
    return target;
}

namespace {

// `text` as one word of a shell command line: as it is when it holds only safe characters, else
// in single quotes.
std::string shell_quoted(const std::string& text) {
    // An empty text is not plain: it has to become '' or it would vanish from the command line.
    bool plain = !text.empty();
    for (unsigned char c : text)
        if (!std::isalnum(c) && !std::strchr("/._-+:=@%,", c)) plain = false;
    if (plain) return text;
    std::string out = "'";
    // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
    // quote added and the quoting opened again: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Walks the folders in PATH the way a shell would, but skips empty entries, which a shell takes as
// the current folder. If PATH is unset or empty, three usual folders are searched.
bool on_path(const char* program) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        // When no colon is left, find returns npos and the minimum turns that into the rest of the
        // text. The same clamp below keeps remove_prefix within bounds at the last folder.
        const size_t end = std::min(folders.find(':'), folders.size());
        const std::string file = std::string(folders.substr(0, end)) + "/" + program;
        if (end > 0 && ::access(file.c_str(), X_OK) == 0) return true;
        folders.remove_prefix(std::min(end + 1, folders.size()));
    }
    return false;
}

// Asks for the groups this process holds, not for the group's member list, so a membership granted
// after login does not count yet. An unknown group or a failed lookup gives false.
bool in_group(const char* name) {
    group storage{};
    group* entry = nullptr;
    char buffer[4096];
    if (::getgrnam_r(name, &storage, buffer, sizeof buffer, &entry) != 0 || !entry) return false;
    // The first call, with size zero, only returns the number of groups, which sizes the list for
    // the second. The effective group is compared separately below, because getgroups need not
    // include it.
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(size_t(std::max(count, 0)));
    if (count > 0 && ::getgroups(count, groups.data()) < 0) return false;
    return entry->gr_gid == ::getegid() ||
           std::find(groups.begin(), groups.end(), entry->gr_gid) != groups.end();
}

} // namespace

RootTools find_root_tools() {
    // sudo is reported only when the user also belongs to a group that is commonly allowed to use
    // it; its mere presence would suggest a command that may then be denied.
    return {.is_root = ::geteuid() == 0,
            .pkexec = on_path("pkexec"),
            .sudo =
                on_path("sudo") && (in_group("sudo") || in_group("admin") || in_group("wheel"))};
}

namespace {

// Tries the choices in a fixed order: nothing for root, then pkexec, then sudo, then su. Because
// su -c takes the command as a single word, the whole command is quoted there, and a path already
// quoted inside it is quoted a second time.
std::string as_root(const std::string& command, const RootTools& tools) {
    if (tools.is_root) return command;
    if (tools.pkexec) return "pkexec " + command;
    if (tools.sudo) return "sudo " + command;
    return "su -c " + shell_quoted(command);
}

} // namespace

// The text is for the owner to run in a shell, hence the quoting. apt takes an argument as a file
// only if it contains a slash, so pass a path with its folder, not a bare file name.
std::string package_install_command(const std::filesystem::path& package, const RootTools& tools) {
    return as_root("apt install " + shell_quoted(package.string()), tools);
}

std::string package_reinstall_command(const RootTools& tools) {
    return as_root("apt install --reinstall quorvane", tools);
}

// Without a callback this does nothing, so an Updater can be built without a way to restart.
void Updater::restart() const {
    if (restart_) restart_();
}

namespace {

// The field names and event words are what the pages receive, so they must change together with
// the pages. An unknown length is sent as null, not as 0, which would read as an empty package.
Json event_json(const DownloadEvent& event) {
    switch (event.kind) {
    case DownloadEvent::Kind::Started:
        return {{"event", "Started"},
                {"contentLength", event.content_length ? Json(*event.content_length) : Json()}};
    case DownloadEvent::Kind::Progress:
        return {{"event", "Progress"}, {"chunkLength", event.chunk_length}};
    case DownloadEvent::Kind::Finished:
        return {{"event", "Finished"}};
    }
    return {};
}

// The updater lives in the shell's start-up; a core started without it (tests, the fuzzer)
// answers this for every updater command.
constexpr const char* k_no_updater = "Updates are not available in this run of Quorvane.";

// Replaces whatever error the state lookup gave with one fixed sentence. The shared pointer
// returned keeps the updater alive for as long as the command uses it.
Result<std::shared_ptr<Updater>> updater_of(const CommandCall& call) {
    auto updater = call.state<Updater>("updater");
    if (!updater.ok()) return Error(k_no_updater);
    return updater;
}

} // namespace

void register_updater_commands(CommandTable& table) {
    // Runs in the background because it waits on the network. Null tells the page that there is no
    // update; the package addresses and signatures stay on this side, as updater_install uses the
    // stored offer and takes none from the page.
    table.add({"updater_check", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto updater, updater_of(call));
                   QV_ASSIGN_OR_RETURN(auto offer, updater->check());
                   if (!offer) return Answer(Json());
                   return Answer(Json{{"version", offer->version}, {"notes", offer->notes}});
               }});
    table.add({"updater_install", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto updater, updater_of(call));
                   App& app = call.app();
                   // Progress goes out as events while the install runs, and the command answers
                   // only at the end. Capturing `app` by reference relies on the callback being
                   // used only during this call.
                   QV_ASSIGN_OR_RETURN(auto outcome, updater->install(
                                                         [&app](const DownloadEvent& event) {
                                                             app.emit("update-download",
                                                                      event_json(event));
                                                         },
                                                         app.folders().downloads));
                   // Null means that the program's folder was replaced and the new version runs
                   // after a restart; an object means that the owner still has to run the command
                   // it holds.
                   if (!outcome.saved_package) return Answer(Json());
                   // A program of the package manager: the owner installs the saved package.
                   const std::string saved = outcome.saved_package->string();
                   return Answer(
                       Json{{"saved", saved},
                            {"command", package_install_command(saved, find_root_tools())}});
               }});
    table.add({"app_restart", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto updater, updater_of(call));
                   // The answer goes out first; the process is replaced a moment later.
                   call.app().spawn([updater] {
                       std::this_thread::sleep_for(std::chrono::milliseconds(300));
                       updater->restart();
                   });
                   return Answer(Json());
               }});
    table.add({"app_version", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto updater, updater_of(call));
                   // The same configured version that updates are compared with, so the page shows
                   // the number that the update check uses.
                   return Answer(Json(updater->config().current_version));
               }});
}

} // namespace qv
