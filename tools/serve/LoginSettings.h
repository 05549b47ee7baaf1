#pragma once
// The login-information answers kelo-serve gives at "/" and "/login" (RootURL is either), from a
// small JSON settings file read again for every request (so a running server follows edits):
//
//   { "apkResVersion": "2.0.0", "apkBaseVersion": "1.0.0", "apkResForceUpdate": "",
//     "apkUrl": "https://example.invalid/app", "frontWhite": 0, "jumps": 2 }
//
// Every member except "jumps" is copied into the final answer as it is written. "resUrl" defaults
// to the server's own address, so the content comes from the served folder. "jumps" (0 to 20)
// sends that many redirect answers ({"isJump": 1, "url": ...}) before the final one.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/engine/Result.h"

namespace KeloServe {

inline constexpr size_t kMaxSettingsBytes = 64 * 1024;
inline constexpr int kMaxJumps = 20;

struct LoginSettings {
    std::string answer;  // the final answer's JSON object, "resUrl" filled in
    int jumps = 0;

    // `selfUrl` is "http://host:port/" as the client reached the server. A failure names the file
    // and what is wrong with it.
    static Engine::Result<LoginSettings> Read(const std::filesystem::path& file, std::string_view selfUrl);
};

// The answer to the login request on hop `hop` (0 for the first request): a redirect to
// `selfUrl` + "jump/<hop + 1>" that hands the request's `pf` and `gv` on while hop < jumps, the
// final answer after.
std::string LoginAnswer(const LoginSettings& settings, int hop, std::string_view selfUrl, std::string_view pf,
                        std::string_view gv);

}  // namespace KeloServe
