#pragma once
// Signing keys for version lists (Ed25519, libsodium): "content.key" holds the secret key as hex
// (only its owner may read it), "content.pub" the public key as hex, the value of the host's
// KELO_CONTENT_PUBLIC_KEY. A signature is 128 hex digits and a line end, over the exact bytes.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/engine/Result.h"

namespace KeloPack {

using SecretKey = std::array<uint8_t, 64>;

// Writes DIR/content.key and DIR/content.pub; refuses to replace an existing key. Answers the
// public key's hex.
Engine::Result<std::string> GenerateKeyPair(const std::filesystem::path& dir);
Engine::Result<SecretKey> ReadSecretKey(const std::filesystem::path& file);
// The ".sig" text for `bytes`.
std::string SignatureText(const SecretKey& key, std::string_view bytes);

}  // namespace KeloPack
