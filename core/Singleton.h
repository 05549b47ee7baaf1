#pragma once
// Process-wide plain object, created on first use.
#include <memory>

namespace Kelo {

template <class T>
class Singleton {
public:
    virtual ~Singleton() { Dispose(false); }

    static T& Instance() {
        if (!_Instance) _Instance = std::make_shared<T>();
        return *_Instance;
    }
    // Shared ownership for holders that may outlive a Release.
    static std::shared_ptr<T> InstancePtr() {
        Instance();
        return _Instance;
    }
    static bool HasInstance() { return static_cast<bool>(_Instance); }

    // Disposes and forgets the instance; the next Instance creates a new one.
    virtual void Release() {
        if (!_Instance) return;
        auto keep = _Instance;  // keeps `this` alive while disposing
        static_cast<Singleton<T>&>(*keep).Dispose();
        _Instance.reset();
    }
    virtual void Dispose() { Dispose(true); }
    virtual void Dispose(bool /*disposing*/) {
        if (!_Disposed) _Disposed = true;
    }
    bool IsDisposed() const { return _Disposed; }

protected:
    Singleton() = default;
    static inline std::shared_ptr<T> _Instance;
    bool _Disposed = false;
};

}  // namespace Kelo
