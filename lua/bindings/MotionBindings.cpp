// The engine's motion kinds as scripts see them: particle systems and their renderers, animators
// and the frame-based character graphic, 2D polygon colliders, and the Bezier curves and movers
// of the scene (namespace "Bessel"). Colours cross as "RRGGBBAA"
// texts, as on the canvas.
#include "lua/bindings/LuaMath.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "lua/bindings/HostBindings.h"
#include "platform/anim/Animator.h"
#include "platform/anim/SkeletonGraphic.h"
#include "platform/lua/binding/LuaClass.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/particles/ParticleSystemRenderer.h"
#include "platform/physics2d/PolygonCollider2D.h"
#include "platform/ui/UIComponents.h"
#include "scene/BesselMoveObject.h"
#include "scene/DrawBesselCurve.h"

namespace Kelo::detail {

using namespace Engine;
using Engine::Lua::LuaClass;
using Engine::Lua::LuaEnum;

namespace {

// Turns a script's colour text into a Color, or throws with the refused text in the message.
// Callers assign only the returned value, so a bad text leaves the old colour in place.
Color HexOrThrow(const std::string& text) {
    auto c = ParseHexColor(text);
    if (!c) throw std::invalid_argument("'" + text + "' is not a colour (RRGGBB or RRGGBBAA)");
    return *c;
}

// Builds a one-value MinMax when `hi` is absent and a two-value one otherwise. The test is for
// presence, not for zero: (2) gives MinMax(2), (2, 5) gives MinMax(2, 5), and (2, 0) still gives
// MinMax(2, 0).
MinMax Range(float lo, std::optional<float> hi) { return hi ? MinMax(lo, *hi) : MinMax(lo); }

void BindParticles(lua_State* L) {
    // These names are for scripts to use, but the simulationSpace property below crosses as a
    // plain integer and does its own range check.
    LuaEnum<SimulationSpace>(L, "Engine.ParticleSystemSimulationSpace")
        .Value("Local", SimulationSpace::Local)
        .Value("World", SimulationSpace::World);
    // The random seed is read as a signed 64-bit integer, so seeds above 2147483647 do not turn
    // negative. Writing keeps the low 32 bits: -1 becomes 4294967295, and 4294967296 becomes 0.
    LuaClass<ParticleSystem>(L, "Engine.ParticleSystem")
        .Base<Behaviour>()
        .Method("Play", &ParticleSystem::Play)
        .Method("Stop", [](ParticleSystem& p, std::optional<bool> clear) { p.Stop(clear.value_or(false)); })
        .Method("Pause", &ParticleSystem::Pause)
        .Method("Clear", &ParticleSystem::Clear)
        .Method("Emit", [](ParticleSystem& p, int count) { p.Emit(count); })
        .Method("Simulate", [](ParticleSystem& p, float dt) { p.Simulate(dt); })
        .Property("isPlaying", &ParticleSystem::isPlaying)
        .Property("isPaused", &ParticleSystem::isPaused)
        .Property("isEmitting", &ParticleSystem::isEmitting)
        .Property("particleCount", &ParticleSystem::particleCount)
        .Property("time", &ParticleSystem::time)
        .Property("maxParticles", &ParticleSystem::maxParticles, &ParticleSystem::SetMaxParticles)
        .Field("duration", &ParticleSystem::duration)
        .Field("looping", &ParticleSystem::looping)
        .Field("rateOverTime", &ParticleSystem::rateOverTime)
        .Field("gravityModifier", &ParticleSystem::gravityModifier)
        .Field("useUnscaledTime", &ParticleSystem::useUnscaledTime)
        .Field("useAutoRandomSeed", &ParticleSystem::useAutoRandomSeed)
        .Field("shapeAngle", &ParticleSystem::shapeAngle)
        .Field("shapeRadius", &ParticleSystem::shapeRadius)
        .Property("randomSeed", [](const ParticleSystem& p) { return int64_t(p.randomSeed); },
                  [](ParticleSystem& p, int64_t s) { p.randomSeed = uint32_t(s); })
        .Property("simulationSpace", [](const ParticleSystem& p) { return int(p.simulationSpace); },
                  [](ParticleSystem& p, int s) {
                      // The test precedes the cast because casting any other integer would give an
                      // enum value that matches no named space. On a throw the current space is
                      // kept.
                      if (s != 0 && s != 1) throw std::out_of_range("simulationSpace " + std::to_string(s) + " is not 0 or 1");
                      p.simulationSpace = SimulationSpace(s);
                  })
        .Property("startColor", [](const ParticleSystem& p) { return FormatHexColor(p.startColor); },
                  [](ParticleSystem& p, std::string hex) { p.startColor = HexOrThrow(hex); })
        .Method("SetStartLifetime", [](ParticleSystem& p, float lo, std::optional<float> hi) { p.startLifetime = Range(lo, hi); })
        .Method("SetStartSpeed", [](ParticleSystem& p, float lo, std::optional<float> hi) { p.startSpeed = Range(lo, hi); })
        .Method("SetStartSize", [](ParticleSystem& p, float lo, std::optional<float> hi) { p.startSize = Range(lo, hi); })
        .Method("SetStartRotation", [](ParticleSystem& p, float lo, std::optional<float> hi) { p.startRotation = Range(lo, hi); })
        .Method("AddBurst", [](ParticleSystem& p, float time, int count, std::optional<int> cycles, std::optional<float> interval) {
            // The size is tested before the push, so the 64th burst is accepted and the 65th
            // throws without changing the list.
            if (p.bursts.size() >= 64) throw std::length_error("a particle system holds at most 64 bursts");
            // Leaving out the last two arguments gives one cycle and an interval of 0.01. The
            // braces fill the burst by position, so their order must follow the members of its
            // type.
            p.bursts.push_back({time, count, cycles.value_or(1), interval.value_or(0.01f)});
        })
        .Method("SetTextureSheet", [](ParticleSystem& p, int tilesX, int tilesY, std::optional<float> cycles) {
            // The sheet is switched on only when it has more than one tile: 4 by 2 gives 8 and
            // enables it, 1 by 1 gives 1 and disables it. The tile counts are stored either way,
            // so passing 1, 1 is how a script turns the sheet off.
            p.textureSheet.enabled = tilesX * tilesY > 1;
            p.textureSheet.tilesX = tilesX;
            p.textureSheet.tilesY = tilesY;
            p.textureSheet.cycles = cycles.value_or(1);
        })
        // The live particles, flat: x, y, size, alpha for each (simulation space), at most `max`.
        .Method("GetParticles", [](const ParticleSystem& p, std::optional<int> max) {
            // A missing `max` means the engine's particle limit, and a negative one is raised to 0
            // before the cast, which would otherwise turn it into a huge unsigned number. With 10
            // live particles, `max` = 3 gives n = 3 and `max` = -5 gives an empty list.
            const size_t n = std::min(p.particles().size(), size_t(std::max(0, max.value_or(ParticleSystem::kMaxParticlesLimit))));
            std::vector<double> out;
            // Each particle adds four numbers, so the exact final size is known and the vector
            // does not regrow: 3 particles make 12 values.
            out.reserve(n * 4);
            for (size_t i = 0; i < n; ++i) {
                const Particle& q = p.particles()[i];
                // Particle i (from 0) starts at Lua index 4 * i + 1, so the second one occupies 5
                // to 8. Only the alpha of the colour is passed. Changing the order or number of
                // values here breaks scripts that step through the list by four.
                out.insert(out.end(), {q.position.x, q.position.y, q.size, q.color.a});
            }
            return out;
        });
    // The sorting order goes through its setter rather than being bound as a field, so the
    // renderer gets to act on a change.
    LuaClass<ParticleSystemRenderer>(L, "Engine.ParticleSystemRenderer")
        .Base<Behaviour>()
        .Property("sortingOrder", &ParticleSystemRenderer::sortingOrder, &ParticleSystemRenderer::SetSortingOrder);
}

void BindAnimation(lua_State* L) {
    // Leaving out the second argument of Play passes 0. The result of Play is returned to the
    // script. `time` and `currentClip` are read-only, so a script changes them by playing a clip.
    LuaClass<Animator>(L, "Engine.Animator")
        .Base<Behaviour>()
        .Method("Play", [](Animator& a, std::string name, std::optional<float> t) { return a.Play(name, t.value_or(0)); })
        .Method("Stop", &Animator::Stop)
        .Property("isPlaying", &Animator::isPlaying)
        .Property("currentClip", [](const Animator& a) { return a.currentClip(); })
        .Property("time", &Animator::time)
        .Field("speed", &Animator::speed)
        .Field("useUnscaledTime", &Animator::useUnscaledTime);
    // The flips go through setters, while timeScale and unscaledTime are written straight into the
    // object. `currentFrame` cannot be assigned.
    LuaClass<SkeletonGraphic>(L, "Engine.SkeletonGraphic")
        .Base<Graphic>()
        .Method("SetAnimation", [](SkeletonGraphic& g, int track, std::string name, bool loop) {
            return g.SetAnimation(track, name, loop);
        })
        .Method("ClearTrack", &SkeletonGraphic::ClearTrack)
        .Method("GetCurrentAnimation", [](const SkeletonGraphic& g, int track) -> std::optional<std::string> {
            const auto* t = g.GetCurrent(track);
            // A track with nothing on it is an ordinary answer and not an error, so it returns an
            // empty optional instead of throwing.
            if (!t) return std::nullopt;
            return t->animation->name;
        })
        .Property("flipX", &SkeletonGraphic::flipX, &SkeletonGraphic::SetFlipX)
        .Property("flipY", &SkeletonGraphic::flipY, &SkeletonGraphic::SetFlipY)
        .Field("timeScale", &SkeletonGraphic::timeScale)
        .Field("unscaledTime", &SkeletonGraphic::unscaledTime)
        .Property("currentFrame", &SkeletonGraphic::currentFrame);
}

void BindColliders(lua_State* L) {
    // OverlapPoint is bound twice, for 3D and 2D points. An Engine.Vector2 matches the second
    // exactly and the first only by conversion. A plain {x=1, y=2} is convertible to both, and
    // either way the collider is asked about (1, 2, 0), because a missing z reads as 0.
    LuaClass<PolygonCollider2D>(L, "Engine.PolygonCollider2D")
        .Base<Behaviour>()
        .Property("pointCount", [](const PolygonCollider2D& c) { return int64_t(c.points().size()); })
        .Method("SetPoints", [](PolygonCollider2D& c, std::vector<glm::vec2> pts) {
            // SetPoints reports a refusal through its result, which would be lost to the script if
            // ignored; it is raised as an exception carrying the collider's own message.
            if (auto ok = c.SetPoints(std::move(pts)); !ok) throw std::length_error(ok.Error());
        })
        .Property("offset", [](const PolygonCollider2D& c) { return c.offset(); },
                  [](PolygonCollider2D& c, glm::vec2 o) { c.SetOffset(o); })
        .Method("OverlapPoint", [](const PolygonCollider2D& c, glm::vec3 p) { return c.OverlapPoint(p); })
        .Method("OverlapPoint", [](const PolygonCollider2D& c, glm::vec2 p) { return c.OverlapPoint({p.x, p.y, 0}); });
}

void BindCurves(lua_State* L) {
    using Bessel::BesselMoveObject;
    using Bessel::DrawBesselCurve;
    // sampleCount gives only the number of sampled line points, not the points themselves.
    // Assigning pointCount just stores the number, whereas SetControlPoints also calls InitCurve.
    LuaClass<DrawBesselCurve>(L, "Bessel.DrawBesselCurve")
        .Base<Behaviour>()
        .Field("movePosValue", &DrawBesselCurve::movePosValue)
        .Field("originPosValue", &DrawBesselCurve::originPosValue)
        .Property("pointCount", [](const DrawBesselCurve& c) { return c.pointCount; },
                  [](DrawBesselCurve& c, int n) { c.pointCount = n; })
        .Field("isOpenSlider", &DrawBesselCurve::isOpenSlider)
        .Field("isAutoPlay", &DrawBesselCurve::isAutoPlay)
        .Field("timeTwoPoint", &DrawBesselCurve::timeTwoPoint)
        .Field("moveMultiply", &DrawBesselCurve::moveMultiply)
        .Field("movePosMini", &DrawBesselCurve::movePosMini)
        .Field("moveScreenScope", &DrawBesselCurve::moveScreenScope)
        .Field("limitMoveScope", &DrawBesselCurve::limitMoveScope)
        .Property("movePosMax", [](const DrawBesselCurve& c) { return c.movePosMax; })
        .Property("isCurveUpdate", [](const DrawBesselCurve& c) { return c.isCurveUpdate; })
        .Property("sampleCount", [](const DrawBesselCurve& c) { return int64_t(c.linePointList.size()); })
        .Property("moveObject", [](const DrawBesselCurve& c) { return c.moveObject.Get(); },
                  [](DrawBesselCurve& c, GameObject* go) { c.moveObject = go; })
        .Property("lookTarget", [](const DrawBesselCurve& c) { return c.lookTarget.Get(); },
                  [](DrawBesselCurve& c, Transform* t) { c.lookTarget = t; })
        .Method("SetControlPoints", [](DrawBesselCurve& c, std::vector<glm::vec3> pts) {
            // Exactly kMaxControlPoints points are accepted. Since nothing has been stored yet, a
            // list that is too long leaves the current curve intact.
            if (pts.size() > DrawBesselCurve::kMaxControlPoints)
                throw std::length_error(std::to_string(pts.size()) + " control points are more than " +
                                        std::to_string(DrawBesselCurve::kMaxControlPoints));
            // The whole list is replaced, and the points are positions copied from the script, so
            // later changes to the script's vectors do not move the curve until the list is set
            // again.
            c.pointTransList = std::move(pts);
            // This has to follow the assignment, so that the curve is initialised with the new
            // points and not the previous ones.
            c.InitCurve();
        })
        .Method("GetCurPos", [](const DrawBesselCurve& c, float v) { return c.GetCurPos(v); })
        .Method("GetMovePosValue", [](const DrawBesselCurve& c, int idx) { return c.GetMovePosValue(idx); })
        .Method("SetClickDownFalse", &DrawBesselCurve::SetClickDownFalse)
        .Method("SetPointValue", &DrawBesselCurve::SetPointValue)
        .Method("InitPointGo", &DrawBesselCurve::InitPointGo)
        .Method("AddModifyListener", [](DrawBesselCurve& c, Delegate<void(float, float)> f) { c.NotifyModifyPosValue.Add(std::move(f)); })
        .Method("RemoveModifyListener", [](DrawBesselCurve& c, Delegate<void(float, float)> f) {
            // The result of Remove goes back to the script. Listeners are kept in a list that Add
            // extends, so several can be attached at once and each is removed separately.
            return c.NotifyModifyPosValue.Remove(f);
        });
    // NotifyClick holds a single delegate, so assigning it replaces the previous one, unlike the
    // add and remove pair of the curve above. `besselScripts` links the mover to a DrawBesselCurve
    // and is read back as a plain pointer.
    LuaClass<BesselMoveObject>(L, "Bessel.BesselMoveObject")
        .Base<Behaviour>()
        .Property("besselScripts", [](const BesselMoveObject& m) { return m.besselScripts.Get(); },
                  [](BesselMoveObject& m, DrawBesselCurve* c) { m.besselScripts = c; })
        .Field("movePosValue", &BesselMoveObject::movePosValue)
        .Field("offsetPos", &BesselMoveObject::offsetPos)
        .Field("isOnlyCollider", &BesselMoveObject::isOnlyCollider)
        .Field("isOpenUpdate", &BesselMoveObject::isOpenUpdate)
        .Property("NotifyClick", [](const BesselMoveObject& m) { return m.NotifyClick; },
                  [](BesselMoveObject& m, Delegate<void()> f) { m.NotifyClick = std::move(f); })
        .Method("SetPositionValue", &BesselMoveObject::SetPositionValue);
}

}  // namespace

// Component registration and Lua binding have different lifetimes: the first is done once for the
// process, the second for each interpreter passed in.
void BindMotion(lua_State* L) {
    static std::once_flag once;
    // call_once makes a second caller on another thread wait until registration has finished, so
    // no interpreter is bound halfway through it. If one of these calls throws, the flag stays
    // unset and the next BindMotion tries again.
    std::call_once(once, [] {
        RegisterParticleComponents();
        RegisterAnimComponents();
        RegisterPhysics2DComponents();
        Bessel::RegisterSceneComponents();
    });
    // These stay outside the once block because the classes belong to `L`. Moving them inside
    // would leave every interpreter after the first without them.
    BindParticles(L);
    BindAnimation(L);
    BindColliders(L);
    BindCurves(L);
}

}  // namespace Kelo::detail
