// Signed version lists on the real update path: kelo-pack's keys and signatures, the updater
// against nginx with good, tampered, missing, foreign and replayed signatures, and the saved
// list checked again at boot.
#include <sodium.h>
#include <sys/stat.h>

#include <set>

#include "resources/ResourceExtract.h"
#include "tests/support/NginxServer.h"
#include "tests/updater/UpdaterTestSupport.h"
#include "update/model/ListSignature.h"

#ifndef KELO_SIGNING_PACK_EXE
#error "KELO_SIGNING_PACK_EXE must name the built kelo-pack"
#endif

namespace UpdaterTest {
namespace {

// A fresh random pair for each object, so two of them never stand for the same signer. It writes
// keys and signatures as hex text, so the tests can sign lists without running kelo-pack.
struct KeyPair {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    KeyPair() { crypto_sign_keypair(pk, sk); }
    std::string PublicHex() const {
        // Two digits for each byte and one place for the terminating zero: 32 bytes need 65
        // characters.
        char hex[sizeof pk * 2 + 1];
        sodium_bin2hex(hex, sizeof hex, pk, sizeof pk);
        return hex;
    }
    // Signs the exact bytes of the text, so a changed line ending already breaks the match. The
    // result is 64 bytes as 128 hex digits plus a line break, 129 characters, the size expected of
    // kelo-pack's .sig files below.
    std::string Sign(std::string_view text) const {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(text.data()), text.size(), sk);
        char hex[sizeof sig * 2 + 1];
        sodium_bin2hex(hex, sizeof hex, sig, sizeof sig);
        return std::string(hex) + "\n";
    }
};

// Returns the exit code, or -1 when the command cannot be started or does not exit normally. Since
// -1 also counts as "not 0", tests that expect a refusal check the message as well. The arguments
// pass through a shell in single quotes: spaces are fine, but an argument must not contain a
// single quote itself.
int RunPack(const std::vector<std::string>& args, std::string* output = nullptr) {
    std::string command = KELO_SIGNING_PACK_EXE;
    for (const auto& a : args) command += " '" + a + "'";
    // popen reads standard output only; this brings the error messages that the tests look for
    // into the same text.
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[512];
    std::string text;
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    // The pipe has been read to its end by now, so the child cannot be stuck on a full pipe while
    // pclose waits for it.
    int status = pclose(pipe);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PackSigning, GeneratesKeysAndSignsEveryListItWrites) {
    // sodium_init gives 0 the first time and 1 when the library is already set up; only a negative
    // value is a failure.
    ASSERT_GE(sodium_init(), 0);
    KeloTest::TempDir dir;
    std::string output;
    ASSERT_EQ(RunPack({"--gen-key", (dir / "keys").string()}, &output), 0) << output;
    const std::string pub = ReadText(dir / "keys/content.pub");
    // 64 hex digits for the 32-byte public key, and a line break.
    ASSERT_EQ(pub.size(), 65u);
    EXPECT_TRUE(output.find(pub.substr(0, 64)) != std::string::npos) << output;
    struct stat st {};
    ASSERT_EQ(stat((dir / "keys/content.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the secret key is readable by its owner only";
    const std::string secret = ReadText(dir / "keys/content.key");
    ASSERT_EQ(secret.size(), 129u);
    // In libsodium a 64-byte secret key is the 32-byte seed followed by the public key. Only the
    // first 64 hex digits are secret, so only they are searched for; the second half would match
    // the public file.
    EXPECT_EQ(pub.find(secret.substr(0, 64)), std::string::npos) << "the secret seed stays out of the public file";
    // A second run into the same folder must fail and leave the public key as it was, since lists
    // signed with the old key would no longer verify against a new one.
    EXPECT_NE(RunPack({"--gen-key", (dir / "keys").string()}, &output), 0);
    EXPECT_NE(output.find("a key is never overwritten"), std::string::npos) << output;
    EXPECT_EQ(ReadText(dir / "keys/content.pub"), pub);

    WriteText(dir / "src/Assets/Game/Text/hello.txt", "hello");
    // Kept without the signing key, so that the same pack can be run again unsigned further down.
    const std::vector<std::string> pack = {"--source", (dir / "src").string(), "--out", (dir / "out").string(), "--version",
                                           "1.2.0", "--server-out", (dir / "server").string(), "--security=", "--quiet"};
    std::vector<std::string> signedPack = pack;
    signedPack.insert(signedPack.end(), {"--sign-key", (dir / "keys/content.key").string()});
    ASSERT_EQ(RunPack(signedPack, &output), 0) << output;
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    // Only the 64 digits are passed, without the line break. With no end pointer given,
    // sodium_hex2bin fails on any character that is not a hex digit.
    ASSERT_EQ(sodium_hex2bin(pk, sizeof pk, pub.data(), 64, nullptr, nullptr, nullptr), 0);
    const fs::path lists[] = {dir / "out/windows/version.txt", dir / "server/windows/version_1.2.0.txt",
                              dir / "server/windows/version.txt"};
    for (const auto& list : lists) {
        SCOPED_TRACE(list.string());
        const std::string text = ReadText(list), sig = ReadText(list.string() + ".sig");
        ASSERT_EQ(sig.size(), 129u);
        unsigned char raw[crypto_sign_BYTES];
        ASSERT_EQ(sodium_hex2bin(raw, sizeof raw, sig.data(), 128, nullptr, nullptr, nullptr), 0);
        // Verified with libsodium directly and not through ListSignature, so a mistake shared by
        // the packer and the updater's own check would not go unnoticed.
        EXPECT_EQ(crypto_sign_verify_detached(raw, reinterpret_cast<const unsigned char*>(text.data()), text.size(), pk), 0);
    }
    // Packed again without a key: no signature of the earlier build stays beside a new list.
    ASSERT_EQ(RunPack(pack, &output), 0) << output;
    // A signature left over from the first run would not belong to the list now beside it, and an
    // updater with a key would reject that list.
    for (const auto& list : lists) EXPECT_FALSE(fs::exists(list.string() + ".sig")) << list;

    // The public key file is well-formed hex but holds 64 digits where a secret key has 128, so it
    // must be refused by name and not used for signing.
    EXPECT_NE(RunPack({"--source", (dir / "src").string(), "--out", (dir / "out").string(), "--version", "1.3.0", "--sign-key",
                       (dir / "keys/content.pub").string()},
                      &output),
              0);
    EXPECT_NE(output.find("is not a signing key"), std::string::npos) << output;
}

// Runs the updater against nginx serving the `cdn` folder, with `key` as the key that lists are
// checked against. A test publishes a list with the signature it wants, names a version through
// Login, then calls Make and CheckAndUpdate. The packaged release is always v1.
class SignedUpdate : public UpdaterFixture {
protected:
    void SetUp() override {
        UpdaterFixture::SetUp();
        // The skip leaves SetUp here, so `nginx` stays null and the test body does not run.
        // TearDown still does, and resetting a null pointer is harmless.
        if (KeloTest::NginxServer::Program().empty()) GTEST_SKIP() << "nginx is not installed (scripts/setup.sh installs it)";
        ASSERT_GE(sodium_init(), 0);
        ASSERT_TRUE(Kelo::ListSignature::SetPublicKey(key.PublicHex()));
        nginx = std::make_unique<KeloTest::NginxServer>(cdn->path());
        SetConfig("RootURL", nginx->Url("/login.json"));
        SetConfigBool("UseDynamicAsync", false);
        Package(v1);
    }
    void TearDown() override {
        (void)Kelo::ListSignature::SetPublicKey("");
        // nginx serves files from the fixture's `cdn` folder, so it is stopped before the base
        // class cleans up.
        nginx.reset();
        UpdaterFixture::TearDown();
    }
    // Decides which list the updater asks for: "1.1.0" leads to windows/version_1.1.0.txt. It
    // needs `nginx` to exist, because the answer sends the updater back to the same server. The
    // file is simply replaced, so a later call changes the answer without a restart.
    void Login(const std::string& version) {
        WriteText(cdn->path() / "login.json",
                  R"({"resUrl": ")" + nginx->Url("") + R"(", "apkResVersion": ")" + version + R"(", "apkBaseVersion": "1.0.0"})");
    }
    fs::path ListPath(const std::string& version) const { return cdn->path() / "windows" / ("version_" + version + ".txt"); }
    // Published with its files; the list and its signature as given.
    void PublishAs(const Version& v, const std::string& listText, const std::optional<std::string>& signature) {
        // Publish comes first so that the given list text, which may be altered or of another
        // version, has the last word.
        Publish(v);
        WriteText(ListPath(v.version), listText);
        // A signature from an earlier round would otherwise remain, and a call with no signature
        // would not test a missing one.
        fs::remove(ListPath(v.version).string() + ".sig");
        if (signature) WriteText(ListPath(v.version).string() + ".sig", *signature);
    }
    // Paths nginx was asked for that are not lists, signatures or the login answer.
    std::vector<std::string> ContentRequests() const {
        std::vector<std::string> out;
        // "/version_" matches the lists and their .sig files alike. What remains is a request for
        // packed content. The log grows over the whole test, so the result covers earlier rounds
        // too.
        for (const auto& line : nginx->AccessLog())
            if (line.find("/version_") == std::string::npos && line.find("/login.json") == std::string::npos) out.push_back(line);
        return out;
    }

    // `other` is never given to ListSignature: what it signs is well formed and genuine, but by
    // the wrong signer.
    KeyPair key, other;
    // From v1 to v2 only a.pack changes, while v3 changes both files.
    Version v1 = MakeVersion("1.0.0", {{"game/a.pack", "a one"}, {"game/b.pack", "b one"}});
    Version v2 = MakeVersion("1.1.0", {{"game/a.pack", "a two"}, {"game/b.pack", "b one"}});
    Version v3 = MakeVersion("1.2.0", {{"game/a.pack", "a three"}, {"game/b.pack", "b three"}});
    std::unique_ptr<KeloTest::NginxServer> nginx;
};

TEST_F(SignedUpdate, AGoodSignatureUpdatesAndTheSavedListKeepsIt) {
    for (bool engine : {false, true}) {
        SCOPED_TRACE(engine ? "download engine" : "one file after another");
        // Brings the second round back to the packaged v1, so that it has to download again.
        for (const auto& name : ListFiles(Persistent())) fs::remove(Persistent(name));
        SetConfigBool("UseDynamicAsync", engine);
        PublishAs(v2, v2.Text(), key.Sign(v2.Text()));
        Login("1.1.0");
        Make();
        ASSERT_TRUE(CheckAndUpdate());
        ASSERT_TRUE(errors.empty()) << errors[0];
        EXPECT_EQ(ReadText(Persistent("version.txt")), v2.Text());
        // Ed25519 signatures are deterministic: the same key and text give the same bytes, so a
        // newly made signature can be compared with the saved one.
        EXPECT_EQ(ReadText(Persistent("version.txt.sig")), key.Sign(v2.Text()));
        EXPECT_TRUE(Kelo::ListSignature::VerifyFile(Persistent("version.txt").string()));
        EXPECT_EQ(ReadText(Persistent(v2.files[1].fullName)), "a two");
    }
}

TEST_F(SignedUpdate, ABadSignatureFailsTheCheckAndNothingDownloads) {
    const std::string good = key.Sign(v3.Text());
    const std::string tamperedList = v3.Text() + "game/extra_0123.pack|0123|5\n";  // one entry added
    std::string flipped = good;
    // Swaps one hex digit for another valid one: '0' becomes '1', anything else becomes '0'. The
    // signature stays well formed and so has to fail in the verification, unlike the "malformed"
    // case, which fails in parsing.
    flipped[10] = flipped[10] == '0' ? '1' : '0';
    struct Case {
        const char* name;
        std::string list;
        std::optional<std::string> signature;
        std::string login;
        const char* message;
    };
    const Case cases[] = {
        {"tampered list", tamperedList, good, "1.2.0", "the signature does not match the list"},
        {"tampered signature", v3.Text(), flipped, "1.2.0", "the signature does not match the list"},
        {"missing signature", v3.Text(), std::nullopt, "1.2.0", "its signature cannot be fetched"},
        {"malformed signature", v3.Text(), std::string("not a signature\n"), "1.2.0", "the signature is malformed"},
        {"another key", v3.Text(), other.Sign(v3.Text()), "1.2.0", "the signature does not match the list"},
        // a correctly signed older list served under the newer one's name
        {"replayed list", v2.Text(), key.Sign(v2.Text()), "1.2.0", "the list is of version '1.1.0', the login answer named '1.2.0'"},
    };
    // The device starts with a correctly signed v1, so the one error expected in each case can
    // only come from the remote list.
    Saved(v1);
    WriteText(Persistent("version.txt.sig"), key.Sign(v1.Text()));
    const auto before = ListFiles(Persistent());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Publish(v3);
        WriteText(ListPath("1.2.0"), c.list);
        fs::remove(ListPath("1.2.0").string() + ".sig");
        if (c.signature) WriteText(ListPath("1.2.0").string() + ".sig", *c.signature);
        Login(c.login);
        const size_t requestsBefore = nginx->AccessLog().size();
        Make();
        // True here means that the check ran to its end, not that it succeeded; the failure itself
        // arrives in `errors`.
        ASSERT_TRUE(CheckAndUpdate());
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("version_1.2.0.txt"), std::string::npos) << errors[0];
        EXPECT_EQ(successes, 0);
        EXPECT_EQ(updater->TotalSize(), 0);
        EXPECT_TRUE(log.ContainsPart("[ResourceUpdater] Remote version file rejected : "));
        EXPECT_FALSE(log.ContainsPart("[ResourceUpdater] updateVersion:")) << "no line of the list is used";
        auto after = ListFiles(Persistent());
        std::erase_if(after, [](const std::string& n) { return n.starts_with("."); });  // the device id
        EXPECT_EQ(after, before);
        EXPECT_EQ(ReadText(Persistent("version.txt")), v1.Text());
        auto requests = ContentRequests();
        // The streamed part is evaluated only when the expectation fails, so requests[0] is not
        // touched while the list is empty.
        EXPECT_EQ(requests.size(), 0u) << requests[0];
        // Shows that this round did ask nginx for something; otherwise the absence of content
        // requests would prove nothing.
        EXPECT_GT(nginx->AccessLog().size(), requestsBefore);
    }
}

TEST_F(SignedUpdate, NeverMovesToAVersionOlderThanTheSavedOne) {
    Saved(v3);
    WriteText(Persistent("version.txt.sig"), key.Sign(v3.Text()));
    // v2 is correctly signed and is the version the login answer names, so neither of those checks
    // can stop it. Only the comparison with the saved 1.2.0 does.
    PublishAs(v2, v2.Text(), key.Sign(v2.Text()));
    Login("1.1.0");
    Make();
    ASSERT_TRUE(CheckAndUpdate());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("the list's version 1.1.0 is older than the version in force 1.2.0"), std::string::npos)
        << errors[0];
    EXPECT_EQ(ReadText(Persistent("version.txt")), v3.Text());
    EXPECT_TRUE(ContentRequests().empty());

    // the same version again is not older: a check that finds nothing to fetch
    PublishAs(v3, v3.Text(), key.Sign(v3.Text()));
    Login("1.2.0");
    Make();
    ASSERT_TRUE(CheckAndUpdate());
    EXPECT_TRUE(errors.empty()) << errors[0];
    // Every file of v3 is already saved, so a repeated check ends without an error and with
    // nothing to download.
    EXPECT_EQ(updater->TotalSize(), 0);
}

TEST_F(SignedUpdate, ASavedListFailingItsCheckAtBootFallsBackToThePackage) {
    struct Case {
        const char* name;
        std::optional<std::string> signature;
        std::string list;
        const char* message;  // none: the saved list is used
    };
    // The first case is the control: an intact list with its own signature must be used. The
    // others each break one thing, so the message shows which check refused the list.
    const Case cases[] = {
        {"signed", key.Sign(v3.Text()), v3.Text(), nullptr},
        {"no signature", std::nullopt, v3.Text(), "version.txt.sig is missing"},
        {"changed list", key.Sign(v3.Text()), v3.Text() + "game/c.pack|00|1\n", "the signature does not match the list"},
        {"another key", other.Sign(v3.Text()), v3.Text(), "the signature does not match the list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases look for the same lines in the log, so a message left from the case before
        // could satisfy or break the next one.
        log.Clear();
        Saved(v3);
        WriteText(Persistent("version.txt"), c.list);
        // Takes away the signature of the previous case, so that "no signature" really finds none.
        fs::remove(Persistent("version.txt.sig"));
        if (c.signature) WriteText(Persistent("version.txt.sig"), *c.signature);
        // A new object for each case goes through the boot steps from the start and keeps no
        // version from the case before.
        Kelo::ResourceExtract extract;
        ASSERT_TRUE(Run(extract.Init()));
        if (!c.message) {
            EXPECT_EQ(extract.GetOldResVersion(), "1.2.0");
            EXPECT_FALSE(log.ContainsPart("is not used"));
        } else {
            // 1.0.0 is the v1 packaged in SetUp. A rejected list must not stop the boot: Init
            // still completes, and the log names the unused file and the reason.
            EXPECT_EQ(extract.GetOldResVersion(), "1.0.0") << "the packaged list is in force";
            EXPECT_TRUE(log.ContainsPart("[ResourceBase] The saved version.txt is not used, the packaged content is: " +
                                         Persistent("version.txt").string()));
            EXPECT_TRUE(log.ContainsPart(c.message));
        }
    }
}

}  // namespace
}  // namespace UpdaterTest
