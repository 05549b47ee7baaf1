#pragma once
// Base of every engine object, and the weak handle everything but the owner holds.
#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace Engine {

class Object;

// Marks for objects the scene and asset unloading must leave alone.
namespace HideFlags {
constexpr uint32_t None = 0;
constexpr uint32_t DontSaveInEditor = 4;
constexpr uint32_t NotEditable = 8;
constexpr uint32_t DontSaveInBuild = 16;
constexpr uint32_t DontUnloadUnusedAsset = 32;
constexpr uint32_t DontSave = DontSaveInEditor | DontSaveInBuild | DontUnloadUnusedAsset;
}  // namespace HideFlags

namespace detail {
// Shared between an object and every Ref to it; the object clears `target` as it dies,
// so a Ref never dereferences a destroyed object.
struct RefCell {
    Object* target = nullptr;
};
struct ObjectAccess;
// Depth of the KeepAlive holds (main thread only). Here rather than with the rest of the engine's
// state so a hold, taken per object and component on every activation, costs an increment.
inline int keepDepth = 0;
}  // namespace detail

class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    uint64_t GetInstanceID() const { return _id; }
    const std::string& Name() const { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    // True from the moment destruction starts (deferred or immediate) until the object is gone.
    bool IsDestroyed() const { return _destroyed; }
    // Full type name used by registries and logs ("Engine.GameObject", "Kelo.App").
    virtual std::string_view TypeName() const { return "Engine.Object"; }

    const std::shared_ptr<detail::RefCell>& Cell() const { return _cell; }

    uint32_t hideFlags = HideFlags::None;

protected:
    Object();
    explicit Object(std::string name);
    // Cuts every Ref loose; called by owners when destruction begins.
    void MarkDestroyed();

private:
    friend struct detail::ObjectAccess;
    uint64_t _id;
    std::string _name;
    bool _destroyed = false;
    std::shared_ptr<detail::RefCell> _cell;
};

namespace detail {
struct ObjectAccess {
    static void Kill(Object& o) { o.MarkDestroyed(); }
};
}  // namespace detail

// While one is held, objects destroyed at once read as destroyed (every Ref null) but keep their
// memory until the outermost hold ends, so no callback can free what its caller still uses. The
// engine holds one across every call out to a callback and every call of its own that runs them;
// code that calls out itself (a script bridge) holds one across the call. Main thread only.
class KeepAlive {
public:
    // FrameEnds: when this is the outermost hold, what it kept stays until the end of the next
    // frame (AddComponent and Instantiate, whose returned reference the caller reads after them).
    enum class Until { OutermostEnds, FrameEnds };
    explicit KeepAlive(Until until = Until::OutermostEnds) : _until(until) { ++detail::keepDepth; }
    ~KeepAlive() {
        if (detail::keepDepth > 1) --detail::keepDepth;
        else ReleaseOutermost();
    }
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

private:
    void ReleaseOutermost();
    Until _until;
};

// Weak handle: reads as null once the object is destroyed.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* obj) {  // NOLINT: implicit from a live pointer, as the owner hands it out
        if (obj) {
            _cell = static_cast<const Object*>(obj)->Cell();
            _ptr = obj;
        }
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : Ref(other.Get()) {}

    T* Get() const { return (_cell && _cell->target) ? _ptr : nullptr; }
    T* operator->() const {
        T* p = Get();
        assert(p && "dereferencing a destroyed or empty Ref");
        return p;
    }
    T& operator*() const { return *operator->(); }
    explicit operator bool() const { return Get() != nullptr; }

    // Equal when both name the same object; two dead refs compare equal to null.
    template <class U>
    bool operator==(const Ref<U>& o) const { return static_cast<const void*>(Get()) == static_cast<const void*>(o.Get()); }
    bool operator==(std::nullptr_t) const { return Get() == nullptr; }
    bool operator==(const T* p) const { return Get() == p; }

    void Reset() { _cell.reset(); _ptr = nullptr; }

private:
    std::shared_ptr<detail::RefCell> _cell;
    T* _ptr = nullptr;
};

// Checked down-cast of a Ref; empty when the object is not a T.
template <class T, class U>
Ref<T> RefCast(const Ref<U>& r) {
    return Ref<T>(dynamic_cast<T*>(r.Get()));
}

}  // namespace Engine
