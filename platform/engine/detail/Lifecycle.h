#pragma once
// Engine-internal: the lifecycle steps of components, shared by activation, destruction and the
// start queue.
#include <algorithm>
#include <cassert>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/engine/GameObject.h"
#include "platform/engine/detail/World.h"

namespace Engine::detail {

using ObjectList = std::vector<std::unique_ptr<GameObject>>;

inline std::unique_ptr<GameObject> TakeFrom(ObjectList& list, const GameObject* go) {
    auto it = std::find_if(list.begin(), list.end(), [go](const auto& p) { return p.get() == go; });
    if (it == list.end()) return nullptr;
    auto owned = std::move(*it);
    list.erase(it);
    return owned;
}

inline Behaviour* AsBehaviour(Component* c) {
    return EngineAccess::IsBehaviour(*c) ? static_cast<Behaviour*>(c) : nullptr;
}

// The entries of a component or child list as they were when it was taken, for walks whose
// callbacks may change the list. Taken only under a KeepAlive: whatever is destroyed meanwhile
// keeps its memory and reads IsDestroyed(), so plain pointers stay safe to read. The entries sit on
// a stack shared by every walk (a nested walk pushes above its caller's and pops back), so taking
// one allocates nothing once the stack has grown; index it, never keep a pointer into it.
template <class T>
class ScratchSnapshot {
public:
    template <class Owned>
    explicit ScratchSnapshot(const std::vector<std::unique_ptr<Owned>>& list)
        : _stack(Stack()), _base(_stack.top), _size(list.size()) {
        assert(keepDepth > 0 && "a scratch snapshot is only safe under a KeepAlive");
        _stack.top = _base + _size;
        if (_stack.slots.size() < _stack.top) _stack.slots.resize(std::max<size_t>(_stack.top, 2 * _stack.slots.size()));
        T** out = _stack.slots.data() + _base;
        for (auto& p : list) *out++ = p.get();
    }
    ~ScratchSnapshot() { _stack.top = _base; }
    ScratchSnapshot(const ScratchSnapshot&) = delete;
    ScratchSnapshot& operator=(const ScratchSnapshot&) = delete;

    size_t size() const { return _size; }
    // Null once the entry was destroyed after the snapshot was taken.
    T* operator[](size_t i) const {
        T* p = _stack.slots[_base + i];
        return p->IsDestroyed() ? nullptr : p;
    }

private:
    static World::ScratchStack<T>& Stack() {
        if constexpr (std::is_same_v<T, Component>) return W().componentScratch;
        else return W().objectScratch;
    }
    World::ScratchStack<T>& _stack;
    size_t _base;
    size_t _size;
};

struct Lifecycle {
    static void Awaken(Component& c) {
        if (c._awoken) return;
        c._awoken = true;
        Call(c, [&c] { c.Awake(); });
    }
    static void QueueStart(Behaviour& b) {
        if (b._started || b._startQueued) return;
        b._startQueued = true;
        W().startQueue.emplace_back(&b);
    }
    static void Enable(Behaviour& b) {
        if (b._enableDelivered) return;
        b._enableDelivered = true;
        Call(b, [&b] { b.OnEnable(); });
        if (!b.IsDestroyed() && !b._retired) QueueStart(b);
    }
    static void Disable(Behaviour& b) {
        if (!b._enableDelivered) return;
        b._enableDelivered = false;
        Call(b, [&b] { b.OnDisable(); });
    }
    static void Activate(Component& c) {
        if (c._retired) return;
        KeepAlive keep;  // Awake may destroy the object at once
        Awaken(c);
        if (c.IsDestroyed() || c._retired || !c._gameObject->activeInHierarchy()) return;
        if (auto* b = AsBehaviour(&c); b && b->_enabled) Enable(*b);
    }
    static void SetSlot(Behaviour& b, size_t slot) { b._slot = slot; }
    static void ClearQueued(Behaviour& b) { b._startQueued = false; }
    static bool MarkStarted(Behaviour& b) {
        if (b._started) return false;
        b._started = true;
        return true;
    }
    static bool Started(const Behaviour& b) { return b._started; }
    static void Register(Behaviour& b) {
        b._slot = W().behaviours.size();
        W().behaviours.push_back(&b);
    }
    static void Unregister(Behaviour& b) {
        if (b._slot < W().behaviours.size() && W().behaviours[b._slot] == &b) {
            W().behaviours[b._slot] = nullptr;
            W().behavioursHoled = true;
        }
        b._slot = SIZE_MAX;
    }
    // Callbacks of a component leaving the world, once; memory is freed later.
    static void Retire(Component& c) {
        if (c._retired) return;
        c._retired = true;
        if (auto* b = AsBehaviour(&c)) {
            Disable(*b);
            StopRoutinesOf(*b);
        }
        if (c._awoken) Call(c, [&c] { c.OnDestroy(); });
        if (auto* b = AsBehaviour(&c)) {
            StopRoutinesOf(*b);
            Unregister(*b);
        }
    }
};

}  // namespace Engine::detail
