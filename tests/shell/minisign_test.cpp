/*
 * Checks that minisign keys and signatures are read correctly and that a file is accepted only
 * with a matching signature. Both tests go through one helper, which reads the key, reads the
 * signature, hashes the file and compares. The first test uses signatures made in the process by
 * MinisignSigner; the second exchanges files with the installed command-line tool.
 */
#include "shell/minisign.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fakes/temp_folder.h"
#include "shell/minisign_signer.h"

namespace qv {
namespace {

using testing::MinisignSigner;
using testing::TempFolder;

// A key or signature that cannot be read returns early with its own error, so a failed result may
// come from reading as well as from the comparison.
Result<void> verify(const std::string& key, const std::string& signature, std::string_view file) {
    QV_ASSIGN_OR_RETURN(auto k, read_minisign_public_key(key));
    QV_ASSIGN_OR_RETURN(auto s, read_minisign_signature(signature));
    MinisignHasher hasher;
    // In two pieces, as a download arrives.
    hasher.update(file.substr(0, file.size() / 2));
    // For the 15 characters of "the new program" the pieces are 7 and 8 long; an empty file gives
    // two empty pieces.
    hasher.update(file.substr(file.size() / 2));
    return verify_minisign(k, s, hasher.finish());
}

TEST(Minisign, KeysAndSignaturesAreReadInEachFormTheyTravelIn) {
    MinisignSigner signer;
    const std::string file = "the new program";
    // Three key forms and two signature forms make six pairs, and each must verify.
    for (const std::string& key : {signer.public_key(), signer.public_file(), signer.key_line()}) {
        for (const std::string& sig : {signer.signature(file), signer.signature_file(file)}) {
            auto ok = verify(key, sig, file);
            EXPECT_TRUE(ok.ok()) << ok.error();
        }
    }
    EXPECT_FALSE(verify(signer.public_key(), signer.signature(file), "the new program!").ok());
    EXPECT_FALSE(read_minisign_public_key("").ok());
    // Key and signature are swapped here and in the next line; each reader must refuse the other's
    // format.
    EXPECT_FALSE(read_minisign_public_key(signer.signature(file)).ok());
    EXPECT_FALSE(read_minisign_signature(signer.public_key()).ok());
}

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The minisign tool and this program agree on both files, in both directions.
TEST(Minisign, AgreesWithTheMinisignTool) {
    if (std::system("minisign -v >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "minisign is not installed (scripts/install-deps installs it)";
    TempFolder dir;
    auto at = [&](const char* name) { return (dir.path() / name).string(); };
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // tool reads it.
    std::ofstream(at("package"), std::ios::binary) << std::string(100000, 'q') << "end";
    // -W makes a key without a password, as a prompt would block the test.
    std::string generate = "minisign -G -W -p " + at("key.pub") + " -s " + at("key.sec") +
                           " >/dev/null 2>&1 && minisign -S -s " + at("key.sec") + " -m " +
                           at("package") + " -x " + at("package.minisig") +
                           " -t 'made by the tool' >/dev/null 2>&1";
    ASSERT_EQ(std::system(generate.c_str()), 0);
    std::string package = slurp(at("package"));
    auto ok = verify(slurp(at("key.pub")), slurp(at("package.minisig")), package);
    EXPECT_TRUE(ok.ok()) << ok.error();
    EXPECT_FALSE(verify(slurp(at("key.pub")), slurp(at("package.minisig")), package + "x").ok());

    MinisignSigner signer;
    std::ofstream(at("ours.minisig"), std::ios::binary) << signer.signature_file(package);
    std::string check = "minisign -V -q -P " + signer.key_line() + " -m " + at("package") + " -x " +
                        at("ours.minisig") + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0);
}

} // namespace
} // namespace qv
