/*
 * Wraps OpenSSL's digests, MAC, random source and RSA signing, and does hex and Base64 by hand.
 * Failures take two ways: functions returning a Result report a reason, while those returning a
 * plain string abort, having no way to report one. A signing key goes from PEM text through
 * decode_rsa into an RsaPrivateKey and from there to rsa_sha256_sign. OpenSSL's error queue is
 * shared by all calls on a thread, so the RSA functions empty it first and openssl_reason drains
 * it after a failure.
 */
#include "platform/crypto.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

namespace qv {

namespace {

std::string to_hex(const unsigned char* bytes, size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(n * 2, '\0');
    for (size_t i = 0; i < n; ++i) {
        // High half first: the byte 0xAF gives 10 and 15, written "af".
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    return out;
}

// Ends the program because the callers return bare strings, and a half-made digest or token would
// look like a real one.
[[noreturn]] void crypto_failure(const char* what) {
    std::fprintf(stderr, "OpenSSL failure: %s\n", what);
    std::abort();
}

// A symbol's position is its 6-bit value. symbol_value is the inverse of this table, so the two
// must change together.
constexpr char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of a Base64 symbol, or -1.
int symbol_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Writes the byte as its decimal number, so "*" reads "Invalid symbol 42, offset 3." and an
// unprintable byte never lands in the message.
std::string invalid_symbol(const char* kind, size_t offset, unsigned char c) {
    return std::string("Invalid ") + kind + " " + std::to_string(c) + ", offset " +
           std::to_string(offset) + ".";
}

// The reason of the newest error on OpenSSL's queue (the queue is emptied), or `fallback`.
std::string openssl_reason(const char* fallback) {
    // ERR_get_error takes the oldest entry first, so the last code before 0 is the newest.
    unsigned long code = 0;
    unsigned long newest = 0;
    while ((code = ERR_get_error()) != 0) newest = code;
    if (newest == 0) return fallback;
    const char* reason = ERR_reason_error_string(newest);
    if (reason) return reason;
    // Some codes have no reason text; these get OpenSSL's generic line, cut to fit the buffer.
    char buffer[256];
    ERR_error_string_n(newest, buffer, sizeof buffer);
    return buffer;
}

// Refuses every passphrase request: a key that needs one is not read.
int refuse_passphrase(char*, int, int, void*) { return -1; }

// One decoding attempt of PEM text into an RSA key of the given structure.
Result<RsaPrivateKey> decode_rsa(std::string_view pem, const char* structure) {
    // Entries left by earlier calls would otherwise be reported as the reason of this attempt.
    ERR_clear_error();
    EVP_PKEY* pkey = nullptr;
    OSSL_DECODER_CTX* ctx = OSSL_DECODER_CTX_new_for_pkey(
        &pkey, "PEM", structure, "RSA", OSSL_KEYMGMT_SELECT_PRIVATE_KEY, nullptr, nullptr);
    if (!ctx) return Error(openssl_reason("unsupported key format"));
    OSSL_DECODER_CTX_set_pem_password_cb(ctx, refuse_passphrase, nullptr);
    const auto* data = reinterpret_cast<const unsigned char*>(pem.data());
    // The decoder moves the pointer and lowers the length as it reads, so it gets local copies.
    size_t length = pem.size();
    const int decoded = OSSL_DECODER_from_data(ctx, &data, &length);
    OSSL_DECODER_CTX_free(ctx);
    if (decoded != 1 || !pkey) {
        // Freeing a null key does nothing, so this serves both a failed decode and a missing key.
        EVP_PKEY_free(pkey);
        return Error(openssl_reason("no RSA private key found"));
    }
    ERR_clear_error();
    // The shared pointer takes over the key; copies of RsaPrivateKey share it and the last one
    // frees it.
    return RsaPrivateKey{std::shared_ptr<evp_pkey_st>(pkey, EVP_PKEY_free)};
}

} // namespace

std::string base64url_encode(std::string_view bytes) {
    // Reuses the standard encoding and adapts it: the single byte 0xFF becomes "/w==", loses its
    // padding and ends as "_w".
    std::string out = base64_encode(bytes);
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    return out;
}

Result<RsaPrivateKey> read_rsa_private_key_pem(std::string_view pem) {
    if (auto pkcs8 = decode_rsa(pem, "PrivateKeyInfo"); pkcs8.ok()) return pkcs8;
    return decode_rsa(pem, "type-specific");
}

Result<std::string> rsa_sha256_sign(const RsaPrivateKey& key, std::string_view data) {
    // A default-made RsaPrivateKey holds no key.
    if (!key.key) return Error("no key");
    ERR_clear_error();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx) return Error(openssl_reason("out of memory"));
    // Belongs to ctx and is freed with it, so it must not be freed here.
    EVP_PKEY_CTX* pctx = nullptr;
    if (EVP_DigestSignInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key.key.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1)
        return Error(openssl_reason("signer set-up failed"));
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    // Signing takes two calls: with a null buffer the first only reports the largest size, 256
    // bytes for a 2048-bit key, and the second signs and sets the length really written, to which
    // the string is then cut.
    size_t length = 0;
    if (EVP_DigestSign(ctx.get(), nullptr, &length, bytes, data.size()) != 1)
        return Error(openssl_reason("signing failed"));
    std::string signature(length, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       bytes, data.size()) != 1)
        return Error(openssl_reason("signing failed"));
    signature.resize(length);
    return signature;
}

std::string sha256_hex(std::string_view data) {
    // The buffer fits OpenSSL's largest digest; `length` comes back as 32 here, and only those
    // bytes are turned into hex.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        crypto_failure("SHA-256");
    return to_hex(digest.data(), length);
}

std::string hmac_sha256_hex(std::string_view key, std::string_view data) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    size_t length = 0;
    // OpenSSL refuses a null key pointer even when its length is zero; an empty key is a valid
    // (if weak) HMAC key, so point at a dummy byte.
    static const unsigned char no_key = 0;
    const void* key_bytes = key.empty() ? &no_key : static_cast<const void*>(key.data());
    // Answers a null pointer on failure; mac.size() bounds what it may write.
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key_bytes, key.size(),
                   reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac.data(),
                   mac.size(), &length))
        crypto_failure("HMAC-SHA256");
    return to_hex(mac.data(), length);
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    // The exact final length: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form 24 bits, read as four groups of 6: "abc" is 0x616263, giving 24, 22, 9
        // and 35, or "YWJj".
        uint32_t v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
        out += k_alphabet[v >> 18];
        out += k_alphabet[(v >> 12) & 63];
        out += k_alphabet[(v >> 6) & 63];
        out += k_alphabet[v & 63];
    }
    size_t rest = bytes.size() - i;
    // One byte fills two symbols, the second padded with four zero bits: "a" gives 24 and 16,
    // "YQ==". Two bytes fill three symbols with two zero bits. base64_decode insists on those
    // zeros.
    if (rest == 1) {
        uint32_t v = b(i) << 16;
        out += k_alphabet[v >> 18];
        out += k_alphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        uint32_t v = (b(i) << 16) | (b(i + 1) << 8);
        out += k_alphabet[v >> 18];
        out += k_alphabet[(v >> 12) & 63];
        out += k_alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Checks symbols, padding place, length and padding count before decoding, so the decoding loop
// never meets a symbol value of -1. The empty text passes and gives an empty string.
Result<std::string> base64_decode(std::string_view text) {
    size_t symbols = text.find('=');
    if (symbols == std::string_view::npos) symbols = text.size();
    for (size_t i = 0; i < symbols; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (symbol_value(c) < 0) return Error(invalid_symbol("symbol", i, c));
    }
    // Padding may only close the text: a symbol after an "=" makes that "=" the bad symbol.
    for (size_t i = symbols; i < text.size(); ++i) {
        if (text[i] != '=') return Error(invalid_symbol("symbol", symbols, '='));
    }
    // One symbol left over carries 6 bits, too few for a byte, so no padding could make it valid.
    if (symbols % 4 == 1) return Error("Invalid input length: " + std::to_string(symbols));
    size_t padding = text.size() - symbols;
    // Six symbols need 2 "="; the outer % 4 turns the 4 of a full group into 0.
    if (padding != (4 - symbols % 4) % 4) return Error("Invalid padding");

    std::string out;
    out.reserve(symbols / 4 * 3 + 2);
    // Only the lowest `count` bits are still pending; older ones are shifted out or masked off.
    // Over a group of four symbols `count` ends at 6, 4, 2 and 0. "YQ==" leaves four zero bits and
    // decodes to "a", while "YR==" leaves 0001 and is refused.
    uint32_t bits = 0;
    int count = 0;
    for (size_t i = 0; i < symbols; ++i) {
        bits =
            (bits << 6) | static_cast<uint32_t>(symbol_value(static_cast<unsigned char>(text[i])));
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    // Bits left over after the last whole byte must be zero, or two texts would decode alike.
    if (count > 0 && (bits & ((1u << count) - 1)) != 0)
        return Error(invalid_symbol("last symbol", symbols - 1,
                                    static_cast<unsigned char>(text[symbols - 1])));
    return out;
}

bool equal_constant_time(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp takes a single length, so the sizes must match before it reads both texts.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string random_hex(size_t n_bytes) {
    std::string bytes(n_bytes, '\0');
    // Zero bytes skip the random source and give the empty text. RAND_bytes takes an int, so
    // n_bytes has to fit one.
    if (n_bytes > 0 &&
        RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n_bytes)) != 1)
        crypto_failure("no secure random source");
    return to_hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

} // namespace qv
