#pragma once
// Test sites served by Debian's nginx from a generated folder: the test writes the files, the
// site starts nginx on a free loopback port in a temporary folder of its own and stops it again
// when it goes away.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/temp_folder.h"

namespace qv::test_support {

// A loopback port that nothing listened on a moment ago.
int free_loopback_port();
// "http://127.0.0.1:<port>/" on a port that refuses connections.
std::string refused_address();

class NginxSite {
public:
    // `server_config` goes inside the server block (redirects, headers ...). The port is chosen
    // here, so the site's files may name its address before it starts.
    explicit NginxSite(std::string server_config = "", int workers = 1);
    ~NginxSite();
    NginxSite(const NginxSite&) = delete;
    NginxSite& operator=(const NginxSite&) = delete;

    // Writes `content` to the file at `path` (below the site's root; folders are made).
    void write(std::string_view path, std::string_view content) const;
    // Starts nginx and waits until it accepts connections; aborts the test program if it cannot.
    void start();

    std::string base_url() const; // "http://127.0.0.1:PORT", no slash at the end
    const std::filesystem::path& root() const { return root_; }
    // The requests nginx logged so far, one "METHOD URI STATUS" line each.
    std::vector<std::string> access_log() const;

private:
    testing::TempFolder folder_;
    std::filesystem::path root_;
    std::string server_config_;
    int workers_ = 1;
    int port_ = 0;
    pid_t pid_ = -1;
};

} // namespace qv::test_support
