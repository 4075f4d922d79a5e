#pragma once
// One local fake for all ten affiliate networks. Every network host is reached as a path prefix
// of one FakeServer ("/api.bol.com/marketing/..."), which is how QUORVANE_AFFILIATE_BASE maps
// the hosts. `answer_all` scripts each network's token, search, lookup and list routes with
// answers in that network's own wire format; tests replace single routes as they need.

#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_server.h"

namespace qv::testing {

// The EAN every network's fixture product carries, and each network's stored credentials.
inline constexpr std::string_view k_fixture_ean = "8710103974413";

class FakeNetworks {
public:
    FakeNetworks();

    FakeServer& server() { return server_; }
    std::string base_url() const { return server_.base_url(); }
    // The path of `path` on `host`, as the fake sees it.
    static std::string at(std::string_view host, std::string_view path);

    // Scripts every network with one product (the fixture EAN), its token and its lists.
    void answer_all();
    // The requests that reached one host, in arrival order.
    std::vector<RecordedRequest> requests_to(std::string_view host) const;

    // Credentials that complete each network's required fields.
    static std::string credentials_json(std::string_view network);

private:
    FakeServer server_;
};

} // namespace qv::testing
