#pragma once
// Signed version lists. A list is trusted only with an Ed25519 detached signature over its exact
// bytes, made with the studio's secret key and stored beside it as "<name>.sig" (128 hex digits,
// a final line end allowed). The host holds the public key: the build's KELO_CONTENT_PUBLIC_KEY,
// or the runner's --content-public-key. Without a key, signatures are not required.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/engine/Result.h"

namespace Kelo {

class ListSignature {
public:
    static constexpr std::string_view kSuffix = ".sig";
    static constexpr size_t kKeyBytes = 32;
    static constexpr size_t kSignatureBytes = 64;
    // A ".sig" file longer than this is not a signature (a server answering with a page).
    static constexpr size_t kMaxSignatureText = 256;

    using PublicKey = std::array<uint8_t, kKeyBytes>;

    // 64 hex digits; the failure says what is wrong with the text.
    static Engine::Result<PublicKey> ParsePublicKey(std::string_view hex);
    // Replaces the key of the process; empty turns the requirement off. Main thread, before the
    // first check.
    static Engine::Result<void> SetPublicKey(std::string_view hex);
    static bool Required();

    // Whether `signature` (the ".sig" text) signs `list` with the process's key. `what` names the
    // list in the failure: "... version_2.0.0.txt: the signature does not match the list".
    static Engine::Result<void> Verify(std::string_view list, std::string_view signature, std::string_view what);
    // The same for a list on disk and the ".sig" beside it.
    static Engine::Result<void> VerifyFile(const std::string& listPath);

    // The checks a signed remote list must pass before any of its lines is used: its signature,
    // its version line equal to `announced` (the version the login answer named), and that
    // version not older than `saved` (the list in force), so an old list signed long ago cannot
    // be replayed.
    static Engine::Result<void> CheckRemote(std::string_view list, std::string_view signature, std::string_view what,
                                            std::string_view announced, const std::optional<std::string>& saved);
};

}  // namespace Kelo
