#include "system/CopySignature.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "connections/lan/Base64.h"
#include "support/ChildProcess.h"
#include "support/Ed25519TestKey.h"
#include "support/TempDir.h"
#include "system/UpdateSignature.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using namespace copy_signature;

using Key = test::Ed25519TestKey;

std::string fingerprint(const Bytes& key) {
    std::string hex = crypto::hexLower(crypto::sha256(key)).substr(0, 10);
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

TEST(CopySignature, SignerAndKindFollowTheSignatureFileBesideTheProgram) {
    const Key release;
    const Key developer;
    const std::vector<Bytes> releaseKeys{Bytes(32, 7), release.publicKey()};
    const std::string programText = "the program's bytes";
    const Bytes digest = crypto::sha256(programText);
    const auto file = [](const Bytes& key, const Bytes& signature) {
        return R"({"key":")" + base64::encode(key) + R"(","signature":")" + base64::encode(signature) + "\"}";
    };
    const Signer none{"Not signed", ""};
    struct Case {
        const char* name;
        // Writes the signature file (or leaves it out) in the folder.
        std::function<void(const fs::path& sig)> write;
        Signer signer;
        const char* kind;
    };
    const std::vector<Case> cases{
        {"no file", [](const fs::path&) {}, none, "Unsigned or ad-hoc build"},
        {"release key",
         [&](const fs::path& sig) {
             test::writeFile(sig, file(release.publicKey(), release.sign(signedMessage(digest))));
         },
         {"Vellora release key", fingerprint(release.publicKey())},
         "Release build"},
        {"another key of its own",
         [&](const fs::path& sig) {
             test::writeFile(sig, file(developer.publicKey(), developer.sign(signedMessage(digest))));
         },
         {"Development key", fingerprint(developer.publicKey())},
         "Development build"},
        {"a release key's name on another's signature",
         [&](const fs::path& sig) {
             test::writeFile(sig, file(release.publicKey(), developer.sign(signedMessage(digest))));
         },
         none, "Unsigned or ad-hoc build"},
        {"signed before the program changed",
         [&](const fs::path& sig) {
             test::writeFile(sig, file(release.publicKey(), release.sign(signedMessage(crypto::sha256("older")))));
         },
         none, "Unsigned or ad-hoc build"},
        {"an update archive's signature over the same digest",
         [&](const fs::path& sig) {
             test::writeFile(sig, file(release.publicKey(), release.sign(update_signature::signedMessage(digest))));
         },
         none, "Unsigned or ad-hoc build"},
        {"malformed", [](const fs::path& sig) { test::writeFile(sig, "{\"key\":"); }, none, "Unsigned or ad-hoc build"},
        {"wrong sizes", [&](const fs::path& sig) { test::writeFile(sig, file(Bytes(31, 1), Bytes(64, 1))); }, none,
         "Unsigned or ad-hoc build"},
        {"too large",
         [&](const fs::path& sig) {
             test::writeFile(
                 sig, file(release.publicKey(), release.sign(signedMessage(digest))) + std::string(maxFileBytes, ' '));
         },
         none, "Unsigned or ad-hoc build"},
        {"a link in its place",
         [&](const fs::path& sig) {
             test::writeFile(sig.string() + ".real", file(release.publicKey(), release.sign(signedMessage(digest))));
             fs::create_symlink(sig.string() + ".real", sig);
         },
         none, "Unsigned or ad-hoc build"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir dir;
        const std::string program = (dir / "Vellora").string();
        test::writeFile(program, programText);
        c.write(dir / "Vellora.sig");
        const Signer signer = signerOf(program, releaseKeys);
        EXPECT_EQ(signer, c.signer);
        EXPECT_EQ(kindOf(signer.signer), c.kind);
    }
}

// The release step's script, run with the openssl command-line tools, makes a
// file the program reads as that key's; a key of another kind makes none.
TEST(CopySignature, TheSigningScriptWritesWhatTheProgramReads) {
    const test::TempDir dir;
    const fs::path program = dir / "Vellora";
    test::writeFile(program, std::string(100000, 'x') + "the program's bytes");
    const Key key;
    ASSERT_TRUE(key.writePem(dir / "key.pem"));
    const auto sign = [&](const fs::path& pem) {
        test::ChildProcess script(
            "/bin/bash", {(test::sourceDir() / "scripts/sign-copy.sh").string(), pem.string(), program.string()});
        return script.waitExit(60);
    };
    ASSERT_EQ(sign(dir / "key.pem"), 0);
    EXPECT_EQ(signerOf(program, {}), (Signer{"Development key", fingerprint(key.publicKey())}));
    EXPECT_EQ(signerOf(program, {key.publicKey()}).signer, "Vellora release key");
    test::writeFile(program, "changed after signing");
    EXPECT_EQ(signerOf(program, {key.publicKey()}).signer, "Not signed");

    fs::remove(program.string() + ".sig");
    EVP_PKEY* ec = EVP_EC_gen("P-256");
    FILE* out = std::fopen((dir / "ec.pem").c_str(), "w");
    ASSERT_NE(out, nullptr);
    PEM_write_PrivateKey(out, ec, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    EVP_PKEY_free(ec);
    EXPECT_NE(sign(dir / "ec.pem"), 0);
    EXPECT_FALSE(fs::exists(program.string() + ".sig"));
}

}  // namespace
}  // namespace vel
