#pragma once
// The signature headers of a request to one of the owner's receivers, made with the secret the
// two share.

#include <string_view>

#include "platform/http.h"

namespace qv {

inline constexpr std::string_view k_body_signature_header = "X-Webhook-Signature";
inline constexpr std::string_view k_timestamp_header = "X-Quorvane-Timestamp";
inline constexpr std::string_view k_timed_signature_header = "X-Quorvane-Signature";
inline constexpr std::string_view k_nonce_header = "X-Quorvane-Nonce";

// Appends, in this order: X-Webhook-Signature, the HMAC-SHA256 of `body` under `key` (what an
// owner's own endpoint checks); X-Quorvane-Timestamp, now in Unix seconds by the system's wall
// clock (the receiver compares it with its own clock, whatever clock the caller runs on);
// X-Quorvane-Nonce, 32 random hex characters new for this request; and X-Quorvane-Signature, the
// HMAC-SHA256 of "{timestamp}.{nonce}.{body}". The receivers take only a recent time stamp and a
// signature they have not seen before, so that a request caught once cannot be sent again later;
// the nonce keeps two requests with one body in one second apart. Hex in lower case, the time
// stamp in decimal ASCII.
void add_signature_headers(HttpHeaders& headers, std::string_view key, std::string_view body);

} // namespace qv
