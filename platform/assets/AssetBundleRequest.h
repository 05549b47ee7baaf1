#pragma once
// Operations that finish on a later frame: opening a bundle, loading an asset from one. Both
// complete on the main thread through the main-thread queue, never inside the call that started
// them, and carry either their result or the error text.
#include <string>

#include "platform/engine/AsyncOperation.h"
#include "platform/engine/Object.h"
#include "platform/engine/Result.h"

namespace Engine {

class AssetBundle;

class AssetBundleCreateRequest final : public AsyncOperation {
public:
    // Null until done, and null when the open failed.
    Ref<AssetBundle> Bundle() const { return _bundle; }
    bool Failed() const { return IsDone() && !_error.empty(); }
    const std::string& Error() const { return _error; }

private:
    friend class AssetBundle;
    void Finish(Result<Ref<AssetBundle>> result);

    Ref<AssetBundle> _bundle;
    std::string _error;
};

class AssetBundleRequest final : public AsyncOperation {
public:
    // Null until done, and null when the load failed (or the asset has been destroyed since).
    Ref<Object> Asset() const { return _asset; }
    template <class T>
    Ref<T> AssetAs() const { return RefCast<T>(_asset); }
    bool Failed() const { return IsDone() && !_error.empty(); }
    const std::string& Error() const { return _error; }

private:
    friend class AssetBundle;
    void Finish(Result<Ref<Object>> result);

    Ref<Object> _asset;
    std::string _error;
};

}  // namespace Engine
