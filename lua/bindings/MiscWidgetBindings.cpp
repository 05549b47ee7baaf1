// The small widgets as scripts see them: Kelo.Radar (count, elements, SetVertices, SetRadar,
// GetMeshData), Kelo.Drag2D, Kelo.ParticleParent, Kelo.SwitchButton, Kelo.AniEvent (Event,
// mEvent), Kelo.UIParticleSystem (GetMeshData), the material listeners and the reward flight
// Kelo.ResourcesAnimation (Move01, Move02, mOnComplete). Callbacks are Lua functions; nil clears one.
#include <functional>
#include <string>
#include <vector>

#include "lua/bindings/HostBindings.h"
#include "lua/bindings/MeshTable.h"
#include "platform/lua/LuaTable.h"
#include "platform/lua/binding/LuaClass.h"
#include "scene/EffectListeners.h"
#include "ui/AniEvent.h"
#include "ui/Drag2D.h"
#include "ui/MiscWidgetComponents.h"
#include "ui/ParticleParent.h"
#include "ui/Radar.h"
#include "ui/SwitchButton.h"
#include "ui/UIParticleSystem.h"

namespace Kelo::detail {

using Engine::Lua::LuaClass;
using Engine::Lua::LuaTable;


// Component types are registered with the engine before the classes that expose them are bound.
// The effect components follow the same order further down, just ahead of their listeners.
void BindMiscWidgets(lua_State* L) {
    RegisterMiscWidgetComponents();
    // `elements` crosses as a whole list of doubles copied from the stored floats, so changing one
    // entry of the list in a script has no effect until the list is assigned back. GetMeshData
    // builds its tables in the interpreter captured here at bind time.
    LuaClass<Radar>(L, "Kelo.Radar")
        .Base<Engine::Graphic>()
        .Property("count", &Radar::count, &Radar::SetCount)
        .Property("elements", [](const Radar& r) { return std::vector<double>(r.elements().begin(), r.elements().end()); },
                  [](Radar& r, std::vector<double> v) {
                      // The limit is one less than kMaxCount, and exactly that many values are
                      // still accepted. The check runs before SetElements, so a list that is too
                      // long leaves the radar unchanged.
                      if (v.size() > size_t(Radar::kMaxCount - 1))
                          throw std::length_error("elements holds " + std::to_string(v.size()) + " values, at most " +
                                                  std::to_string(Radar::kMaxCount - 1));
                      // The values are narrowed to float here, so a number read back may differ
                      // slightly from the one assigned.
                      r.SetElements(std::vector<float>(v.begin(), v.end()));
                  })
        .Property("everyAngle", &Radar::everyAngle)
        .Field("sideLength", &Radar::sideLength)
        .Method("SetVertices", &Radar::SetVertices)
        .Method("SetRadar", &Radar::SetRadar)
        .Method("GetMeshData", [L](const Radar& r) { return MeshTable(L, r.meshData()); });

    // The target is stored as a Ref and handed back as a plain pointer through Get(). `isDrag` has
    // no setter: scripts can watch a drag but not start or end one through it.
    LuaClass<Drag2D>(L, "Kelo.Drag2D")
        .Base<Engine::Behaviour>()
        .Property("moveTarget", [](const Drag2D& d) { return d.moveTarget.Get(); },
                  [](Drag2D& d, Engine::Transform* t) { d.moveTarget = Engine::Ref<Engine::Transform>(t); })
        .Field("enableX", &Drag2D::enableX)
        .Field("enableY", &Drag2D::enableY)
        .Field("reverseDragDirec", &Drag2D::reverseDragDirec)
        .Property("isDrag", &Drag2D::isDrag)
        .Property("upAction", [](const Drag2D& d) { return d.upAction; },
                  [](Drag2D& d, std::function<void()> f) { d.upAction = std::move(f); });

    // systemCount exposes only the size of the list, widened to a signed 64-bit integer; the
    // systems themselves are not handed out.
    LuaClass<ParticleParent>(L, "Kelo.ParticleParent")
        .Base<Engine::Behaviour>()
        .Method("Play", &ParticleParent::Play)
        .Method("Stop", &ParticleParent::Stop)
        .Method("Replay", &ParticleParent::Replay)
        .Method("Refresh", &ParticleParent::Refresh)
        .Method("SetRenderersLayer", &ParticleParent::SetRenderersLayer)
        .Property("systemCount", [](ParticleParent& p) { return int64_t(p.systems().size()); });

    // The end action receives a bool and can be set but not read back. The two rects are
    // read-only.
    LuaClass<SwitchButton>(L, "Kelo.SwitchButton")
        .Base<Engine::Behaviour>()
        .Method("SetSwitchState", &SwitchButton::SetSwitchState)
        .Method("DoSwitch", &SwitchButton::DoSwitch)
        .Method("SetSwitchEndAction", [](SwitchButton& s, std::function<void(bool)> f) { s.SetSwitchEndAction(std::move(f)); })
        .Property("toggleRect", [](const SwitchButton& s) { return s.toggleRect(); })
        .Property("switchRect", [](const SwitchButton& s) { return s.switchRect(); });

    // Event lets a script raise the event itself with a text value, while mEvent holds the single
    // handler. Assigning mEvent replaces the earlier handler instead of adding another.
    LuaClass<AniEvent>(L, "Kelo.AniEvent")
        .Base<Engine::Behaviour>()
        .Method("Event", [](AniEvent& a, std::string value) { a.Event(value); })
        .Property("mEvent", [](const AniEvent& a) { return a.mEvent; },
                  [](AniEvent& a, std::function<void(std::string)> f) { a.mEvent = std::move(f); });

    LuaClass<UIParticleSystem>(L, "Kelo.UIParticleSystem")
        .Base<Engine::Graphic>()
        .Method("Initialize", &UIParticleSystem::Initialize)
        .Field("maxParticleCount", &UIParticleSystem::maxParticleCount)
        .Field("fixedTime", &UIParticleSystem::fixedTime)
        .Method("GetMeshData", [L](UIParticleSystem& u) {
            // Unlike the radar's getter, this rebuilds the mesh on each call and so takes a
            // non-const object. Calling it repeatedly repeats that work as well as the table
            // building.
            return MeshTable(L, u.RebuildMeshData());
        });

    RegisterEffectComponents();
    LuaClass<BlinkDissolveListener>(L, "Kelo.Blink_DissolveListener")
        .Base<Engine::Behaviour>()
        // {x, y, z, w}
        .Property("param", [](const BlinkDissolveListener& b) { return std::vector<double>{b.param.x, b.param.y, b.param.z, b.param.w}; },
                  [](BlinkDissolveListener& b, std::vector<double> v) {
                      // The size is checked before the four fixed indexes below are read; a
                      // shorter list would otherwise be read past its end. A list of 3 throws and
                      // leaves `param` as it was.
                      if (v.size() != 4) throw std::invalid_argument("param takes 4 numbers, not " + std::to_string(v.size()));
                      b.param = {float(v[0]), float(v[1]), float(v[2]), float(v[3])};
                  })
        .Field("scale", &BlinkDissolveListener::scale)
        .Field("Distortion2", &BlinkDissolveListener::Distortion2);
    // Here `param` is bound directly as a field, without the four-number list of the class above,
    // and `crentparam` can only be read.
    LuaClass<BlinkDissolveListenerBlur>(L, "Kelo.Blink_DissolveListenerBlur")
        .Base<Engine::Behaviour>()
        .Field("param", &BlinkDissolveListenerBlur::param)
        .Property("crentparam", [](const BlinkDissolveListenerBlur& b) { return b.crentparam; });
    LuaClass<ResourcesAnimation>(L, "Kelo.ResourcesAnimation")
        .Base<Engine::Behaviour>()
        .Method("Move01", &ResourcesAnimation::Move01)
        .Method("Move02", &ResourcesAnimation::Move02)
        .Field("MoveTime01", &ResourcesAnimation::MoveTime01)
        .Field("MoveTime02", &ResourcesAnimation::MoveTime02)
        .Property("Icon", [](const ResourcesAnimation& r) { return r.Icon.Get(); },
                  [](ResourcesAnimation& r, Engine::GameObject* go) { r.Icon = Engine::Ref<Engine::GameObject>(go); })
        .Property("EndPos", [](const ResourcesAnimation& r) { return r.EndPos.Get(); },
                  [](ResourcesAnimation& r, Engine::Transform* t) { r.EndPos = Engine::Ref<Engine::Transform>(t); })
        .Method("SetPoints", [](ResourcesAnimation& r, std::vector<Engine::Transform*> points) {
            // Exactly kMaxPoints points are accepted. Throwing before the clear below keeps the
            // previous curve when the list is too long.
            if (points.size() > ResourcesAnimation::kMaxPoints)
                throw std::length_error(std::to_string(points.size()) + " curve points, at most " +
                                        std::to_string(ResourcesAnimation::kMaxPoints));
            // The new points replace the old ones, so a second call does not extend the curve.
            // Order and repeated transforms are kept as given.
            r.TransformListTrans.clear();
            for (auto* t : points) r.TransformListTrans.emplace_back(t);
        })
        .Property("mOnComplete", [](const ResourcesAnimation& r) { return r.mOnComplete; },
                  [](ResourcesAnimation& r, std::function<void()> f) { r.mOnComplete = std::move(f); });
}

}  // namespace Kelo::detail
