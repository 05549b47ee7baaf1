/*
 * Holds the shared mirror flag, the listeners that react to it and the containers it flips. The
 * first listener on the UI layer with a canvas above it fixes the roots: the direct children of
 * its outermost canvas. Until then SetMirror does nothing. A change flips the roots first and then
 * calls the listeners, which can read the new flag through IsMirror.
 */
#include "ui/Overturn.h"

#include <algorithm>

#include "platform/engine/Debug.h"
#include "platform/engine/GameObject.h"
#include "platform/ui/Canvas.h"

namespace Kelo {

using namespace Engine;

int MirrorAlignmentCode(int code) {
    namespace A = TextAlignmentCode;
    static constexpr int pairs[][2] = {{A::TopLeft, A::TopRight},           {A::Left, A::Right},
                                       {A::BottomLeft, A::BottomRight},     {A::BaselineLeft, A::BaselineRight},
                                       {A::MidlineLeft, A::MidlineRight},   {A::CaplineLeft, A::CaplineRight}};
    // Matching in both directions makes the mapping its own inverse, so mirroring twice restores
    // the code.
    for (const auto& p : pairs) {
        if (code == p[0]) return p[1];
        if (code == p[1]) return p[0];
    }
    return code;
}

Overturn& Overturn::Instance() {
    static Overturn o;
    return o;
}

void Overturn::Reset() {
    _listeners.clear();
    _roots.clear();
    _isMirror = false;
}

size_t Overturn::ListenerCount() const {
    return size_t(std::count_if(_listeners.begin(), _listeners.end(), [](const Listener& l) { return bool(l.alive); }));
}

void Overturn::SetMirror(bool isMirror) {
    if (isMirror == _isMirror || _roots.empty()) return;
    _isMirror = isMirror;
    // Destroyed containers are dropped first because the loop below dereferences each root.
    std::erase_if(_roots, [](const Ref<Transform>& r) { return !r; });
    for (auto& r : _roots) {
        Vector3 s = r->localScale();
        s.x = -s.x;
        r->SetLocalScale(s);
    }
    // A handler may destroy other listeners or add new ones: walk a copy, skip the dead.
    auto copy = _listeners;
    for (auto& l : copy)
        if (l.alive) l.listener->OverturnHandler();
}

void Overturn::AddListener(IOverturn& listener) {
    Component& c = listener.overturnComponent();
    std::erase_if(_listeners, [](const Listener& l) { return !l.alive; });
    // The raw pointer is followed only after the weak reference stored beside it is found alive.
    _listeners.push_back({Ref<Component>(&c), &listener});
    if (!_roots.empty() || c.gameObject().layer() != uiLayer) return;
    Canvas* outermost = nullptr;
    // The walk continues to the top of the hierarchy instead of stopping at the nearest canvas, so
    // a nested canvas gives way to the outermost one.
    for (GameObject* go = c.gameObject().parent(); go; go = go->parent())
        if (auto* canvas = go->GetComponent<Canvas>()) outermost = canvas;
    if (!outermost) return;
    Transform& t = outermost->transform();
    for (size_t i = 0; i < t.childCount(); ++i) {
        Transform& child = t.GetChild(i);
        _roots.emplace_back(&child);
        Debug::Log("firstCanvas.transform.GetChild(i):" + child.gameObject().Name());
    }
}

void Overturn::RemoveListener(IOverturn& listener) {
    std::erase_if(_listeners, [&](const Listener& l) { return !l.alive || l.listener == &listener; });
}

}  // namespace Kelo
