#pragma once
// One local fake for all ten affiliate networks. Every network host is reached as a path prefix
// of one FakeServer ("/api.bol.com/marketing/..."), which is how QUORVANE_AFFILIATE_BASE maps
// the hosts. `answer_all` scripts each network's token, search, lookup and list routes with
// answers in that network's own wire format; tests replace single routes as they need.

#include <cstddef>
#include <memory>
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

// A body served piece by piece that holds back everything from `hold_at` bytes on until it is
// released (at the latest when it goes out of scope). A client that needs only the bytes before
// that point finishes while the rest is unsent; one that wants more waits until its time-out.
class HeldBody {
public:
    HeldBody(std::string body, size_t hold_at, size_t piece_size = 4096);
    ~HeldBody();
    HeldBody(const HeldBody&) = delete;
    HeldBody& operator=(const HeldBody&) = delete;

    // The answer for FakeServer::stream, with the given status and headers.
    StreamedAnswer answer(int status = 200, FakeHeaders headers = {}) const;
    void release();
    // The bytes handed to the connection so far.
    size_t handed_out() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace qv::testing
