/*
 * Turns the text of minisign keys and signatures into fixed-size byte arrays and checks signatures
 * over a file's digest with libsodium. Reading and checking are separate steps: the two readers
 * test prefixes and exact lengths before they copy, so verify_minisign works on arrays that are
 * fully filled. The digest comes from a MinisignHasher, which takes the file's pieces in order and
 * is finished once, after the last. Malformed text comes back as an error sentence; a libsodium
 * that cannot start ends the process.
 */
#include "shell/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "platform/crypto.h"

namespace qv {

namespace {

// The class holds its state as plain bytes, so its header needs no sodium.h. The casts below rely
// on this size and on the member's alignas(64).
static_assert(sizeof(crypto_generichash_state) <= 384, "hasher state too small");

// sodium_init gives 0 the first time, 1 when it was already done and -1 on failure, so 0 and 1
// both pass. The local static makes the call happen once, also when threads arrive together.
void init_sodium_once() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) std::abort(); // no signature can be checked without it
}

// The lines are views into `text`, so callers keep the file's text in a local while they use them.
// "a\r\n\r\nb\n" gives "a", "" and "b": empty lines inside keep their place, and a final newline
// adds none.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view strip_spaces(std::string_view s) {
    while (!s.empty() &&
           (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The text of a minisign file given either as the file or as the Base64 of the file.
std::string file_text(std::string_view given) {
    given = strip_spaces(given);
    if (given.starts_with("untrusted comment:")) return std::string(given);
    // A bare key line is valid Base64 too, but decodes to raw bytes. The decoded form therefore
    // counts only when it starts with the comment; otherwise the input is returned as it came.
    if (auto decoded = base64_decode(given);
        decoded.ok() && decoded->starts_with("untrusted comment:"))
        return *decoded;
    return std::string(given);
}

} // namespace

Result<MinisignPublicKey> read_minisign_public_key(std::string_view text) {
    std::string file = file_text(text);
    std::string_view key_line;
    for (auto line : lines_of(file)) {
        line = strip_spaces(line);
        // Skipping the comment instead of requiring it is what lets a key line on its own be read.
        if (line.empty() || line.starts_with("untrusted comment:")) continue;
        key_line = line;
        break;
    }
    auto bytes = base64_decode(key_line);
    // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the Ed25519 key. The length is
    // tested first, so that reading the two letters stays within the text.
    if (!bytes.ok() || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return Error("The update key of this program is not a minisign public key.");
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

Result<MinisignSignature> read_minisign_signature(std::string_view text) {
    std::string file = file_text(text);
    auto lines = lines_of(file);
    // untrusted comment, signature, trusted comment, global signature
    if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") ||
        !lines[2].starts_with("trusted comment: "))
        return Error("The update's signature is not a minisign signature.");
    auto sig = base64_decode(strip_spaces(lines[1]));
    // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature. The letters
    // here are "ED", while a public key carries "Ed".
    if (!sig.ok() || sig->size() != 74)
        return Error("The update's signature is not a minisign signature.");
    if ((*sig)[0] != 'E' || (*sig)[1] != 'D')
        return Error("The update's signature uses the legacy minisign form, which is not "
                     "accepted; sign it with a current minisign.");
    auto global = base64_decode(strip_spaces(lines[3]));
    if (!global.ok() || global->size() != 64)
        return Error("The update's signature is not a minisign signature.");
    MinisignSignature out;
    std::memcpy(out.key_id.data(), sig->data() + 2, 8);
    std::memcpy(out.signature.data(), sig->data() + 10, 64);
    // Taken without trimming: the global signature covers these exact bytes, so dropping even a
    // trailing space would make its check fail.
    out.trusted_comment = std::string(lines[2].substr(std::strlen("trusted comment: ")));
    std::memcpy(out.global_signature.data(), global->data(), 64);
    return out;
}

MinisignHasher::MinisignHasher() {
    init_sodium_once();
    // No key and an output of 64 bytes make this plain BLAKE2b-512. finish() must ask for the same
    // length.
    crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_), nullptr, 0, 64);
}

void MinisignHasher::update(std::string_view bytes) {
    crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_),
                              reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Finalising uses up the state, so the next file needs a new hasher.
std::array<unsigned char, 64> MinisignHasher::finish() {
    std::array<unsigned char, 64> digest{};
    crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_), digest.data(),
                             digest.size());
    return digest;
}

Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             const std::array<unsigned char, 64>& digest) {
    init_sodium_once();
    // The ids only give a clearer message for the wrong key. An equal id proves nothing; the two
    // checks below decide.
    if (key.key_id != signature.key_id)
        return Error("The update is signed with another key than the one this program trusts; "
                     "it was not installed.");
    if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                    key.key.data()) != 0)
        return Error("The update's signature does not match its contents; it was not "
                     "installed.");
    // The global signature is over the 64 raw signature bytes followed by the comment: a comment
    // of 20 bytes makes a message of 84. This ties the comment to this one signature, so it cannot
    // be moved to another. The length is passed explicitly because the raw bytes may contain
    // zeros.
    std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()),
                               signature.signature.size());
    signed_comment += signature.trusted_comment;
    if (crypto_sign_verify_detached(signature.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                    signed_comment.size(), key.key.data()) != 0)
        return Error("The update's signature does not match its contents; it was not "
                     "installed.");
    return Ok();
}

} // namespace qv
