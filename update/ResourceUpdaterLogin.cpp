// The login-information step and the shared request loop of the resource updater.
#include "update/ResourceUpdater.h"

#include <filesystem>

#include "core/RuntimeRef.h"
#include "platform/engine/Application.h"
#include "platform/engine/Debug.h"
#include "platform/net/WebRequest.h"
#include "resources/paths/PathUtil.h"
#include "resources/paths/ResourceConfig.h"
#include "update/ConfigManager.h"
#include "update/ResourceUpdaterRequest.h"

namespace Kelo {

using Engine::Application;
using Engine::Debug;

namespace {

// Nesting of objects and arrays, strings skipped; so the record reader never recurses deeply.
bool JsonDepthWithin(std::string_view text, int limit) {
    // Counts brackets without checking that they pair up; malformed text is left for the parser to
    // reject.
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so the quote in \" does not end the string and brackets
            // after it are still ignored.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '{' || c == '[') {
            // With a limit of 2, [[1]] passes and [[[1]]] fails at its third opening bracket.
            if (++depth > limit) return false;
        } else if (c == '}' || c == ']') --depth;
    }
    return true;
}

std::string ConfigText(std::string_view key) {
    auto* config = RuntimeRef::VeskConfig();
    return config ? config->GetS(key) : std::string();
}

}  // namespace

// Answers true only if a pause was flagged while the request ran; the caller then sends the same
// address again instead of reporting the failure.
bool ResourceUpdater::RetryAfterPause(const Engine::WebRequest& request, std::string_view what) {
    if (!IsPause) return false;
    Debug::LogWarning("[ResourceUpdater]  Pause  " + std::string(what) + " : " + request.Error());
    return true;
}

Engine::Routine ResourceUpdater::FetchLoginInfo() {
    // Holds a shared reference across the suspensions below, so a shared updater is not destroyed
    // while an answer is awaited.
    auto keepAlive = weak_from_this().lock();
    // Stays false on every early return, so it turns true only after a final, non-redirecting
    // answer was stored.
    _isFetchLoginInfoOk = false;
    auto* config = RuntimeRef::VeskConfig();
    IsUseDynamicAsync = config && config->GetB("UseDynamicAsync");
    co_await ReadVersionAssets();

    const std::string pf = ConfigText("pf");
    const std::string target = ResourceConfig::TargetName();
    // Built once and reused for each jump address, so a redirected server receives the same device
    // and version values. Without a known resource version, the application version is sent as
    // resver.
    const std::string devicePart = "&deviceid=" + Application::deviceUniqueIdentifier() +
                                   "&appver=" + Application::version() +
                                   "&resver=" + (oldResVersion.empty() ? Application::version() : oldResVersion);
    std::error_code ec;
    // The mere presence of a folder named "1" under the save path adds the flag; the error code
    // keeps a failed lookup from throwing and counts as absent.
    const std::string advancePart =
        std::filesystem::is_directory(PathUtil::PathCombine(ResourceConfig::SaveDataPath(), "1"), ec) ? "&advance=true"
                                                                                                      : "";
    std::string address = ConfigText("RootURL") + "?pf=" + pf + "&gv=" + ConfigText("gv") + "&platform=" + target +
                          devicePart;
    if (const std::string branch = ConfigText("Branch"); pf == "lorvane" && !branch.empty()) address += "&branch=" + branch;
    address += advancePart;
    Debug::Log("[ResourceUpdater] FetchLoginInfo URL:" + address);

    // Each round handles one address. Count starts at 1 for the first request, so
    // kMaxLoginRequests limits the addresses asked, jumps included, while repeats after a pause
    // are not counted.
    for (int count = 1;; ) {
        BoundedText answer;
        for (;;) {
            // Cleared before each send, so only a pause that begins during this transfer can
            // excuse its failure.
            IsPause = false;
            co_await answer.Fetch(address, reqTimeout, kMaxLoginInfoBytes);
            if (answer.Failed() && answer.Request() && RetryAfterPause(*answer.Request(), "fetch login info failed"))
                continue;
            break;
        }
        IsPause = false;
        if (answer.Failed()) {
            Debug::LogError("[ResourceUpdater] fetch login info failed : " + answer.Error());
            OnError.Invoke(answer.Error());
            co_return;
        }
        _loginBody = answer.Text();
        Debug::Log("[ResourceUpdater] login info :\n" + _loginBody);
        // Checked before parsing, because the depth of the text is chosen by the server and must
        // be bounded first.
        if (!JsonDepthWithin(_loginBody, kMaxLoginInfoDepth)) {
            const std::string error = "login information from " + address + " nests deeper than " +
                                      std::to_string(kMaxLoginInfoDepth) + " levels";
            Debug::LogError("[ResourceUpdater] fetch login info failed : " + error);
            OnError.Invoke(error);
            co_return;
        }
        auto parsed = ServerBaseInfo::FromJson(_loginBody);
        if (!parsed) {
            const std::string error = parsed.Error() + " (" + address + ")";
            Debug::LogError("[ResourceUpdater] fetch login info failed : " + error);
            OnError.Invoke(error);
            co_return;
        }
        ConfigManager::Instance().SetServerBaseInfo(std::make_shared<ServerBaseInfo>(std::move(parsed).Value()));
        auto info = ConfigManager::Instance().GetServerBaseInfo();
        // Changes the shared record held by ConfigManager, so later readers, ApplyLogSwitch among
        // them, see the white-list flag as well.
        if (info->frontWhite == 1) info->isInWhiteList = true;

        // A jump needs both the flag and an address; isJump = 1 with an empty url is taken as the
        // final answer.
        if (info->isJump != 1 || info->url.empty()) {
            _isFetchLoginInfoOk = true;
            break;
        }
        // The jump address takes pf and gv from the answer, not from the local configuration, and
        // carries no branch.
        address = info->url + "?pf=" + info->pf + "&gv=" + info->gv + "&platform=" + target + devicePart + advancePart;
        Debug::Log("[ResourceUpdater] FetchLoginInfo *Jumps* to URL:" + address);
        if (++count > kMaxLoginRequests) {
            OnError.Invoke("Server LoginList responses too many jumps");
            co_return;
        }
    }
    ApplyLogSwitch(*ConfigManager::Instance().GetServerBaseInfo());
}

// The console is switched off as well as on here, and the InitDebugConsole hook is optional.
void ResourceUpdater::ApplyLogSwitch(const ServerBaseInfo& info) {
    const bool on = info.isInWhiteList || ConfigText("pf") == "lorvane";
    Debug::SetConsoleEnabled(on);
    if (on && InitDebugConsole) InitDebugConsole();
}

}  // namespace Kelo
