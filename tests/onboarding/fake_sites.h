#pragma once
// Fake owner sites over HTTPS for the onboarding probes: one TLS server on a loopback port that
// answers by Host header and path, a certificate authority and server certificate made for the
// test (openssl command line), and the test-only client hooks that lead the made-up host names
// to that port and trust that authority. Hosts that are not listed do not resolve (.test names
// never do), so they stand for dead domains.

#if !defined(CPPHTTPLIB_OPENSSL_SUPPORT)
#error "build with the cpp-httplib pkg-config flags"
#endif
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fakes/scoped_env.h"
#include "fakes/temp_folder.h"

namespace qv::testing {

struct SitePage {
    SitePage(int status_code = 200, std::string text = "",
             std::vector<std::pair<std::string, std::string>> fields = {},
             std::string type = "text/html; charset=utf-8")
        : status(status_code), body(std::move(text)), headers(std::move(fields)),
          content_type(std::move(type)) {}
    int status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string content_type;
};

// Writes a CA and a server certificate for `hosts` into `folder`; false when openssl failed.
inline bool make_test_certificates(const std::filesystem::path& folder,
                                   const std::vector<std::string>& hosts) {
    std::string names;
    for (const std::string& host : hosts) names += (names.empty() ? "DNS:" : ",DNS:") + host;
    {
        std::ofstream ext(folder / "site.ext");
        ext << "subjectAltName=" << names << "\nbasicConstraints=CA:FALSE\n";
    }
    const std::string dir = folder.string();
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    const std::string commands[] = {
        "openssl req -x509" + key + "-keyout " + dir + "/ca.key -out " + dir +
            "/ca.pem -days 2 -subj /CN=Quorvane-test-CA",
        "openssl req" + key + "-keyout " + dir + "/site.key -out " + dir +
            "/site.csr -subj /CN=fake-site",
        "openssl x509 -req -in " + dir + "/site.csr -CA " + dir + "/ca.pem -CAkey " + dir +
            "/ca.key -CAcreateserial -out " + dir + "/site.pem -days 2 -extfile " + dir +
            "/site.ext",
    };
    for (const std::string& command : commands)
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return false;
    return true;
}

class FakeSites {
public:
    explicit FakeSites(std::vector<std::string> hosts) : hosts_(std::move(hosts)) {
        if (!make_test_certificates(dir_.path(), hosts_)) {
            ADD_FAILURE() << "openssl could not make the test certificates";
            std::abort();
        }
        server_ = std::make_unique<httplib::SSLServer>((dir_.path() / "site.pem").c_str(),
                                                       (dir_.path() / "site.key").c_str());
        server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::string host = req.get_header_value("Host");
            if (auto colon = host.find(':'); colon != std::string::npos) host.resize(colon);
            std::lock_guard lock(mutex_);
            requested_.push_back(host + req.path);
            // A page listed with its query ("/index.php?rest_route=/x") answers only that query;
            // other pages answer whatever query comes with them.
            std::string query;
            for (const auto& [name, value] : req.params)
                query += (query.empty() ? "?" : "&") + name + "=" + value;
            auto found = pages_.find(host + " " + req.path + query);
            if (found == pages_.end()) found = pages_.find(host + " " + req.path);
            if (found == pages_.end()) {
                res.status = 404;
                res.set_content("not here", "text/plain");
                return;
            }
            res.status = found->second.status;
            for (const auto& [name, value] : found->second.headers) res.set_header(name, value);
            res.set_content(found->second.body, found->second.content_type);
        });
        port_ = server_->bind_to_any_port("127.0.0.1");
        listener_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::string map;
        for (const std::string& host : hosts_)
            map += (map.empty() ? "" : ",") + host + ":443:127.0.0.1:" + std::to_string(port_);
        connect_to_ = std::make_unique<ScopedEnv>("QUORVANE_TEST_CONNECT_TO", map);
        ca_file_ =
            std::make_unique<ScopedEnv>("QUORVANE_TEST_CA_FILE", (dir_.path() / "ca.pem").string());
    }
    ~FakeSites() {
        server_->stop();
        listener_.join();
    }
    FakeSites(const FakeSites&) = delete;
    FakeSites& operator=(const FakeSites&) = delete;

    // The answer to GET https://{host}{path}; unlisted paths answer 404.
    void page(const std::string& host, const std::string& path, SitePage page) {
        std::lock_guard lock(mutex_);
        pages_[host + " " + path] = std::move(page);
    }
    // A redirect from https://{host}{path} to `location`.
    void redirect(const std::string& host, const std::string& path, const std::string& location) {
        page(host, path, SitePage{301, "", {{"Location", location}}, "text/html"});
    }
    // Every host and path asked for, as "host/path", in order.
    std::vector<std::string> requested() const {
        std::lock_guard lock(mutex_);
        return requested_;
    }

private:
    TempFolder dir_;
    std::vector<std::string> hosts_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread listener_;
    int port_ = -1;
    std::unique_ptr<ScopedEnv> connect_to_;
    std::unique_ptr<ScopedEnv> ca_file_;
    mutable std::mutex mutex_;
    std::map<std::string, SitePage> pages_;
    std::vector<std::string> requested_;
};

} // namespace qv::testing
