#pragma once
// The SDK proxy over the Java helper object: each operation calls the helper's method of the same
// name in lower camel case with the same texts. Without the helper class (or on a platform
// without Java) it reaches no SDK and every operation does nothing.
#include <optional>
#include <string>

#include "core/Contracts.h"
#include "platform/java/Java.h"

namespace Kelo {

class AndroidSdkProxy final : public ISdkProxy {
public:
    // The helper's fully qualified class name: the package build setting + ".SdkHelper".
    static std::string HelperClassName();

    // Looks the helper up (class, then its static "getInstance"); when that fails it writes the
    // information line "Don't have java SdkHelper class, " + the reason.
    AndroidSdkProxy();

    // Calls "initSdk"(current activity, gameObject).
    void InitSdk(const std::string& gameObject) override;
    void Login() override;
    void Logout() override;
    void Pay(const std::string& orderInfo) override;
    void SwitchAccount() override;
    void BindAccount(const std::string& type) override;
    void Exit() override;
    void UserCenter() override;
    void Help() override;
    void Report(const std::string& data) override;
    void Share(const std::string& manner, const std::string& data) override;
    void Plugin(const std::string& name, const std::string& data) override;
    void SetLanguage(const std::string& lan) override;
    void GetInfo(const std::string& name) override;
    void SetCallback(const std::string& name) override;
    bool HasSdk() override { return _androidProxy.has_value(); }

private:
    // A failing call (a Java exception) is logged as an error of this proxy, never raised.
    template <class... A>
    void Call(const char* method, const A&... args);

    std::optional<Engine::Java::JavaObject> _androidProxy;  // the helper object; none without it
};

}  // namespace Kelo
