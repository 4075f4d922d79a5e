/*
 * Recomputes a request's signatures from the received bytes and reports every mismatch as text, so
 * that a test can compare the result with "" and see all faults at once. The signed and the
 * unsigned check look at the same four headers.
 */
#include "fakes/signatures.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace qv {

std::string test_hmac_hex(std::string_view key, std::string_view data) {
    // Large enough for any OpenSSL digest; SHA-256 fills 32 bytes, which become 64 hex digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &length);
    std::string hex;
    // Two digits and the closing null; byte 10 gives "0a", as "%02x" keeps the leading zero.
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

std::string signature_fault(const RecordedRequest& request, std::string_view key) {
    std::string faults;
    const auto fault = [&](const std::string& text) {
        if (!faults.empty()) faults += "; ";
        faults += text;
    };
    const std::string body_signature = request.header("X-Webhook-Signature").value_or("<none>");
    if (body_signature != test_hmac_hex(key, request.body))
        fault("X-Webhook-Signature is " + body_signature);
    const std::string timestamp = request.header("X-Quorvane-Timestamp").value_or("");
    // At most 12 digits, so that atoll below cannot overflow.
    const bool digits = !timestamp.empty() && timestamp.size() <= 12 &&
                        timestamp.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) {
        fault("X-Quorvane-Timestamp is \"" + timestamp + "\"");
    } else {
        const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
        // Early and late both count: 60 seconds off passes, 61 is a fault.
        if (std::llabs(std::atoll(timestamp.c_str()) - now) > 60)
            fault("X-Quorvane-Timestamp " + timestamp + " is not now (" + std::to_string(now) +
                  ")");
    }
    const std::string nonce = request.header("X-Quorvane-Nonce").value_or("");
    if (nonce.size() != 32 || nonce.find_first_not_of("0123456789abcdef") != std::string::npos)
        fault("X-Quorvane-Nonce is \"" + nonce + "\"");
    // Checked over the header texts as they came, joined by dots as timestamp, nonce, body, even
    // when one of them was already faulted above.
    const std::string timed = request.header("X-Quorvane-Signature").value_or("<none>");
    if (timed != test_hmac_hex(key, timestamp + "." + nonce + "." + request.body))
        fault("X-Quorvane-Signature is " + timed);
    return faults;
}

std::string unsigned_fault(const RecordedRequest& request) {
    std::string carried;
    for (const char* name : {"X-Webhook-Signature", "X-Quorvane-Timestamp", "X-Quorvane-Nonce",
                             "X-Quorvane-Signature"})
        if (request.header(name)) carried += std::string(carried.empty() ? "" : ", ") + name;
    return carried;
}

} // namespace qv
