#pragma once
// Effects driven by animated fields: two listeners that push their fields into a private copy of
// the UI graphic's material each frame (dissolve and blur shaders), and the reward flight that
// flies an icon along a curve, then to a collection point, and calls back.
#include <functional>
#include <memory>
#include <vector>

#include "platform/assets/Material.h"
#include "platform/engine/Component.h"
#include "platform/engine/Transform.h"

namespace Engine::Tweening { class Sequence; }

namespace Kelo {

// The graphic's material replaced by a copy of its own (none without a graphic or material).
class PrivateMaterial {
public:
    Engine::Material* Take(Engine::GameObject& go);
    Engine::Material* get() const { return _copy.get(); }

private:
    std::unique_ptr<Engine::Material> _copy;
};

class BlinkDissolveListener final : public Engine::Behaviour {
public:
    std::string_view TypeName() const override { return "Kelo.Blink_DissolveListener"; }
    glm::vec4 param{1, 1, 1, 1};
    float scale = 0;
    float Distortion2 = 0;
    Engine::Material* mat() const { return _mat.get(); }
    // Writes the fields that differ ("_Param" only when x, y or z changed).
    void Push();

protected:
    void Awake() override { _mat.Take(gameObject()); }
    void Update() override { Push(); }

private:
    PrivateMaterial _mat;
};

class BlinkDissolveListenerBlur final : public Engine::Behaviour {
public:
    std::string_view TypeName() const override { return "Kelo.Blink_DissolveListenerBlur"; }
    float param = 0;
    float crentparam = 0;
    Engine::Material* mat() const { return _mat.get(); }
    void Push();

protected:
    void Awake() override {
        _mat.Take(gameObject());
        if (auto* m = _mat.get()) crentparam = m->GetFloat("_Blur");
    }
    void Update() override { Push(); }

private:
    PrivateMaterial _mat;
};

class ResourcesAnimation final : public Engine::Behaviour {
public:
    std::string_view TypeName() const override { return "Kelo.ResourcesAnimation"; }
    Engine::Ref<Engine::GameObject> Icon;
    std::vector<Engine::Ref<Engine::Transform>> TransformListTrans;  // at most kMaxPoints are used
    Engine::Ref<Engine::Transform> EndPos;
    Engine::Vector3 defaultScale{0.5f, 0.5f, 0.5f};
    Engine::Vector3 targetScale{1, 1, 1};
    float MoveTime01 = 0.3f;
    float MoveTime02 = 0.5f;
    std::function<void()> mOnComplete;
    static constexpr size_t kMaxPoints = 256;

    // The curve flight; its end starts Move02. Without an icon nothing happens.
    void Move01();
    // The final flight to EndPos, then mOnComplete.
    void Move02();
    size_t runningFlights() const;

protected:
    void OnDestroy() override;

private:
    void Keep(std::shared_ptr<Engine::Tweening::Sequence> s);
    std::vector<std::shared_ptr<Engine::Tweening::Sequence>> _flights;
};

// Registers these three and CommonPathMono by their type names (once).
void RegisterEffectComponents();

}  // namespace Kelo
