#pragma once
// A second start on a data folder asks the program holding it to come forward, over that
// program's bridge on the port recorded in the lock file. That port may by then belong to
// another program (a stopping Quorvane lets go of its port before its lock), so nothing the
// second start sends is of use to whatever listens there: the program first proves that it
// holds the run's token, and the request to come forward is good for one nonce of its own.
// The token itself never leaves either process.
//
//   POST /api/present/challenge  X-Quorvane-Challenge: C   200 {"nonce": N, "proof": P}
//   POST /api/present            X-Quorvane-Present: N M   204
//
// C is a fresh random challenge of the second start and N one of the program's; P and M are
// HMAC-SHA256 under the token (present_proof, present_request_mac), each over its own text so
// that neither stands in for the other.

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

namespace qv {

inline constexpr std::string_view k_present_challenge_header = "X-Quorvane-Challenge";
inline constexpr std::string_view k_present_header = "X-Quorvane-Present";

// The program's proof that it holds `token`: bound to the caller's challenge and its own nonce.
std::string present_proof(std::string_view token, std::string_view challenge,
                          std::string_view nonce);
// What authorises one request to come forward with the program's `nonce`.
std::string present_request_mac(std::string_view token, std::string_view nonce);

// Whether `text` has the form of a challenge or nonce: 64 lower-case hex digits.
bool is_present_nonce(std::string_view text);

// The bridge's nonces: each is good for one request within 30 s; the newest 64 are kept.
class PresentNonces {
public:
    std::string issue();
    // True once for an issued nonce that has not expired; it is used up then.
    bool redeem(std::string_view nonce);

private:
    struct Issued {
        std::string nonce;
        std::chrono::steady_clock::time_point until;
    };
    std::mutex mutex_;
    std::deque<Issued> issued_;
};

struct PresentOutcome {
    enum class Kind {
        BroughtForward, // the program proved itself and came forward
        NoAnswer,       // nothing answers on the port (it may be starting or stopping)
        NotProven,      // something answered that could not prove it holds the token
    };
    Kind kind = Kind::NoAnswer;
    // For NotProven: what answered instead, as the end of a sentence ("it answered with status
    // 404").
    std::string found;
};

// Asks the program on 127.0.0.1:`port` that holds `token` to come forward, as above.
PresentOutcome ask_to_come_forward(int port, std::string_view token);

} // namespace qv
