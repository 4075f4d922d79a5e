#pragma once
// A minisign key pair made in the test with libsodium, and signatures in minisign's file form,
// so the updater's tests sign their own packages.

#include <sodium.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/crypto.h"

namespace qv::testing {

// The processor as the update server's file names give it.
#if defined(__aarch64__)
inline constexpr const char* k_release_arch = "aarch64";
inline constexpr const char* k_release_deb_arch = "arm64";
#else
inline constexpr const char* k_release_arch = "x86_64";
inline constexpr const char* k_release_deb_arch = "amd64";
#endif

// The trusted comment a release file's signature carries: its file name and version.
inline std::string release_comment(const std::string& version, const std::string& file) {
    return "timestamp:1\tfile:" + file + "\tversion:" + version;
}
inline std::string archive_comment(const std::string& version) {
    return release_comment(version, "quorvane-" + version + "-linux-" +
                                        std::string(k_release_arch) + ".zip");
}
inline std::string deb_comment(const std::string& version) {
    return release_comment(version,
                           "quorvane_" + version + "_" + std::string(k_release_deb_arch) + ".deb");
}

class MinisignSigner {
public:
    MinisignSigner() {
        if (sodium_init() < 0) std::abort();
        crypto_sign_keypair(public_, secret_);
        randombytes_buf(key_id_, sizeof key_id_);
    }

    // The key line of the public-key file.
    std::string key_line() const {
        return base64_encode("Ed" + bytes(key_id_, 8) + bytes(public_, 32));
    }
    // The public-key file's text, Base64-encoded: the form the program carries.
    std::string public_key() const { return base64_encode(public_file()); }
    std::string public_file() const {
        return "untrusted comment: minisign public key " + hex_id() + "\n" + key_line() + "\n";
    }

    // The signature file of `file`, as text; by default signed as the program archive of
    // version 0.1.31.
    std::string signature_file(std::string_view file,
                               const std::string& trusted = archive_comment("0.1.31")) const {
        unsigned char digest[64];
        crypto_generichash(digest, sizeof digest,
                           reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                           nullptr, 0);
        unsigned char sig[64];
        crypto_sign_detached(sig, nullptr, digest, sizeof digest, secret_);
        std::string global_input = bytes(sig, 64) + trusted;
        unsigned char global[64];
        crypto_sign_detached(global, nullptr,
                             reinterpret_cast<const unsigned char*>(global_input.data()),
                             global_input.size(), secret_);
        return "untrusted comment: signature from minisign secret key\n" +
               base64_encode("ED" + bytes(key_id_, 8) + bytes(sig, 64)) +
               "\ntrusted comment: " + trusted + "\n" + base64_encode(bytes(global, 64)) + "\n";
    }
    // The same, Base64-encoded: the form an update manifest carries.
    std::string signature(std::string_view file,
                          const std::string& trusted = archive_comment("0.1.31")) const {
        return base64_encode(signature_file(file, trusted));
    }

private:
    static std::string bytes(const unsigned char* p, size_t n) {
        return std::string(reinterpret_cast<const char*>(p), n);
    }
    std::string hex_id() const {
        std::string out;
        char b[3];
        for (int i = 7; i >= 0; --i) {
            std::snprintf(b, sizeof b, "%02X", key_id_[i]);
            out += b;
        }
        return out;
    }

    unsigned char public_[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret_[crypto_sign_SECRETKEYBYTES];
    unsigned char key_id_[8];
};

} // namespace qv::testing
