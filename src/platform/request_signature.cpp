/*
 * Signs a request body twice under one key, alone and behind a time stamp and nonce, and appends
 * both signatures to the headers with the two values the second one covers.
 */
#include "platform/request_signature.h"

#include <chrono>
#include <string>

#include "platform/crypto.h"
#include "platform/time.h"

namespace qv {

void add_signature_headers(HttpHeaders& headers, std::string_view key, std::string_view body) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        system_clock().utc_now().time_since_epoch());
    const std::string timestamp = std::to_string(now.count());
    const std::string nonce = random_hex(16);
    // The headers below carry these same strings, so the signed text can be rebuilt byte for byte.
    std::string timed = timestamp;
    timed += '.';
    timed += nonce;
    timed += '.';
    timed += body;
    headers.emplace_back(std::string(k_body_signature_header), hmac_sha256_hex(key, body));
    headers.emplace_back(std::string(k_timestamp_header), timestamp);
    headers.emplace_back(std::string(k_nonce_header), nonce);
    headers.emplace_back(std::string(k_timed_signature_header), hmac_sha256_hex(key, timed));
}

} // namespace qv
