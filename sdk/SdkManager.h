#pragma once
// The scripts' way to the platform SDK (login, payment, sharing, ...). Every request names the
// callback its answer goes to and is forwarded to the Java helper through the proxy; the helper
// answers later, on the main thread, with a named message to this manager's scene object
// ("Kelo.SdkManager"), which hands the answer's text to the callback registered for that kind.
// Without the helper (no proxy reaches an SDK) every request does nothing. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/Contracts.h"
#include "core/IManager.h"
#include "core/SingletonMono.h"
#include "platform/engine/Messages.h"

namespace Kelo {

class SdkManager final : public SingletonMono<SdkManager>, public IManager, public Engine::MessageReceiver {
public:
    static constexpr std::string_view kFullName = "Kelo.SdkManager";
    // Takes the answer's text exactly as the helper sent it. An empty one is "none".
    using Callback = std::function<void(const std::string&)>;

    // Creates the callback table and the proxy, then starts the SDK's initialisation with this
    // object's name as the address of its answers.
    void Init(Engine::GameObject& parent) override;
    // Drops every callback (scripts' callbacks hold the interpreter, which goes after this) and
    // the proxy; answers arriving afterwards are dropped.
    void Free() override;

    // Requests. Login waits for the SDK's initialisation when it has not reported it yet.
    void Login(Callback callback);
    void Logout(Callback callback);
    void SwitchAccount(Callback callback);
    void BindAccount(const std::string& type, Callback callback);
    void Pay(const std::string& orderInfo, Callback callback);
    // The callback is not registered: only one set with SetCallback("Exit", ...) gets the answer.
    void Exit(Callback callback);
    void UserCenter();
    void Help();
    void Report(const std::string& data);
    void Share(const std::string& manner, const std::string& data, Callback callback);
    void Plugin(const std::string& name, const std::string& data, Callback callback);
    void SetLanguage(const std::string& lan);
    void GetInfo(const std::string& name, Callback callback);
    void SetCallback(const std::string& name, Callback callback);

    bool IsSdkInitFinish() const { return _isInitFinish; }
    bool HasSdk() const { return _sdkProxy && _sdkProxy->HasSdk(); }
    // True when `name` holds a callback that is not none.
    bool HasCallback(std::string_view name) const;
    // The newest registration wins.
    void RegisterCallback(const std::string& name, Callback callback);
    const std::shared_ptr<ISdkProxy>& sdkProxy() const { return _sdkProxy; }

    // Answers, as the helper sends them.
    void OnInitCallback(const std::string& param);
    void OnLoginCallback(const std::string& param);
    void OnSwitchAccountCallback(const std::string& param);
    void OnBindAccountCallback(const std::string& param);
    void OnLogoutCallback(const std::string& param);
    void OnPayCallback(const std::string& param);
    void OnExitCallback(const std::string& param);
    void OnShareCallback(const std::string& param);
    void OnPluginCallback(const std::string& param);
    void OnGetInfoCallback(const std::string& param);

    // The answers by name: what a named message to this object runs.
    bool ReceiveMessage(std::string_view method, const std::string& text) override;

private:
    // Runs the callback under `key` with `param`. What the callback raises is logged as this
    // manager's error and the callback stays; it may free this manager or destroy its object.
    void Answer(std::string_view method, std::string_view key, const std::string& param);
    bool Requestable() const { return _sdkProxy != nullptr; }

    std::shared_ptr<ISdkProxy> _sdkProxy;                           // none before Init and after Free
    bool _isInitFinish = false;                                     // set by the first OnInitCallback; never cleared
    std::optional<std::map<std::string, Callback, std::less<>>> _callbacks;  // none outside Init..Free
};

}  // namespace Kelo
