/*
 * Seals credentials into marked text, opens them again, and loads or makes the key both steps
 * need. A sealed value is the marker followed by the base64 of one buffer holding nonce,
 * authentication tag and ciphertext; seal writes that layout and open relies on it. The JSON pair
 * sends a value's JSON text through the same two functions. At start, load_or_create_secret_box
 * either reads an existing key file or writes a fresh key, and reads the file after all when
 * another start got there first.
 */
#include "store/secrets.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/crypto.h"
#include "platform/files.h"

namespace qv {

namespace {

// The static initialiser runs once even when several threads arrive together. sodium_init returns
// 1 when the library was already set up, so only a negative result is a failure.
void ensure_sodium() {
    static const bool ready = [] { return sodium_init() >= 0; }();
    if (!ready) {
        std::fputs("libsodium could not be initialised\n", stderr);
        std::abort();
    }
}

// Another user who owns the key file, or may read or change it, can open every sealed value (or
// put in a key of their own): said at each start with what to do, as for an open data folder.
// The file is used all the same: a new key would lose the saved keys.
void warn_of_others_access(const std::filesystem::path& path, const struct stat& st) {
    if (st.st_uid != ::geteuid()) {
        const passwd* me = ::getpwuid(::geteuid());
        const std::string user = me && me->pw_name ? me->pw_name : std::to_string(::geteuid());
        std::fprintf(stderr,
                     "Warning: the key file %s belongs to another user of this computer, who can "
                     "open the saved API keys and site secrets with it; make it yours and private "
                     "(sudo chown %s %s; chmod 600 %s).\n",
                     path.c_str(), user.c_str(), path.c_str(), path.c_str());
    } else if ((st.st_mode & 0066) != 0) {
        // 0066 picks the read and write bits of group and others: mode 0644 leaves 0044 and warns,
        // 0600 leaves 0 and stays silent.
        std::fprintf(stderr,
                     "Warning: other users of this computer can read or change the key file %s; "
                     "chmod 600 it to keep the saved API keys and site secrets private.\n",
                     path.c_str());
    }
}

// Stops soon after 4096 bytes, so a huge file is not read whole. With full reads of 256 bytes that
// is at 4352. The cut text does no harm, since the caller accepts one exact, much smaller size.
Result<std::string> read_file(int fd) {
    std::string out;
    char buf[256];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal can interrupt the read before any byte arrives; that is no error, so it is
        // tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error(std::strerror(errno));
        if (n == 0) return out;
        out.append(buf, static_cast<size_t>(n));
        if (out.size() > 4096) return out;
    }
}

} // namespace

SecretBox SecretBox::generate() {
    ensure_sodium();
    Key key;
    crypto_secretbox_keygen(key.data());
    return SecretBox(key);
}

std::string SecretBox::seal(std::string_view plain) const {
    // Returning sealed text untouched lets a caller seal a record again without wrapping its
    // values twice.
    if (plain.empty() || is_sealed(plain)) return std::string(plain);
    ensure_sodium();
    // With a 24-byte nonce and a 16-byte tag, a 40-byte API key needs 80 bytes here, before
    // base64.
    std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(box.data());
    // A nonce must not repeat under one key, so each call draws a new one. Sealing the same text
    // twice therefore gives two different results, and sealed texts cannot be compared for
    // equality.
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), out,
                          key_.data());
    return std::string(k_sealed_marker) + base64_encode(box);
}

std::optional<std::string> SecretBox::open(std::string_view stored) const {
    if (!is_sealed(stored)) return std::string(stored);
    ensure_sodium();
    auto box = base64_decode(stored.substr(k_sealed_marker.size()));
    // This check also keeps the two subtractions below from wrapping round. Exactly nonce plus tag
    // is allowed and opens to the empty text.
    if (!box.ok() || box->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(box->data());
    size_t cipher_size = box->size() - crypto_secretbox_NONCEBYTES;
    std::string plain(cipher_size - crypto_secretbox_MACBYTES, '\0');
    // The tag is verified first, so a wrong key or one changed byte gives none, never garbled
    // text.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   in + crypto_secretbox_NONCEBYTES, cipher_size, in,
                                   key_.data()) != 0)
        return std::nullopt;
    return plain;
}

// Null stays null. Other values are sealed as JSON text, so an empty string is sealed too, as its
// two quotation marks.
Json SecretBox::seal_json(const Json& plain) const {
    if (plain.is_null()) return plain;
    if (plain.is_string() && is_sealed(plain.get_ref<const std::string&>())) return plain;
    return seal(json_dump(plain));
}

// A stored null comes back as a Json null, which differs from none: none means sealed text that
// did not open or did not parse.
std::optional<Json> SecretBox::open_json(const Json& stored) const {
    if (!stored.is_string() || !is_sealed(stored.get_ref<const std::string&>())) return stored;
    auto text = open(stored.get_ref<const std::string&>());
    if (!text) return std::nullopt;
    auto value = parse_json(*text);
    if (!value.ok()) return std::nullopt;
    return std::move(value).value();
}

Result<SecretBox> load_or_create_secret_box(const std::filesystem::path& path) {
    ensure_sodium();
    // O_NONBLOCK: a FIFO in its place is refused below rather than waited on.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        // Checked on the open descriptor, not the path, so the file examined is the very one read
        // below.
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return Error("The key file " + path.string() +
                         " is not a regular file. Move it away and put the key file back to "
                         "start.");
        }
        warn_of_others_access(path, st);
        auto content = read_file(fd);
        ::close(fd);
        if (!content.ok())
            return Error("The key file " + path.string() + " cannot be read: " + content.error());
        // The key is raw bytes, with no line end: an editor that adds a newline makes 33 bytes,
        // which is refused.
        if (content->size() != SecretBox::k_key_bytes)
            return Error("The key file " + path.string() +
                         " is damaged. Move it away to start with a new key; saved API keys and "
                         "site secrets must then be entered again.");
        SecretBox::Key key;
        std::memcpy(key.data(), content->data(), SecretBox::k_key_bytes);
        return SecretBox(key);
    }
    // Only a missing file leads to a new key. Any other failure, such as a denied permission, may
    // hide a key that is still needed.
    if (errno != ENOENT)
        return Error("The key file " + path.string() +
                     " cannot be opened: " + std::strerror(errno));

    SecretBox::Key key;
    crypto_secretbox_keygen(key.data());
    // Written under a name of its own first (O_EXCL, O_NOFOLLOW: nothing planted is written
    // through), so a crash never leaves a short key file behind; one that an earlier start left
    // goes now.
    const std::string part_prefix = "." + path.filename().string() + "-";
    remove_left_part_files(path.parent_path(), part_prefix);
    PartFile part;
    int failed = part.create(path, part_prefix, 0600);
    if (failed != 0)
        return Error("The key file " + path.string() +
                     " cannot be created: " + std::strerror(failed));
    failed = write_fully(part.fd(),
                         std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
    // Linked, not renamed, into place: a key that another start wrote meanwhile is never
    // replaced.
    if (failed == 0) failed = part.commit_new();
    // Another start linked its key first. Ours has sealed nothing yet, so it is dropped and the
    // other is read, leaving both with the same key.
    if (failed == EEXIST) return load_or_create_secret_box(path);
    if (failed != 0)
        return Error("The key file " + path.string() +
                     " cannot be written: " + std::strerror(failed));
    return SecretBox(key);
}

} // namespace qv
