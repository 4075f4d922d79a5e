#pragma once
// Digests, signatures and encodings on OpenSSL 3.

#include "platform/result.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct evp_pkey_st;

namespace qv {

// SHA-256 of the bytes as 64 lower-case hex characters.
std::string sha256_hex(std::string_view data);

// HMAC-SHA256 of `data` under `key` as 64 lower-case hex characters (signs requests to sites).
std::string hmac_sha256_hex(std::string_view key, std::string_view data);

// Whether two texts are equal, in a time that depends only on their lengths: for comparing a
// secret (a token, a MAC) with what a caller sent.
bool equal_constant_time(std::string_view a, std::string_view b);

// Standard Base64 (RFC 4648 alphabet with "+" and "/", padded with "=").
std::string base64_encode(std::string_view bytes);

// The bytes of canonical standard Base64: padding required, no white space, unused bits of the
// last symbol zero. Fails with a sentence naming the first fault.
Result<std::string> base64_decode(std::string_view text);

// `n_bytes` bytes from the operating system's secure random source, as 2 * n_bytes lower-case
// hex characters. Aborts when no secure randomness is available: a guessable token is worse
// than no program.
std::string random_hex(size_t n_bytes);

// Base64url without padding (RFC 4648, section 5): the encoding of JSON Web Tokens.
std::string base64url_encode(std::string_view bytes);

// An RSA private key read from PEM text.
struct RsaPrivateKey {
    std::shared_ptr<evp_pkey_st> key;
};

// Reads an unencrypted PKCS #8 block holding an RSA key, else a PKCS #1 RSA block. Encrypted
// blocks are refused: the passphrase callback always fails, so nothing ever prompts on a
// terminal. The error is the key reader's reason of the last attempt.
Result<RsaPrivateKey> read_rsa_private_key_pem(std::string_view pem);

// The RSASSA-PKCS1-v1_5 signature over SHA-256 of `data`, as raw bytes; the signer's reason on
// failure.
Result<std::string> rsa_sha256_sign(const RsaPrivateKey& key, std::string_view data);

} // namespace qv
