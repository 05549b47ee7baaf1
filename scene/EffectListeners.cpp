/*
 * Pushes animated fields into materials and chains an icon's two-part flight. Both listeners take
 * a private material copy in Awake and compare before writing in each Update, so unchanged values
 * cost no write. In the flight, the completion of Move01 starts Move02, whose completion calls
 * mOnComplete. Running sequences are held in _flights until they end or the component is
 * destroyed.
 */
#include "scene/EffectListeners.h"

#include <algorithm>
#include <mutex>

#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/GameObject.h"
#include "platform/tween/Sequence.h"
#include "platform/tween/Shortcuts.h"
#include "platform/tween/Tweens.h"
#include "platform/ui/Graphic.h"
#include "scene/PathMovers.h"

namespace Kelo {

using namespace Engine::Tweening;

// On a repeated call the source is the earlier copy, so the new one must be complete before _copy
// is replaced. The graphic gets only a Ref; ownership stays here.
Engine::Material* PrivateMaterial::Take(Engine::GameObject& go) {
    auto* g = go.GetComponent<Engine::Graphic>();
    Engine::Material* source = g ? g->material().Get() : nullptr;
    if (!source) return nullptr;
    // a copy of its own, so the animated values do not reach other users of the material
    auto copy = std::make_unique<Engine::Material>(source->Name() + " (Instance)", source->ShaderName());
    copy->SetShader(source->GetShader());
    for (const auto& [k, v] : source->Floats()) copy->SetFloat(k, v);
    for (const auto& [k, v] : source->Colors()) copy->SetColor(k, v);
    for (const auto& [k, v] : source->Textures()) copy->SetTexture(k, v);
    _copy = std::move(copy);
    g->SetMaterial(Engine::Ref<Engine::Material>(_copy.get()));
    return _copy.get();
}

void BlinkDissolveListener::Push() {
    Engine::Material* m = _mat.get();
    if (!m) return;
    // Compares with the material itself, so a value written there by others is overwritten on the
    // next push.
    const glm::vec4 now = m->GetColor("_Param");
    if (param.x != now.x || param.y != now.y || param.z != now.z) m->SetColor("_Param", param);
    if (scale != m->GetFloat("_Progress")) m->SetFloat("_Progress", scale);
    if (Distortion2 != m->GetFloat("_Distortion2")) m->SetFloat("_Distortion2", Distortion2);
}

void BlinkDissolveListenerBlur::Push() {
    Engine::Material* m = _mat.get();
    // Compares with the last value pushed, not with the material, so a "_Blur" set elsewhere stays
    // until param changes.
    if (!m || param == crentparam) return;
    m->SetFloat("_Blur", param);
    crentparam = param;
}

size_t ResourcesAnimation::runningFlights() const {
    return size_t(std::count_if(_flights.begin(), _flights.end(), [](const auto& s) { return s && s->IsActive(); }));
}

void ResourcesAnimation::Keep(std::shared_ptr<Sequence> s) {
    // Finished flights are dropped only when a new one arrives, which is why runningFlights counts
    // the active ones instead of taking the size.
    std::erase_if(_flights, [](const auto& f) { return !f || !f->IsActive(); });
    _flights.push_back(std::move(s));
}

void ResourcesAnimation::Move01() {
    Engine::GameObject* icon = Icon.Get();
    if (!icon) return;
    Engine::Transform& t = icon->transform();
    t.SetLocalScale(defaultScale);
    std::vector<Engine::Vector3> points;
    for (const auto& p : TransformListTrans) {
        if (points.size() >= kMaxPoints) break;
        if (auto* tr = p.Get()) points.push_back(tr->position());  // destroyed points are skipped
    }
    auto seq = Tweens::NewSequence();
    auto path = DOPath(t, points, MoveTime01, PathType::CatmullRom, 10);
    path->SetEase(Ease::OutQuad);
    seq->Append(path);
    // Inserted at 0, the scaling runs alongside the path rather than after it.
    seq->Insert(0, DOScale(t, targetScale, MoveTime01));
    // The callback holds a Ref instead of this, as the component may be gone when the flight ends.
    Engine::Ref<ResourcesAnimation> self(this);
    seq->OnComplete([self] {
        if (auto* s = self.Get()) s->Move02();
    });
    Keep(seq);
}

// If the icon is gone by now, the chain ends here and mOnComplete is not called.
void ResourcesAnimation::Move02() {
    Engine::GameObject* icon = Icon.Get();
    if (!icon) return;
    Engine::Transform& t = icon->transform();
    // Without an EndPos the icon stays in place, but the sequence still runs its time and calls
    // back.
    const Engine::Vector3 end = EndPos ? EndPos->position() : t.position();
    auto seq = Tweens::NewSequence();
    auto move = DOMove(t, end, MoveTime02);
    move->SetEase(Ease::InCubic);
    seq->Append(move);
    seq->Insert(0, DOScale(t, targetScale, MoveTime02));
    Engine::Ref<ResourcesAnimation> self(this);
    seq->OnComplete([self] {
        if (auto* s = self.Get())
            if (auto done = s->mOnComplete) done();  // a copy: the call may destroy us
    });
    Keep(seq);
}

void ResourcesAnimation::OnDestroy() {
    for (auto& s : _flights)
        if (s) s->Kill();
    _flights.clear();
    mOnComplete = nullptr;
}

void RegisterEffectComponents() {
    // Guards against registering the names twice when this is called again.
    static std::once_flag once;
    std::call_once(once, [] {
        Engine::ComponentRegistry::Register<BlinkDissolveListener>("Kelo.Blink_DissolveListener");
        Engine::ComponentRegistry::Register<BlinkDissolveListenerBlur>("Kelo.Blink_DissolveListenerBlur");
        Engine::ComponentRegistry::Register<ResourcesAnimation>("Kelo.ResourcesAnimation");
        Engine::ComponentRegistry::Register<CommonPathMono>("Kelo.CommonPathMono");
    });
}

}  // namespace Kelo
