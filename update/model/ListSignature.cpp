/*
 * Decides whether a version list may be used, by checking its detached Ed25519 signature against
 * one key held for the whole process. The key starts from the build setting and can be replaced or
 * cleared at run time; every check reads the current one. Verify does the cryptographic work,
 * VerifyFile feeds it from disk, and CheckRemote compares versions only after the signature has
 * passed. With no key set, Verify fails instead of passing, so a caller that accepts unsigned
 * lists has to ask Required first.
 */
#include "update/model/ListSignature.h"

#include <sodium.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "update/model/ResourceVersionInfo.h"

#ifndef KELO_CONTENT_PUBLIC_KEY
#error "KELO_CONTENT_PUBLIC_KEY must be defined by the build (empty: signatures not required)"
#endif

namespace Kelo {

namespace {

// The static is built on first use, so even SetPublicKey first parses the build's key and then
// overwrites it through the returned reference.
std::optional<ListSignature::PublicKey>& ProcessKey() {
    static std::optional<ListSignature::PublicKey> key = [] {
        std::optional<ListSignature::PublicKey> k;
        constexpr std::string_view kBuilt = KELO_CONTENT_PUBLIC_KEY;
        if (kBuilt.empty()) return k;
        auto parsed = ListSignature::ParsePublicKey(kBuilt);
        // the build checks the setting; a bad one here is a broken build
        if (!parsed) throw std::logic_error("KELO_CONTENT_PUBLIC_KEY: " + parsed.Error());
        k = *parsed;
        return k;
    }();
    return key;
}

bool DecodeHex(std::string_view hex, uint8_t* out, size_t bytes) {
    // Testing the length first keeps the loop inside both buffers. On a bad digit `out` may
    // already be partly written, so callers use it only after true.
    if (hex.size() != bytes * 2) return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < bytes; ++i) {
        int hi = digit(hex[2 * i]), lo = digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return true;
}

std::optional<std::string> ReadBounded(const std::string& path, size_t maxBytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // Asks for one byte more than the limit so that an oversized file shows itself: with a limit
    // of 256, a 300-byte file comes back as 257 characters, which Verify refuses as too long.
    std::string text(maxBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer ends the read early, and gcount tells how much arrived. An
    // empty file therefore gives empty text, not nullopt.
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

}  // namespace

Engine::Result<ListSignature::PublicKey> ListSignature::ParsePublicKey(std::string_view hex) {
    PublicKey key{};
    if (!DecodeHex(hex, key.data(), key.size()))
        return Engine::Fail("a content public key is 64 hex digits, not '" + std::string(hex.substr(0, 80)) + "'");
    return key;
}

Engine::Result<void> ListSignature::SetPublicKey(std::string_view hex) {
    if (hex.empty()) {
        ProcessKey().reset();
        return {};
    }
    auto key = ParsePublicKey(hex);
    // A malformed text returns here, before the assignment, so the previous key stays in force.
    if (!key) return Engine::Fail(key.Error());
    ProcessKey() = *key;
    return {};
}

bool ListSignature::Required() { return ProcessKey().has_value(); }

Engine::Result<void> ListSignature::Verify(std::string_view list, std::string_view signature, std::string_view what) {
    const std::string name(what);
    const auto& key = ProcessKey();
    if (!key) return Engine::Fail(name + ": no content public key to check the signature with");
    if (signature.size() > kMaxSignatureText)
        return Engine::Fail(name + ": the signature file is " + std::to_string(signature.size()) +
                            " bytes, not a signature");
    // Line feed goes before carriage return, so "\r\n" is removed whole. Only one line end is
    // dropped; a second one leaves the wrong length and the decoding fails.
    if (signature.ends_with("\n")) signature.remove_suffix(1);
    if (signature.ends_with("\r")) signature.remove_suffix(1);
    uint8_t raw[kSignatureBytes];
    if (!DecodeHex(signature, raw, sizeof raw))
        return Engine::Fail(name + ": the signature is malformed (it must be " + std::to_string(kSignatureBytes * 2) +
                            " hex digits)");
    // sodium_init returns 1 when the library is already running, so only a negative result is a
    // failure and calling it for each check is fine.
    if (sodium_init() < 0) return Engine::Fail(name + ": the signature library failed to start");
    if (crypto_sign_verify_detached(raw, reinterpret_cast<const unsigned char*>(list.data()), list.size(),
                                    key->data()) != 0)
        return Engine::Fail(name + ": the signature does not match the list (another key, or a changed list)");
    return {};
}

Engine::Result<void> ListSignature::VerifyFile(const std::string& listPath) {
    // a saved list is bounded as a fetched one is
    auto list = ReadBounded(listPath, 64 * 1024 * 1024);
    if (!list) return Engine::Fail(listPath + ": cannot be read");
    auto signature = ReadBounded(listPath + std::string(kSuffix), kMaxSignatureText);
    if (!signature) return Engine::Fail(listPath + ": its signature " + listPath + std::string(kSuffix) + " is missing");
    return Verify(*list, *signature, listPath);
}

Engine::Result<void> ListSignature::CheckRemote(std::string_view list, std::string_view signature, std::string_view what,
                                                std::string_view announced, const std::optional<std::string>& saved) {
    // The signature comes first so that the version line below is read only from bytes the key
    // holder signed.
    if (auto verified = Verify(list, signature, what); !verified) return verified;
    const std::string name(what);
    std::string_view first = list.substr(0, list.find('\n'));
    if (first.ends_with("\r")) first.remove_suffix(1);
    const ResourceVersionInfo version(first), named(announced);
    // Both texts must be valid because an unreadable piece counts as 0: without this, "x.0.0"
    // would equal "0.0.0". The comparison is numeric, so "2.0" matches "2.0.0".
    if (!version.IsValid() || !named.IsValid() || version != named)
        return Engine::Fail(name + ": the list is of version '" + std::string(first) + "', the login answer named '" +
                            std::string(announced) + "'");
    // Only a strictly newer saved version refuses the list: saved 2.1.0 against 2.0.9 fails, while
    // an equal version passes and can be taken again.
    if (saved && ResourceVersionInfo(*saved).IsNewVersion(version))
        return Engine::Fail(name + ": the list's version " + version.Version() + " is older than the version in force " +
                            *saved);
    return {};
}

}  // namespace Kelo
