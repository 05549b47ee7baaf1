// Render textures, cameras and the screenshot backdrop as scripts see them. A render texture
// made by a script belongs to the pool of render textures until someone releases it; handing it
// to a screenshot backdrop (ViewMgr.GetScreenShot) hands the ownership over with it.
#include <optional>
#include <stdexcept>
#include <string>

#include "lua/bindings/HostBindings.h"
#include "lua/bindings/LuaMath.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/lua/binding/LuaClass.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderTexture.h"
#include "platform/ui/UIComponents.h"
#include "ui/ShowScreenShot.h"

namespace Kelo::detail {

using Engine::Ref;
using Engine::RenderTexture;
using Engine::Lua::LuaClass;

namespace {

// Both limits are inclusive: 1 and kMaxSide pass, 0 and kMaxSide + 1 throw. One bad side is
// enough, and the message names both sides, so 0 by 256 is reported as 0x256.
void CheckSize(int width, int height) {
    if (width < 1 || height < 1 || width > RenderTexture::kMaxSide || height > RenderTexture::kMaxSide)
        throw std::out_of_range("render texture size " + std::to_string(width) + "x" + std::to_string(height) +
                                " is outside 1.." + std::to_string(RenderTexture::kMaxSide));
}

// Converts colour text for the setters below. The parser signals bad text with an empty result,
// which becomes an exception here; a setter assigns only after this returns, so the old colour
// survives a failed call.
Engine::Color HexColor(const std::string& text) {
    auto c = Engine::ParseHexColor(text);
    if (!c) throw std::invalid_argument("'" + text + "' is not a colour (RRGGBB or RRGGBBAA)");
    return *c;
}

}  // namespace

// Runs its two parts at different rates: the component names are registered once for the process,
// the Lua classes again for each state passed in.
void BindRender(lua_State* L) {
    // A static local is initialised a single time, on the first call, and C++ guarantees that even
    // with several threads. Binding a second Lua state therefore skips the registry. The value
    // itself is of no use, so the cast to void keeps the compiler from warning about it.
    static const bool registered = [] {
        // The registry name is the same text as the Lua class name further down. Change both
        // together, or a component would go by one name in the registry and another in scripts.
        Engine::ComponentRegistry::Register<Engine::Camera>("Engine.Camera");
        Engine::ComponentRegistry::Register<ShowScreenShot>("Kelo.ShowScreenShot");
        return true;
    }();
    (void)registered;

    // A texture comes either from the constructor or from GetTemporary, and each has its
    // counterpart: Release is called on the texture, ReleaseTemporary on the class with the
    // texture as argument. Width, height and texture have no setter, so a script cannot resize a
    // texture after creating it.
    LuaClass<RenderTexture>(L, "Engine.RenderTexture")
        .Base<Engine::Object>()
        .Constructor([](int width, int height) {
            // Checked before Create, so a bad size throws without a texture having been made.
            CheckSize(width, height);
            return RenderTexture::Create(width, height);
        })
        .Static("GetTemporary", [](int width, int height) {
            // The same limits apply to temporary textures, again before one is requested.
            CheckSize(width, height);
            return RenderTexture::GetTemporary(width, height);
        })
        .Static("ReleaseTemporary", [](RenderTexture* rt) { RenderTexture::ReleaseTemporary(Ref<RenderTexture>(rt)); })
        .Static("LiveCount", [] { return int64_t(RenderTexture::LiveCount()); })
        .Method("Release", [](RenderTexture& rt) { RenderTexture::Release(Ref<RenderTexture>(&rt)); })
        .Property("width", &RenderTexture::width)
        .Property("height", &RenderTexture::height)
        .Property("texture", [](const RenderTexture& rt) { return rt.texture(); });

    // main is a function, not a property, so scripts write Camera.main() and get whichever camera
    // is current at that moment. Colours cross as hex text in both directions: the getter formats,
    // the setter parses through HexColor. The pixel sizes can be read but not set.
    LuaClass<Engine::Camera>(L, "Engine.Camera")
        .Base<Engine::Behaviour>()
        .Static("main", [] { return Ref<Engine::Camera>(Engine::Camera::main()); })
        .Property("targetTexture", [](const Engine::Camera& c) { return c.targetTexture; },
                  [](Engine::Camera& c, RenderTexture* rt) { c.targetTexture = Ref<RenderTexture>(rt); })
        .Property("backgroundColor", [](const Engine::Camera& c) { return Engine::FormatHexColor(c.backgroundColor); },
                  [](Engine::Camera& c, std::string hex) { c.backgroundColor = HexColor(hex); })
        .Property("orthographicSize", [](const Engine::Camera& c) { return c.orthographicSize; },
                  [](Engine::Camera& c, float v) {
                      // Written as a negated comparison so that NaN is refused too: any comparison
                      // with NaN is false, so v <= 0 would let it through. 0, -1 and NaN throw,
                      // while 0.5 is stored.
                      if (!(v > 0)) throw std::out_of_range("orthographicSize must be above 0");
                      // Reached only with a value above 0, so a refused one leaves the previous
                      // size in place.
                      c.orthographicSize = v;
                  })
        .Property("pixelWidth", &Engine::Camera::pixelWidth)
        .Property("pixelHeight", &Engine::Camera::pixelHeight)
        .Method("SetRoot", [](Engine::Camera& c, Engine::GameObject* go) { c.SetRoot(Ref<Engine::GameObject>(go)); })
        .Method("Render", [](Engine::Camera& c) { return c.Render(); })
        .Method("ScreenToWorldPoint", [](const Engine::Camera& c, glm::vec3 p) { return c.ScreenToWorldPoint(p); })
        .Method("WorldToScreenPoint", [](const Engine::Camera& c, glm::vec3 p) { return c.WorldToScreenPoint(p); });

    // Setting one of these properties just stores the field; Show is a separate call. A bad defCol
    // throws in HexColor before the field changes. sourceRt and renderBuffer have no setter, so a
    // script can look at the textures but not replace them.
    LuaClass<ShowScreenShot>(L, "Kelo.ShowScreenShot")
        .Base<Engine::Behaviour>()
        .Method("Show", &ShowScreenShot::Show)
        .Property("isBlur", [](const ShowScreenShot& s) { return s.isBlur; }, [](ShowScreenShot& s, bool v) { s.isBlur = v; })
        .Property("isAutoBg", [](const ShowScreenShot& s) { return s.isAutoBg; },
                  [](ShowScreenShot& s, bool v) { s.isAutoBg = v; })
        .Property("DownSampleNum", [](const ShowScreenShot& s) { return s.DownSampleNum; },
                  [](ShowScreenShot& s, int v) { s.DownSampleNum = v; })
        .Property("BlurSpreadSize", [](const ShowScreenShot& s) { return s.BlurSpreadSize; },
                  [](ShowScreenShot& s, float v) { s.BlurSpreadSize = v; })
        .Property("BlurIterations", [](const ShowScreenShot& s) { return s.BlurIterations; },
                  [](ShowScreenShot& s, int v) { s.BlurIterations = v; })
        .Property("defCol", [](const ShowScreenShot& s) { return Engine::FormatHexColor(s.defCol); },
                  [](ShowScreenShot& s, std::string hex) { s.defCol = HexColor(hex); })
        .Property("rawImg", [](const ShowScreenShot& s) { return s.rawImg; },
                  [](ShowScreenShot& s, Engine::RawImage* img) { s.rawImg = Ref<Engine::RawImage>(img); })
        .Property("sourceRt", [](const ShowScreenShot& s) { return s.sourceRt(); })
        .Property("renderBuffer", [](const ShowScreenShot& s) { return s.renderBuffer(); });
}

}  // namespace Kelo::detail
