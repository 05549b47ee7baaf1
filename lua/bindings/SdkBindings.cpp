// The platform SDK and the device helpers as scripts see them: Kelo.SdkManager (through its
// `Instance`), the proxy contract Kelo.ISdkProxy with Kelo.AndroidSdkProxy, Kelo.QrCode and
// Kelo.SaveImg. SDK callbacks are Lua functions taking the answer's text; nil is "none".
#include <memory>
#include <string>
#include <vector>

#include "lua/bindings/HostBindings.h"
#include "platform/assets/Texture2D.h"
#include "platform/lua/binding/LuaClass.h"
#include "sdk/AndroidSdkProxy.h"
#include "sdk/QrCode.h"
#include "sdk/SaveImg.h"
#include "sdk/SdkManager.h"

namespace Kelo::detail {

using Engine::Ref;
using Engine::Lua::LuaClass;

namespace {

// Exposes both directions of the SDK traffic. Requests such as Login or Pay take a callback, which
// is moved into the manager. The methods from OnInitCallback to OnGetInfoCallback take the
// answer's text instead, so a script can also hand in an answer itself. Report and SetLanguage
// take no callback, so a script gets no reply through them.
void BindSdkManager(lua_State* L) {
    using M = SdkManager;
    using CB = M::Callback;
    // HasCallback asks by name, and SetCallback and RegisterCallback both take a name with a
    // callback but lead to different manager methods. They are not aliases, so do not merge them.
    LuaClass<M>(L, "Kelo.SdkManager")
        .Base<Engine::Behaviour>()
        .StaticProperty("Instance", [] { return Ref<M>(&M::Instance()); })
        .Method("Init", [](M& m, Engine::GameObject& parent) { m.Init(parent); })
        .Method("Free", &M::Free)
        .Method("Login", [](M& m, CB cb) { m.Login(std::move(cb)); })
        .Method("Logout", [](M& m, CB cb) { m.Logout(std::move(cb)); })
        .Method("SwitchAccount", [](M& m, CB cb) { m.SwitchAccount(std::move(cb)); })
        .Method("BindAccount", [](M& m, std::string type, CB cb) { m.BindAccount(type, std::move(cb)); })
        .Method("Pay", [](M& m, std::string orderInfo, CB cb) { m.Pay(orderInfo, std::move(cb)); })
        .Method("Exit", [](M& m, CB cb) { m.Exit(std::move(cb)); })
        .Method("UserCenter", &M::UserCenter)
        .Method("Help", &M::Help)
        .Method("Report", [](M& m, std::string data) { m.Report(data); })
        .Method("Share", [](M& m, std::string manner, std::string data, CB cb) { m.Share(manner, data, std::move(cb)); })
        .Method("Plugin", [](M& m, std::string name, std::string data, CB cb) { m.Plugin(name, data, std::move(cb)); })
        .Method("SetLanguage", [](M& m, std::string lan) { m.SetLanguage(lan); })
        .Method("GetInfo", [](M& m, std::string name, CB cb) { m.GetInfo(name, std::move(cb)); })
        .Method("SetCallback", [](M& m, std::string name, CB cb) { m.SetCallback(name, std::move(cb)); })
        .Method("IsSdkInitFinish", &M::IsSdkInitFinish)
        .Method("HasSdk", &M::HasSdk)
        .Method("HasCallback", [](const M& m, std::string name) { return m.HasCallback(name); })
        .Method("RegisterCallback", [](M& m, std::string name, CB cb) { m.RegisterCallback(name, std::move(cb)); })
        .Property("sdkProxy", [](const M& m) { return m.sdkProxy(); })
        .Method("OnInitCallback", [](M& m, std::string p) { m.OnInitCallback(p); })
        .Method("OnLoginCallback", [](M& m, std::string p) { m.OnLoginCallback(p); })
        .Method("OnSwitchAccountCallback", [](M& m, std::string p) { m.OnSwitchAccountCallback(p); })
        .Method("OnBindAccountCallback", [](M& m, std::string p) { m.OnBindAccountCallback(p); })
        .Method("OnLogoutCallback", [](M& m, std::string p) { m.OnLogoutCallback(p); })
        .Method("OnPayCallback", [](M& m, std::string p) { m.OnPayCallback(p); })
        .Method("OnExitCallback", [](M& m, std::string p) { m.OnExitCallback(p); })
        .Method("OnShareCallback", [](M& m, std::string p) { m.OnShareCallback(p); })
        .Method("OnPluginCallback", [](M& m, std::string p) { m.OnPluginCallback(p); })
        .Method("OnGetInfoCallback", [](M& m, std::string p) { m.OnGetInfoCallback(p); });
}

// Binds the contract first and then the Android class that names it as its base. The methods bear
// the same names as those of SdkManager but have no callback parameter; calling the proxy directly
// therefore bypasses the manager's callback argument.
void BindProxy(lua_State* L) {
    using P = ISdkProxy;
    // There is no constructor, so a script cannot make a bare ISdkProxy; it gets a proxy from
    // SdkManager.sdkProxy or by constructing an AndroidSdkProxy.
    LuaClass<P>(L, "Kelo.ISdkProxy")
        .Method("InitSdk", [](P& p, std::string gameObject) { p.InitSdk(gameObject); })
        .Method("Login", &P::Login)
        .Method("Logout", &P::Logout)
        .Method("Pay", [](P& p, std::string orderInfo) { p.Pay(orderInfo); })
        .Method("SwitchAccount", &P::SwitchAccount)
        .Method("BindAccount", [](P& p, std::string type) { p.BindAccount(type); })
        .Method("Exit", &P::Exit)
        .Method("UserCenter", &P::UserCenter)
        .Method("Help", &P::Help)
        .Method("Report", [](P& p, std::string data) { p.Report(data); })
        .Method("Share", [](P& p, std::string manner, std::string data) { p.Share(manner, data); })
        .Method("Plugin", [](P& p, std::string name, std::string data) { p.Plugin(name, data); })
        .Method("SetLanguage", [](P& p, std::string lan) { p.SetLanguage(lan); })
        .Method("GetInfo", [](P& p, std::string name) { p.GetInfo(name); })
        .Method("SetCallback", [](P& p, std::string name) { p.SetCallback(name); })
        .Method("HasSdk", &P::HasSdk);
    // Only the constructor is needed here, since Login, Pay and the others come from the base. The
    // object is held by a shared pointer, so it lives as long as any holder keeps it.
    LuaClass<AndroidSdkProxy>(L, "Kelo.AndroidSdkProxy")
        .Base<P>()
        .Constructor([] { return std::make_shared<AndroidSdkProxy>(); });
}

// Static helpers without an instance: neither class has a constructor here, so scripts call them
// on the class itself.
void BindDeviceHelpers(lua_State* L) {
    LuaClass<QrCode>(L, "Kelo.QrCode")
        .Static("CreateQr", [](std::string str) { return QrCode::CreateQr(str); })
        // Colours as 0xRRGGBBAA integers, rows from the top.
        .Static("Encode", [](std::string text, int32_t width, int32_t height) {
            // Four bytes for each pixel, in the order red, green, blue, alpha.
            std::vector<uint8_t> rgba = QrCode::Encode(text, width, height);
            // One number for each pixel: a 2 by 2 image has 16 bytes and gives 4 colours. Empty
            // bytes give an empty list, and the loop is skipped.
            std::vector<int64_t> colours(rgba.size() / 4);
            // Pixel i occupies bytes i * 4 to i * 4 + 3. The bytes 255, 128, 0, 255 become
            // 0xFF8000FF, which is 4286578943. Each byte is widened to 64 bits before the shift,
            // because a red value of 128 or more moved up by 24 bits does not fit a signed 32-bit
            // integer and the colour would come out negative.
            for (size_t i = 0; i < colours.size(); ++i)
                colours[i] = (int64_t(rgba[i * 4]) << 24) | (int64_t(rgba[i * 4 + 1]) << 16) | (int64_t(rgba[i * 4 + 2]) << 8) |
                             int64_t(rgba[i * 4 + 3]);
            return colours;
        });
    // PhotoFolder is asked for anew on each read and cannot be assigned. SaveImage takes a pointer
    // and returns whatever SaveImg reports to the script.
    LuaClass<SaveImg>(L, "Kelo.SaveImg")
        .Static("SaveImage", [](Engine::Texture2D* texture) { return SaveImg::SaveImage(texture); })
        .StaticProperty("PhotoFolder", [] { return SaveImg::PhotoFolder(); });
}

}  // namespace

// Registers the three groups on the same Lua state. SdkManager.sdkProxy hands out objects of the
// class that BindProxy registers, so those two calls belong together.
void BindSdk(lua_State* L) {
    BindSdkManager(L);
    BindProxy(L);
    BindDeviceHelpers(L);
}

}  // namespace Kelo::detail
