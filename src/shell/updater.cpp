#include "shell/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "commands/readers.h"
#include "commands/responders.h"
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

constexpr std::string_view k_target = "linux";
#if defined(__x86_64__)
constexpr std::string_view k_arch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view k_arch = "aarch64";
#else
constexpr std::string_view k_arch = "unknown";
#endif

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
    auto url = parse_url(address);
    if (!url || url->hostname().empty())
        return Error("The update address " + std::string(address) + " is not a web address.");
    if (url->scheme() == "https") return Ok();
    if (url->scheme() == "http" && loopback_http && is_loopback_host(url->hostname())) return Ok();
    return Error("Updates are only downloaded over https; " + std::string(address) +
                 " is refused.");
}

std::string seconds_text(std::chrono::milliseconds span) {
    const auto seconds = (span.count() + 999) / 1000;
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

std::string size_text(size_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

struct Version {
    std::vector<uint64_t> core; // major, minor, patch
    std::vector<std::string> pre;
};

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

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto at = s.find(sep);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + 1);
    }
}

std::optional<Version> parse_version(std::string_view text) {
    if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
    if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
    Version v;
    std::string_view core = text;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        core = text.substr(0, dash);
        for (auto id : split(text.substr(dash + 1), '.')) {
            if (id.empty()) return std::nullopt;
            v.pre.emplace_back(id);
        }
    }
    auto parts = split(core, '.');
    if (parts.size() != 3) return std::nullopt;
    for (auto p : parts) {
        auto n = number(p);
        if (!n) return std::nullopt;
        v.core.push_back(*n);
    }
    return v;
}

int compare_identifiers(const std::string& a, const std::string& b) {
    auto na = number(a), nb = number(b);
    if (na && nb) return *na < *nb ? -1 : *na > *nb ? 1 : 0;
    if (na) return -1; // numeric identifiers come first
    if (nb) return 1;
    return a < b ? -1 : a > b ? 1 : 0;
}

// Writes all of `bytes`; false with errno set when the disk refuses.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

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

// The temporary file beside the executable that a download goes into; removed on failure.
class TempBeside {
public:
    explicit TempBeside(const fs::path& target) {
        std::string pattern =
            (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ >= 0) path_ = pattern;
    }
    ~TempBeside() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TempBeside(const TempBeside&) = delete;
    TempBeside& operator=(const TempBeside&) = delete;

    int fd() const { return fd_; }
    const fs::path& path() const { return path_; }
    // Closes the file and keeps it (it has been renamed away).
    int release() {
        path_.clear();
        int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_ = -1;
    fs::path path_;
};

} // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
    auto va = parse_version(a), vb = parse_version(b);
    if (!va || !vb) return std::nullopt;
    for (size_t i = 0; i < 3; ++i)
        if (va->core[i] != vb->core[i]) return va->core[i] < vb->core[i] ? -1 : 1;
    // A pre-release comes before its release.
    if (va->pre.empty() != vb->pre.empty()) return va->pre.empty() ? 1 : -1;
    for (size_t i = 0; i < va->pre.size() && i < vb->pre.size(); ++i)
        if (int c = compare_identifiers(va->pre[i], vb->pre[i])) return c;
    if (va->pre.size() != vb->pre.size()) return va->pre.size() < vb->pre.size() ? -1 : 1;
    return 0;
}

std::string fill_endpoint(std::string_view endpoint, std::string_view current_version) {
    const std::pair<std::string_view, std::string_view> names[] = {
        {"target", k_target}, {"arch", k_arch}, {"current_version", current_version}};
    std::string out(endpoint);
    for (const auto& [name, value] : names) {
        for (const std::string& placeholder :
             {"{{" + std::string(name) + "}}", "%7B%7B" + std::string(name) + "%7D%7D",
              "%7b%7b" + std::string(name) + "%7d%7d"}) {
            for (size_t at; (at = out.find(placeholder)) != std::string::npos;)
                out.replace(at, placeholder.size(), value);
        }
    }
    return out;
}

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
        if (auto key = env("QUORVANE_UPDATE_PUBKEY"); key && local) config.public_key = *key;
    }
    return config;
}

Updater::Updater(UpdaterConfig config, std::function<void()> restart)
    : config_(std::move(config)), restart_(std::move(restart)) {}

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
    offer.version = json_optional_str(*manifest, "version").value_or("");
    offer.notes = json_optional_str(*manifest, "notes").value_or("");
    offer.url = json_optional_str(*manifest, "url").value_or("");
    offer.signature = json_optional_str(*manifest, "signature").value_or("");
    if (!offer.version.empty() && offer.version[0] == 'v') offer.version.erase(0, 1);
    auto order = compare_versions(offer.version, config_.current_version);
    if (!order)
        return Error("The update server's answer names no valid version (\"" + offer.version +
                     "\").");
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
    std::lock_guard lock(mutex_);
    offer_ = offer;
    return std::optional<UpdateOffer>(std::move(offer));
}

Result<void> Updater::install(const std::function<void(const DownloadEvent&)>& on_event) {
    std::optional<UpdateOffer> offer;
    {
        std::lock_guard lock(mutex_);
        offer = offer_;
    }
    if (!offer) return Error("No update is waiting; check for updates first.");
    if (installing_.exchange(true)) return Error("An update is being installed right now.");
    auto done = download_and_swap(*offer, on_event);
    installing_ = false;
    if (done.ok()) {
        std::lock_guard lock(mutex_);
        offer_.reset();
    }
    return done;
}

Result<void> Updater::download_and_swap(const UpdateOffer& offer,
                                        const std::function<void(const DownloadEvent&)>& on_event) {
    // Both are read before anything is downloaded, so a broken one costs no download.
    QV_ASSIGN_OR_RETURN(MinisignPublicKey key, read_minisign_public_key(config_.public_key));
    QV_ASSIGN_OR_RETURN(MinisignSignature signature, read_minisign_signature(offer.signature));
    if (key.key_id != signature.key_id)
        return Error("The update is signed with another key than the one this program trusts; "
                     "it was not installed.");
    QV_TRY(check_address(offer.url, config_.loopback_http));

    const fs::path& target = config_.executable;
    struct stat current {};
    if (::stat(target.c_str(), &current) != 0)
        return Error("The program's own file " + target.string() +
                     " cannot be found: " + std::strerror(errno));
    TempBeside temp(target);
    if (temp.fd() < 0)
        return Error("The update cannot be written beside " + target.string() + ": " +
                     std::strerror(errno));

    MinisignHasher hasher;
    std::string refusal; // why the download was stopped, in the owner's words
    bool started = false;
    uint64_t received = 0, unreported = 0;
    auto last_report = std::chrono::steady_clock::now();
    auto window_start = last_report;
    uint64_t window_bytes = 0;
    const size_t cap = config_.max_package_bytes;

    HttpRequest request;
    request.url = offer.url;
    request.user_agent = std::string(k_product_name) + "/" + config_.current_version;
    request.timeout = std::chrono::milliseconds(0);
    request.stall_timeout = config_.package_stall_limit;
    request.max_redirects = 5;
    request.max_body_bytes = cap;
    request.on_body_piece = [&](const HttpResponse& head, std::string_view piece) {
        if (head.status < 200 || head.status > 299) {
            refusal =
                "The update server answered " + status_line(head.status) + " for the package.";
            return false;
        }
        if (!started) {
            auto length = content_length(head);
            if (length && *length > cap) {
                refusal =
                    "The update package is larger than " + size_text(cap) + "; it was refused.";
                return false;
            }
            started = true;
            if (on_event) on_event({DownloadEvent::Kind::Started, length, 0});
        }
        if (!write_all(temp.fd(), piece)) {
            refusal = "The update cannot be written beside " + target.string() + ": " +
                      std::strerror(errno);
            return false;
        }
        hasher.update(piece);
        received += piece.size();
        unreported += piece.size();
        window_bytes += piece.size();
        auto now = std::chrono::steady_clock::now();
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
        if (on_event && now - last_report >= k_progress_interval) {
            on_event({DownloadEvent::Kind::Progress, std::nullopt, unreported});
            unreported = 0;
            last_report = now;
        }
        return true;
    };
    auto answer = http_send(request);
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
        if (unreported) on_event({DownloadEvent::Kind::Progress, std::nullopt, unreported});
        on_event({DownloadEvent::Kind::Finished, std::nullopt, 0});
    }

    QV_TRY(verify_minisign(key, signature, hasher.finish()));

    // Verified: the new file takes the old one's mode, reaches the disk, and replaces it in one
    // rename, so the executable is always either the old program or the whole new one.
    if (::fchmod(temp.fd(), current.st_mode & 07777) != 0 || ::fsync(temp.fd()) != 0)
        return Error("The update cannot be written beside " + target.string() + ": " +
                     std::strerror(errno));
    if (::rename(temp.path().c_str(), target.c_str()) != 0)
        return Error("The update cannot replace " + target.string() + ": " + std::strerror(errno));
    temp.release();
    if (int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return Ok();
}

void Updater::restart() const {
    if (restart_) restart_();
}

namespace {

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

Result<std::shared_ptr<Updater>> updater_of(const CommandCall& call) {
    auto updater = call.state<Updater>("updater");
    if (!updater.ok()) return Error(k_no_updater);
    return updater;
}

} // namespace

void register_updater_commands(CommandTable& table) {
    table.add({"updater_check", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto updater, updater_of(call));
                   QV_ASSIGN_OR_RETURN(auto offer, updater->check());
                   if (!offer) return Answer(Json());
                   return Answer(Json{{"version", offer->version}, {"notes", offer->notes}});
               }});
    table.add({"updater_install", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto updater, updater_of(call));
                   App& app = call.app();
                   return respond_unit(updater->install([&app](const DownloadEvent& event) {
                       app.emit("update-download", event_json(event));
                   }));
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
                   return Answer(Json(updater->config().current_version));
               }});
}

} // namespace qv
