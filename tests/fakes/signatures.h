#pragma once
// The check of a signed request as a receiver makes it, computed here on its own with OpenSSL
// over the bytes that arrived: the body signature, the time stamp and the signature of both.

#include <string>
#include <string_view>

#include "fakes/fake_server.h"

namespace qv {

// HMAC-SHA256 of `data` under `key` as lower-case hex.
std::string test_hmac_hex(std::string_view key, std::string_view data);

// "" when `request` carries X-Webhook-Signature over its body, an X-Quorvane-Timestamp in
// decimal Unix seconds within a minute of this computer's clock, and X-Quorvane-Signature over
// "{timestamp}.{body}", all under `key`; else what is wrong.
std::string signature_fault(const RecordedRequest& request, std::string_view key);

// "" when `request` carries none of the three headers; else the ones it carries.
std::string unsigned_fault(const RecordedRequest& request);

} // namespace qv
