#include "platform/request_signature.h"

#include <chrono>
#include <string>

#include "platform/crypto.h"

namespace qv {

void add_signature_headers(HttpHeaders& headers, std::string_view key, std::string_view body,
                           TimePoint sent_at) {
    const std::string timestamp = std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(sent_at.time_since_epoch()).count());
    std::string timed = timestamp;
    timed += '.';
    timed += body;
    headers.emplace_back(std::string(k_body_signature_header), hmac_sha256_hex(key, body));
    headers.emplace_back(std::string(k_timestamp_header), timestamp);
    headers.emplace_back(std::string(k_timed_signature_header), hmac_sha256_hex(key, timed));
}

void add_signature_headers(HttpHeaders& headers, std::string_view key, std::string_view body) {
    add_signature_headers(headers, key, body, system_clock().utc_now());
}

} // namespace qv
