/*
 * Forwards SDK requests to a Java singleton. The constructor looks up the helper class and keeps
 * its instance; each request then goes through Call, which does nothing if no instance was found.
 * Failures are logged and not reported to the caller.
 */
#include "sdk/AndroidSdkProxy.h"

#include "platform/engine/Debug.h"

namespace Kelo {

using Engine::Debug;
namespace Java = Engine::Java;

// The package comes from a macro, so it is fixed when the code is built.
std::string AndroidSdkProxy::HelperClassName() { return std::string(KELO_SDK_JAVA_PACKAGE) + ".SdkHelper"; }

// Any failed step leaves _androidProxy empty, which turns all later requests into no-ops.
AndroidSdkProxy::AndroidSdkProxy() {
    auto cls = Java::JavaClass::Find(HelperClassName());
    if (!cls) {
        Debug::Log("Don't have java SdkHelper class, " + cls.Error());
        return;
    }
    auto instance = cls->CallStatic("getInstance");
    if (!instance) {
        Debug::Log("Don't have java SdkHelper class, " + instance.Error());
        return;
    }
    Java::JavaObject helper = Java::ObjectOf(*instance);
    if (!helper) {
        Debug::Log("Don't have java SdkHelper class, " + HelperClassName() + ".getInstance() answered null");
        return;
    }
    _androidProxy = std::move(helper);
}

// Drops the Java result, so a caller cannot tell success from failure or from a missing helper.
template <class... A>
void AndroidSdkProxy::Call(const char* method, const A&... args) {
    if (!_androidProxy) return;
    auto result = _androidProxy->Call(method, args...);
    if (!result) Debug::LogError("[AndroidSdkProxy] " + std::string(method) + " failed: " + result.Error());
}

void AndroidSdkProxy::InitSdk(const std::string& gameObject) {
    // Checked here as well as in Call, to avoid an activity lookup and its warning when there is
    // no helper.
    if (!_androidProxy) return;
    auto activity = Java::CurrentActivity();
    if (!activity) Debug::LogWarning("[AndroidSdkProxy] initSdk without the current activity: " + activity.Error());
    // Without an activity the call is still made, with an empty object in its place.
    Call("initSdk", activity ? *activity : Java::JavaObject(), gameObject);
}

// The requests from here on pass their strings through unchanged and do not check their content.
void AndroidSdkProxy::Login() { Call("login"); }
void AndroidSdkProxy::Logout() { Call("logout"); }
void AndroidSdkProxy::Pay(const std::string& orderInfo) { Call("pay", orderInfo); }
void AndroidSdkProxy::SwitchAccount() { Call("switchAccount"); }
void AndroidSdkProxy::BindAccount(const std::string& type) { Call("bindAccount", type); }
void AndroidSdkProxy::Exit() { Call("exit"); }
void AndroidSdkProxy::UserCenter() { Call("userCenter"); }
void AndroidSdkProxy::Help() { Call("help"); }
void AndroidSdkProxy::Report(const std::string& data) { Call("report", data); }
void AndroidSdkProxy::Share(const std::string& manner, const std::string& data) { Call("share", manner, data); }
void AndroidSdkProxy::Plugin(const std::string& name, const std::string& data) { Call("plugin", name, data); }
void AndroidSdkProxy::SetLanguage(const std::string& lan) { Call("setLanguage", lan); }
void AndroidSdkProxy::GetInfo(const std::string& name) { Call("getInfo", name); }
void AndroidSdkProxy::SetCallback(const std::string& name) { Call("setCallback", name); }

}  // namespace Kelo
