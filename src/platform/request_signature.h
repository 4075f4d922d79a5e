#pragma once
// The signature headers of a request to one of the owner's receivers, made with the secret the
// two share.

#include <string_view>

#include "platform/http.h"

namespace qv {

inline constexpr std::string_view k_body_signature_header = "X-Webhook-Signature";
inline constexpr std::string_view k_timestamp_header = "X-Quorvane-Timestamp";
inline constexpr std::string_view k_timed_signature_header = "X-Quorvane-Signature";

// Appends, in this order: X-Webhook-Signature, the HMAC-SHA256 of `body` under `key` (what an
// owner's own endpoint checks); X-Quorvane-Timestamp, now in Unix seconds by the system's wall
// clock (the receiver compares it with its own clock, whatever clock the caller runs on); and
// X-Quorvane-Signature, the HMAC-SHA256 of "{timestamp}.{body}". The receivers take only a recent
// time stamp and a signature they have not seen before, so that a request caught once cannot be
// sent again later. Hex in lower case, the time stamp in decimal ASCII.
void add_signature_headers(HttpHeaders& headers, std::string_view key, std::string_view body);

} // namespace qv
