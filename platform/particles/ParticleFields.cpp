// The authored fields of a particle system as object templates hold them (JSON): numbers, or
// [min, max] for the start values; colours as [r, g, b, a] in 0..1; curves and gradients as lists
// of [time, value] keys. Lists are bounded like any content.
#include <rapidjson/document.h>

#include <string>

#include "platform/particles/ParticleSystem.h"

namespace Engine::detail {

namespace {
// Longest list accepted for keys and for bursts: 64 entries pass, 65 are refused.
constexpr rapidjson::SizeType kMaxListed = 64;

// A missing member counts as success and leaves out as it was, which is how omitted fields keep
// their present value. A member of the wrong type fails with its name in error, also without
// touching out. Flag and Range follow the same rule.
bool Number(const JsonValue& f, const char* name, float& out, std::string& error) {
    if (!f.HasMember(name)) return true;
    if (!f[name].IsNumber()) { error = std::string(name) + " is not a number"; return false; }
    out = f[name].GetFloat();
    return true;
}
bool Flag(const JsonValue& f, const char* name, bool& out, std::string& error) {
    if (!f.HasMember(name)) return true;
    if (!f[name].IsBool()) { error = std::string(name) + " is not true or false"; return false; }
    out = f[name].GetBool();
    return true;
}
// Takes 3 as a fixed value and [1, 3] as a range. The order of the two ends is not checked here.
bool Range(const JsonValue& f, const char* name, MinMax& out, std::string& error) {
    if (!f.HasMember(name)) return true;
    const JsonValue& v = f[name];
    if (v.IsNumber()) { out = MinMax(v.GetFloat()); return true; }
    if (v.IsArray() && v.Size() == 2 && v[0].IsNumber() && v[1].IsNumber()) {
        out = MinMax(v[0].GetFloat(), v[1].GetFloat());
        return true;
    }
    error = std::string(name) + " is not a number or [min, max]";
    return false;
}
// Returns no error text, so the caller words it. Components are written one by one, so out can be
// partly changed when a later one is not a number. Values outside 0..1 are accepted as they are.
bool Rgba(const JsonValue& v, glm::vec4& out) {
    if (!v.IsArray() || v.Size() != 4) return false;
    for (rapidjson::SizeType i = 0; i < 4; ++i) {
        if (!v[i].IsNumber()) return false;
        out[int(i)] = v[i].GetFloat();
    }
    return true;
}
// Checks the list and the shape and time of each key, then leaves the value to add, which returns
// false to refuse it. Keys are passed on in the order listed; nothing sorts them, and the Evaluate
// functions search them as ascending in time.
bool Keys(const JsonValue& f, const char* name, std::string& error, auto&& add) {
    if (!f.HasMember(name)) return true;
    const JsonValue& v = f[name];
    if (!v.IsArray() || v.Size() > kMaxListed) {
        error = std::string(name) + " is not a list of at most " + std::to_string(kMaxListed) + " [time, value] keys";
        return false;
    }
    for (rapidjson::SizeType i = 0; i < v.Size(); ++i)
        if (!v[i].IsArray() || v[i].Size() != 2 || !v[i][0].IsNumber() || !add(v[i][0].GetFloat(), v[i][1])) {
            error = std::string(name) + "[" + std::to_string(i) + "] is not a [time, value] key";
            return false;
        }
    return true;
}
}  // namespace

// The cast is unchecked, so c must be a ParticleSystem; RegisterParticleComponents pairs this
// reader with that type. Fields are written as they are read, so a failure part way leaves the
// earlier ones changed.
bool ReadParticleFields(Component& c, const JsonValue& f, std::string& error) {
    auto& ps = static_cast<ParticleSystem&>(c);
    if (!f.IsObject()) { error = "the fields are not an object"; return false; }
    // Both go through Number as floats and start from the current values, so a missing member puts
    // the same value back.
    float maxParticles = float(ps.maxParticles()), space = float(ps.simulationSpace);
    // The chain stops at the first failure, so error describes that field alone.
    if (!Number(f, "duration", ps.duration, error) || !Flag(f, "looping", ps.looping, error) ||
        !Flag(f, "playOnAwake", ps.playOnAwake, error) || !Range(f, "startLifetime", ps.startLifetime, error) ||
        !Range(f, "startSpeed", ps.startSpeed, error) || !Range(f, "startSize", ps.startSize, error) ||
        !Range(f, "startRotation", ps.startRotation, error) || !Number(f, "gravityModifier", ps.gravityModifier, error) ||
        !Flag(f, "useUnscaledTime", ps.useUnscaledTime, error) || !Number(f, "maxParticles", maxParticles, error) ||
        !Number(f, "rateOverTime", ps.rateOverTime, error) || !Number(f, "shapeAngle", ps.shapeAngle, error) ||
        !Number(f, "shapeRadius", ps.shapeRadius, error) || !Flag(f, "useAutoRandomSeed", ps.useAutoRandomSeed, error) ||
        !Number(f, "simulationSpace", space, error))
        return false;
    // Compared before the conversion to int, so that 0.5 is refused instead of being cut to 0.
    if (space != 0 && space != 1) { error = "simulationSpace is not 0 (local) or 1 (world)"; return false; }
    ps.simulationSpace = SimulationSpace(int(space));
    ps.SetMaxParticles(int(maxParticles));
    if (f.HasMember("randomSeed")) {
        // Read as an unsigned integer and not through Number, since a float cannot hold every
        // whole number above 16777216. Negative and fractional values are refused.
        if (!f["randomSeed"].IsUint()) { error = "randomSeed is not a whole number"; return false; }
        ps.randomSeed = f["randomSeed"].GetUint();
    }
    if (f.HasMember("startColor") && !Rgba(f["startColor"], ps.startColor)) {
        error = "startColor is not [r, g, b, a]";
        return false;
    }
    if (f.HasMember("bursts")) {
        const JsonValue& b = f["bursts"];
        // The 64 in this text is written out, so it has to change together with kMaxListed.
        if (!b.IsArray() || b.Size() > kMaxListed) { error = "bursts is not a list of at most 64 bursts"; return false; }
        // A list that is present replaces the old bursts entirely, and an empty one removes them.
        ps.bursts.clear();
        for (rapidjson::SizeType i = 0; i < b.Size(); ++i) {
            Burst burst;
            // Used when the member is missing: a burst without a count emits nothing, and one
            // without cycles fires once.
            float count = 0, cycles = 1;
            // A separate string lets the index be put in front, giving "bursts[2]: time is not a
            // number". If it is still empty, the entry was not an object at all.
            std::string e;
            if (!b[i].IsObject() || !Number(b[i], "time", burst.time, e) || !Number(b[i], "count", count, e) ||
                !Number(b[i], "cycles", cycles, e) || !Number(b[i], "interval", burst.interval, e)) {
                error = "bursts[" + std::to_string(i) + "]: " + (e.empty() ? "not an object" : e);
                return false;
            }
            burst.count = int(count);
            burst.cycles = int(cycles);
            ps.bursts.push_back(burst);
        }
    }
    // Gathered apart and assigned only once every key has passed, so a bad key leaves the
    // component's gradient whole. An empty list is valid and evaluates to white, which leaves the
    // start colour unchanged.
    Gradient gradient;
    if (!Keys(f, "colorOverLifetime", error, [&](float t, const JsonValue& v) {
            glm::vec4 c;
            if (!Rgba(v, c)) return false;
            gradient.keys.push_back({t, c});
            return true;
        }))
        return false;
    if (f.HasMember("colorOverLifetime")) ps.colorOverLifetime = gradient;
    // Handled like the gradient; with no keys it evaluates to 1, so particles keep their start
    // size.
    Curve curve;
    if (!Keys(f, "sizeOverLifetime", error, [&](float t, const JsonValue& v) {
            if (!v.IsNumber()) return false;
            curve.keys.push_back({t, v.GetFloat()});
            return true;
        }))
        return false;
    if (f.HasMember("sizeOverLifetime")) ps.sizeOverLifetime = curve;
    if (f.HasMember("textureSheet")) {
        const JsonValue& s = f["textureSheet"];
        // A sheet that omits a tile count gets 1, not the component's present count, whereas an
        // omitted cycles keeps its value.
        float tx = 1, ty = 1;
        if (!s.IsObject()) { error = "textureSheet is not an object"; return false; }
        if (!Number(s, "tilesX", tx, error) || !Number(s, "tilesY", ty, error) ||
            !Number(s, "cycles", ps.textureSheet.cycles, error)) {
            error = "textureSheet: " + error;
            return false;
        }
        ps.textureSheet.tilesX = int(tx);
        ps.textureSheet.tilesY = int(ty);
        // Derived rather than read: a sheet with a single frame has nothing to animate and stays
        // off.
        ps.textureSheet.enabled = ps.textureSheet.FrameCount() > 1;
    }
    return true;
}

}  // namespace Engine::detail
