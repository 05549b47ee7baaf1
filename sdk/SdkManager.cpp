/*
 * A request stores its callback under a fixed key and then calls the proxy; the answer comes back
 * through ReceiveMessage, which picks the On...Callback method, and Answer looks the key up and
 * runs the callback. Registration comes before the proxy call, so even an immediate answer finds
 * its callback. Entries stay after an answer, so a repeated answer runs the callback again. Init
 * must come before the requests, and Free turns them back into no-ops.
 */
#include "sdk/SdkManager.h"

#include <exception>

#include "core/ManagerSupport.h"
#include "platform/engine/Debug.h"
#include "sdk/AndroidSdkProxy.h"

namespace Kelo {

using Engine::Debug;

// The order matters: InitSdk needs the scene object that attaching provides, and the table must
// exist by then or an early init answer would be dropped.
void SdkManager::Init(Engine::GameObject& parent) {
    AttachManager(*this, "SdkManager", parent);
    _callbacks.emplace();
    _sdkProxy = std::make_shared<AndroidSdkProxy>();
    _sdkProxy->InitSdk(gameObject().Name());
}

void SdkManager::Free() {
    DetachManager(*this, "SdkManager");
    // Taken out first: releasing a script's callback must not meet a half-cleared table.
    std::map<std::string, Callback, std::less<>> callbacks;
    // The local map is destroyed at the end of the function, when the table and the proxy are
    // already none. A request made while a callback is being released therefore does nothing.
    if (_callbacks) callbacks.swap(*_callbacks);
    _callbacks.reset();
    _sdkProxy.reset();
}

bool SdkManager::HasCallback(std::string_view name) const {
    if (!_callbacks) return false;
    auto it = _callbacks->find(name);
    return it != _callbacks->end() && it->second;
}

// A none callback also replaces the old entry, so a request made without one silences the callback
// of the previous request of that kind.
void SdkManager::RegisterCallback(const std::string& name, Callback callback) {
    if (!_callbacks) return;
    _callbacks->erase(name);
    _callbacks->emplace(name, std::move(callback));
}

// Before the SDK has reported in, the request is parked: the callback goes under "Login" and a
// small forwarder under "Init". OnInitCallback then runs the forwarder, which sends the login and
// removes itself, so a second init answer sends no second login.
void SdkManager::Login(Callback callback) {
    if (!Requestable()) return;
    RegisterCallback("Login", std::move(callback));
    if (_isInitFinish) {
        _sdkProxy->Login();
        return;
    }
    // Replaces whatever waited under "Init", so two early logins send one request.
    Engine::Ref<SdkManager> self(this);
    // The forwarder holds a reference that can turn null instead of a bare this, since it may be
    // copied and outlive the manager.
    RegisterCallback("Init", [self](const std::string&) {
        SdkManager* m = self.Get();
        if (!m) return;
        if (m->_sdkProxy) m->_sdkProxy->Login();
        if (m->_callbacks) m->_callbacks->erase("Init");
    });
}

void SdkManager::Logout(Callback callback) {
    if (!Requestable()) return;
    RegisterCallback("Logout", std::move(callback));
    _sdkProxy->Logout();
}

void SdkManager::SwitchAccount(Callback callback) {
    if (!Requestable()) return;
    RegisterCallback("SwitchAccount", std::move(callback));
    _sdkProxy->SwitchAccount();
}

void SdkManager::BindAccount(const std::string& type, Callback callback) {
    if (!Requestable()) return;
    RegisterCallback("BindAccount", std::move(callback));
    _sdkProxy->BindAccount(type);
}

// Answers carry no link to an order. After Pay(a, f) and Pay(b, g), both payment answers go to g.
void SdkManager::Pay(const std::string& orderInfo, Callback callback) {
    if (!Requestable()) return;
    RegisterCallback("Pay", std::move(callback));
    _sdkProxy->Pay(orderInfo);
}

void SdkManager::Exit(Callback) {
    if (!Requestable()) return;
    _sdkProxy->Exit();
}

void SdkManager::UserCenter() {
    if (Requestable()) _sdkProxy->UserCenter();
}

void SdkManager::Help() {
    if (Requestable()) _sdkProxy->Help();
}

void SdkManager::Report(const std::string& data) {
    if (Requestable()) _sdkProxy->Report(data);
}

void SdkManager::Share(const std::string& manner, const std::string& data, Callback callback) {
    if (!Requestable()) return;
    RegisterCallback("Share", std::move(callback));
    _sdkProxy->Share(manner, data);
}

// The plugin's name goes to the SDK but not into the key, so requests to different plugins share
// the one "Plugin" callback.
void SdkManager::Plugin(const std::string& name, const std::string& data, Callback callback) {
    if (!Requestable()) return;
    RegisterCallback("Plugin", std::move(callback));
    _sdkProxy->Plugin(name, data);
}

void SdkManager::SetLanguage(const std::string& lan) {
    if (Requestable()) _sdkProxy->SetLanguage(lan);
}

// As with Plugin, the key is the kind of request: asking for two different names leaves just the
// second callback registered.
void SdkManager::GetInfo(const std::string& name, Callback callback) {
    if (!Requestable()) return;
    RegisterCallback("GetInfo", std::move(callback));
    _sdkProxy->GetInfo(name);
}

// The caller's name is the key itself, so "Pay" here replaces the callback of a pending payment.
// An answer reaches the entry if the name is one of the keys used by the On...Callback methods.
void SdkManager::SetCallback(const std::string& name, Callback callback) {
    if (!Requestable()) return;
    RegisterCallback(name, std::move(callback));
    _sdkProxy->SetCallback(name);
}

// `key` selects the callback; `method` serves the error line alone.
void SdkManager::Answer(std::string_view method, std::string_view key, const std::string& param) {
    if (!HasCallback(key)) return;
    // A copy: the callback may replace or remove its own entry, or free the whole table.
    Callback callback = _callbacks->find(key)->second;
    try {
        callback(param);
    } catch (const std::exception& e) {
        // A TracedError brings its own stack trace to the log; other exceptions are logged with an
        // empty one.
        auto* traced = dynamic_cast<const Engine::TracedError*>(&e);
        Debug::Write(Engine::LogType::Error, "[SdkManager] " + std::string(method) + " callback failed: " + e.what(),
                     traced ? traced->StackTrace() : std::string());
    }
    // Nothing of this manager is touched after the call: it may be gone.
}

void SdkManager::OnInitCallback(const std::string& param) {
    if (!_callbacks) return;  // not initialised: no one asked
    // Set before the callback runs, so a Login made from inside it goes straight to the SDK
    // instead of waiting for another init answer.
    _isInitFinish = true;
    Answer("OnInitCallback", "Init", param);
}
void SdkManager::OnLoginCallback(const std::string& param) { Answer("OnLoginCallback", "Login", param); }
void SdkManager::OnSwitchAccountCallback(const std::string& param) {
    Answer("OnSwitchAccountCallback", "SwitchAccount", param);
}
void SdkManager::OnBindAccountCallback(const std::string& param) { Answer("OnBindAccountCallback", "BindAccount", param); }
void SdkManager::OnLogoutCallback(const std::string& param) { Answer("OnLogoutCallback", "Logout", param); }
void SdkManager::OnPayCallback(const std::string& param) { Answer("OnPayCallback", "Pay", param); }
void SdkManager::OnExitCallback(const std::string& param) { Answer("OnExitCallback", "Exit", param); }
void SdkManager::OnShareCallback(const std::string& param) { Answer("OnShareCallback", "Share", param); }
void SdkManager::OnPluginCallback(const std::string& param) { Answer("OnPluginCallback", "Plugin", param); }
void SdkManager::OnGetInfoCallback(const std::string& param) { Answer("OnGetInfoCallback", "GetInfo", param); }

// The result tells whether the name is known, not whether a callback ran: a known answer nobody
// registered for still gives true.
bool SdkManager::ReceiveMessage(std::string_view method, const std::string& text) {
    using Handler = void (SdkManager::*)(const std::string&);
    static constexpr std::pair<std::string_view, Handler> kAnswers[] = {
        {"OnInitCallback", &SdkManager::OnInitCallback},
        {"OnLoginCallback", &SdkManager::OnLoginCallback},
        {"OnSwitchAccountCallback", &SdkManager::OnSwitchAccountCallback},
        {"OnBindAccountCallback", &SdkManager::OnBindAccountCallback},
        {"OnLogoutCallback", &SdkManager::OnLogoutCallback},
        {"OnPayCallback", &SdkManager::OnPayCallback},
        {"OnExitCallback", &SdkManager::OnExitCallback},
        {"OnShareCallback", &SdkManager::OnShareCallback},
        {"OnPluginCallback", &SdkManager::OnPluginCallback},
        {"OnGetInfoCallback", &SdkManager::OnGetInfoCallback},
    };
    for (const auto& [name, handler] : kAnswers)
        if (name == method) {
            (this->*handler)(text);
            // Returns at once, because the handler may have led to this manager's destruction.
            return true;
        }
    return false;
}

}  // namespace Kelo
