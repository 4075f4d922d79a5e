/*
 * Holds both halves of the exchange that brings a running program forward. ask_to_come_forward is
 * the asking half: it sends a challenge, checks the proof in the answer and only then sends its
 * request. PresentNonces is the answering half's memory of the nonces it gave out. Both halves
 * depend on present_proof and present_request_mac, whose texts must stay the same byte for byte in
 * both processes.
 */
#include "shell/present.h"

#include <algorithm>

#include "platform/crypto.h"
#include "platform/http.h"
#include "platform/json.h"

namespace qv {

namespace {

constexpr size_t k_nonce_bytes = 32;
constexpr size_t k_nonces_kept = 64;
constexpr auto k_nonce_life = std::chrono::seconds(30);

// A body that is no object, a missing member and a member of another type all give an empty
// string, which the caller takes as not proven.
std::string text_member(const Json& object, const char* name) {
    if (!object.is_object()) return {};
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

HttpRequest bridge_post(int port, std::string_view path, std::string_view header,
                        std::string value) {
    HttpRequest request;
    request.method = "POST";
    request.url = "http://127.0.0.1:" + std::to_string(port) + std::string(path);
    request.headers = {{std::string(header), std::move(value)}};
    // Whatever listens on the port is still unknown, so the time and the size of its answer are
    // bounded.
    request.timeout = std::chrono::seconds(5);
    request.connect_timeout = std::chrono::seconds(2);
    request.max_body_bytes = 4096;
    return request;
}

} // namespace

std::string present_proof(std::string_view token, std::string_view challenge,
                          std::string_view nonce) {
    // Newlines part the fields, and a hex challenge or nonce cannot contain one, so each text
    // stands for just one pair.
    return hmac_sha256_hex(token, "quorvane present proof\n" + std::string(challenge) + "\n" +
                                      std::string(nonce));
}

std::string present_request_mac(std::string_view token, std::string_view nonce) {
    return hmac_sha256_hex(token, "quorvane present\n" + std::string(nonce));
}

bool is_present_nonce(std::string_view text) {
    return text.size() == 2 * k_nonce_bytes && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string PresentNonces::issue() {
    std::string nonce = random_hex(k_nonce_bytes);
    std::lock_guard lock(mutex_);
    // Nonces expire in the order they were issued, so the front is the one nearest its end. The
    // 65th issue drops the first even if its 30 seconds are not over. Expired ones are not swept;
    // they stay until redeemed or pushed out.
    if (issued_.size() == k_nonces_kept) issued_.pop_front();
    issued_.push_back({nonce, std::chrono::steady_clock::now() + k_nonce_life});
    return nonce;
}

bool PresentNonces::redeem(std::string_view nonce) {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    for (auto it = issued_.begin(); it != issued_.end(); ++it) {
        if (!equal_constant_time(it->nonce, nonce)) continue;
        // Read before the erase, which invalidates the iterator. An expired nonce is removed as
        // well, but gives false.
        const bool alive = it->until > now;
        issued_.erase(it);
        return alive;
    }
    return false;
}

PresentOutcome ask_to_come_forward(int port, std::string_view token) {
    using Kind = PresentOutcome::Kind;
    const std::string challenge = random_hex(k_nonce_bytes);
    auto hello = http_send(
        bridge_post(port, "/api/present/challenge", k_present_challenge_header, challenge));
    if (!hello.ok()) return {Kind::NoAnswer, {}};
    if (hello->status != 200)
        return {Kind::NotProven, "it answered with status " + std::to_string(hello->status)};
    auto body = parse_json(hello->body);
    const std::string nonce = body.ok() ? text_member(*body, "nonce") : std::string();
    const std::string proof = body.ok() ? text_member(*body, "proof") : std::string();
    // The nonce comes from a program that has proven nothing yet and goes into a header below, so
    // its form is checked first.
    if (!is_present_nonce(nonce) || proof.empty())
        return {Kind::NotProven, "its answer is not Quorvane's"};
    // The proof covers the challenge made for this call, so an answer recorded from an earlier
    // exchange does not match.
    if (!equal_constant_time(proof, present_proof(token, challenge, nonce)))
        return {Kind::NotProven, "its proof does not match the token of this data folder"};

    auto asked = http_send(bridge_post(port, "/api/present", k_present_header,
                                       nonce + " " + present_request_mac(token, nonce)));
    // The program may stop between the two requests, so no answer is still an ordinary outcome
    // here.
    if (!asked.ok()) return {Kind::NoAnswer, {}};
    if (asked->status == 204) return {Kind::BroughtForward, {}};
    return {Kind::NotProven, "it did not take the request to come forward (status " +
                                 std::to_string(asked->status) + ")"};
}

} // namespace qv
