#pragma once
// Minisign public keys and signatures, verified with libsodium (Ed25519 over the BLAKE2b-512
// digest of the file, the "prehashed" form every current minisign writes by default).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qv {

using MinisignKeyId = std::array<unsigned char, 8>;

struct MinisignPublicKey {
    MinisignKeyId key_id{};
    std::array<unsigned char, 32> key{};
};

struct MinisignSignature {
    MinisignKeyId key_id{};
    std::array<unsigned char, 64> signature{};        // over the file's BLAKE2b-512 digest
    std::string trusted_comment;                      // the text after "trusted comment: "
    std::array<unsigned char, 64> global_signature{}; // over signature + trusted comment
};

// A public key given as the Base64 text of a minisign public-key file, as the file's text
// itself, or as its key line alone.
Result<MinisignPublicKey> read_minisign_public_key(std::string_view text);

// A signature given as the Base64 text of a minisign signature file, or as the file's text.
// Only the prehashed form ("ED") is read; the legacy form signs the whole file at once.
Result<MinisignSignature> read_minisign_signature(std::string_view text);

// The BLAKE2b-512 digest of a file, fed piece by piece.
class MinisignHasher {
public:
    MinisignHasher();
    void update(std::string_view bytes);
    std::array<unsigned char, 64> finish();

private:
    alignas(64) unsigned char state_[384];
};

// Checks both signatures of `signature` against `key` for a file whose digest is `digest`; an
// error sentence when the key does not match or either signature does not verify.
Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             const std::array<unsigned char, 64>& digest);

} // namespace qv
