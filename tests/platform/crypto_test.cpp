/*
 * Pins the hashing, Base64 and random helpers to known results. Hashes and MACs are compared as
 * lower-case hex with published vectors, and Base64 is run in both directions, with the exact
 * error text for each refused input. Random output has no fixed answer, so the last test checks
 * its length, its alphabet and that it does not repeat.
 */
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qv {
namespace {

TEST(Crypto, Sha256MatchesFipsVectors) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // This message is 56 bytes long. The padding needs at least 9 more, which passes the 64-byte
    // block, so a second block has to be hashed.
    EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // Bytes after a NUL count (checked against Python's hashlib).
    EXPECT_EQ(sha256_hex(std::string("a\0b", 3)),
              "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138");
}

// The keys fall on both sides of the 64-byte block: shorter ones are filled up with zeros, while
// the 131-byte ones are hashed first.
TEST(Crypto, HmacSha256MatchesRfc4231Vectors) {
    struct Case {
        std::string key, data, mac;
    };
    // The bytes 0x01 to 0x19 in order, so a key read in the wrong order would give another MAC.
    std::string key_25;
    for (char c = 1; c <= 25; ++c) key_25 += c;
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {key_25, std::string(50, '\xcd'),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {std::string(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size data. "
         "The key needs to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        // An empty key is a valid key (checked against Python's hmac module).
        {"", "body", "7ec3619ea7f921721b6d8bec83ea2d0c6d557e0b164daf577e62c8cc88ed74ae"},
    };
    for (const auto& c : cases) EXPECT_EQ(hmac_sha256_hex(c.key, c.data), c.mac) << c.data;
}

TEST(Crypto, Base64MatchesRfc4648VectorsBothWays) {
    // The lengths leave 1, 2 or 0 bytes after the last group of three, giving "==", "=" or no
    // padding. For the bytes fb ff the six-bit groups are 62, 63 and 60, written as "+", "/" and
    // "8".
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "+/8="}, // the two symbols beyond letters and digits
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64_encode(bytes), text);
        auto decoded = base64_decode(text);
        // Asserted before the value is read, because a failed result holds an error and no bytes.
        ASSERT_TRUE(decoded.ok()) << text << ": " << decoded.error();
        EXPECT_EQ(*decoded, bytes);
    }
    // All byte values, NUL included, and 256 = 85 * 3 + 1, so the round trip also ends in padding.
    // A failed decode becomes "" and fails the comparison.
    std::string all_bytes;
    for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
    EXPECT_EQ(base64_decode(base64_encode(all_bytes)).value_or(""), all_bytes);
}

TEST(Crypto, Base64DecodeRefusesNonCanonicalText) {
    // Messages give the byte's decimal value and its offset from 0: '!' is 33 at offset 4. In
    // "Zh==" the second symbol stands for 33, binary 100001, whose low four bits belong to no byte
    // and are not zero; "Zg==" ends in 100000 and is fine. A length of 5 counts the symbols
    // without their padding.
    const std::pair<std::string, std::string> cases[] = {
        {"Zm9v!", "Invalid symbol 33, offset 4."},
        {" Zg==", "Invalid symbol 32, offset 0."},
        {"Zm9v\n", "Invalid symbol 10, offset 4."},
        {"Zm-_", "Invalid symbol 45, offset 2."}, // the URL-safe alphabet is not this one
        {"Zg==Zg==", "Invalid symbol 61, offset 2."},
        {"Zg", "Invalid padding"},
        {"Zg=", "Invalid padding"},
        {"Zm8==", "Invalid padding"},
        {"Zm9v=", "Invalid padding"},
        {"Z", "Invalid input length: 1"},
        {"Zm9vY===", "Invalid input length: 5"},
        {"Zh==", "Invalid last symbol 104, offset 1."}, // leftover bits must be zero
        {"Zm9=", "Invalid last symbol 57, offset 2."},
    };
    for (const auto& [text, error] : cases) {
        auto decoded = base64_decode(text);
        ASSERT_FALSE(decoded.ok()) << text;
        EXPECT_EQ(decoded.error(), error) << text;
    }
}

TEST(Crypto, RandomHexIsLowerCaseHexOfTheAskedLength) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        std::string token = random_hex(32);
        // The argument counts bytes, and each byte takes two hex digits.
        ASSERT_EQ(token.size(), 64u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        seen.insert(token);
    }
    // With 32 random bytes a chance repeat is out of the question in practice, so fewer than 20
    // different tokens means that the generator repeats itself.
    EXPECT_EQ(seen.size(), 20u);
    EXPECT_EQ(random_hex(0), "");
}

} // namespace
} // namespace qv
