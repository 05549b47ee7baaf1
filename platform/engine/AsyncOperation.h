#pragma once
// A platform operation that completes on a later frame (bundle open, asset load, web request,
// scene load). A routine waits for one with `co_await op;` (op a std::shared_ptr).
#include <memory>

#include "platform/engine/Delegate.h"

namespace Engine {

class AsyncOperation : public std::enable_shared_from_this<AsyncOperation> {
public:
    virtual ~AsyncOperation() = default;
    bool IsDone() const { return _done; }
    float Progress() const { return _done ? 1.0f : _progress; }
    // Raised once on the main thread when the operation completes; never inside the call that
    // started it. A handler added after completion is not called.
    Event<AsyncOperation&> Completed;

protected:
    void SetProgress(float p) { _progress = p; }
    // Main thread only.
    void Complete() {
        if (_done) return;
        _done = true;
        Completed.Invoke(*this);
    }

private:
    bool _done = false;
    float _progress = 0.0f;
};

}  // namespace Engine
