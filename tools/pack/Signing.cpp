/*
 * Writes an Ed25519 key pair to disk, reads the secret half back and turns bytes into signature
 * text. Hex sets the text form for all three, and ReadSecretKey undoes it. Keys pass between runs
 * only as files: GenerateKeyPair leaves them in a folder, and a later run loads the secret one and
 * hands it to SignatureText.
 */
#include "tools/pack/Signing.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace KeloPack {

namespace fs = std::filesystem;

namespace {

// High half of the byte first, so 0x3f becomes "3f"; n bytes give 2n digits.
std::string Hex(const uint8_t* data, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
    return out;
}

// Created new, readable by its owner only; an existing file is never replaced.
Engine::Result<void> WriteNew(const fs::path& path, const std::string& text, mode_t mode) {
    // O_EXCL makes the test for an existing file and its creation one step, so a file that appears
    // after GenerateKeyPair's own check still makes this fail.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return Engine::Fail("cannot create '" + path.string() + "': " + std::strerror(errno));
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    // close stands on the left of && so that it runs even after a failed write; otherwise the
    // descriptor would leak.
    ok = ::close(fd) == 0 && ok;
    if (!ok) return Engine::Fail("cannot write '" + path.string() + "'");
    return {};
}

}  // namespace

Engine::Result<std::string> GenerateKeyPair(const fs::path& dir) {
    if (sodium_init() < 0) return Engine::Fail("libsodium failed to start");
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return Engine::Fail("cannot create '" + dir.string() + "': " + ec.message());
    // Both names are checked before either is written, so a leftover "content.pub" stops the run
    // before a new secret exists.
    for (const char* name : {"content.key", "content.pub"})
        if (fs::exists(dir / name, ec))
            return Engine::Fail("'" + (dir / name).string() + "' exists; a key is never overwritten (move it away first)");
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    std::string secret = Hex(sk, sizeof sk) + "\n";
    sodium_memzero(sk, sizeof sk);
    auto wroteSecret = WriteNew(dir / "content.key", secret, 0600);
    // Wiped before the result is looked at, so the failure return below passes through the wipe
    // too.
    sodium_memzero(secret.data(), secret.size());
    if (!wroteSecret) return Engine::Fail(wroteSecret.Error());
    const std::string pub = Hex(pk, sizeof pk);
    if (auto wrote = WriteNew(dir / "content.pub", pub + "\n", 0644); !wrote) return Engine::Fail(wrote.Error());
    return pub;
}

Engine::Result<SecretKey> ReadSecretKey(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Engine::Fail("cannot read the signing key '" + file.string() + "'");
    // Room for the 128 digits and a line end; a large file named by mistake is not read whole.
    std::string text(200, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    SecretKey key{};
    size_t used = 0;
    // The length is tested first: 64 key bytes need exactly 128 digits. With no characters to
    // ignore, the decoder then refuses anything that is not a hex digit.
    const bool ok = text.size() == key.size() * 2 &&
                    sodium_hex2bin(key.data(), key.size(), text.data(), text.size(), nullptr, &used, nullptr) == 0 &&
                    used == key.size();
    sodium_memzero(text.data(), text.size());
    if (!ok) return Engine::Fail("'" + file.string() + "' is not a signing key (kelo-pack --gen-key writes one)");
    return key;
}

std::string SignatureText(const SecretKey& key, std::string_view bytes) {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), key.data());
    return Hex(sig, sizeof sig) + "\n";
}

}  // namespace KeloPack
