#pragma once
// Digests, signatures and encodings on OpenSSL 3.

#include "platform/result.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// SHA-256 of the bytes as 64 lower-case hex characters.
std::string sha256_hex(std::string_view data);

// HMAC-SHA256 of `data` under `key` as 64 lower-case hex characters (signs requests to sites).
std::string hmac_sha256_hex(std::string_view key, std::string_view data);

// Standard Base64 (RFC 4648 alphabet with "+" and "/", padded with "=").
std::string base64_encode(std::string_view bytes);

// The bytes of canonical standard Base64: padding required, no white space, unused bits of the
// last symbol zero. Fails with a sentence naming the first fault.
Result<std::string> base64_decode(std::string_view text);

// `n_bytes` bytes from the operating system's secure random source, as 2 * n_bytes lower-case
// hex characters. Aborts when no secure randomness is available: a guessable token is worse
// than no program.
std::string random_hex(size_t n_bytes);

} // namespace qv
