#pragma once
// Calls out of the pool (events, script callbacks) never throw back into it: an exception is
// logged and the pool carries on with its lists as they stand.
#include <exception>
#include <utility>

#include "platform/engine/Debug.h"

namespace Kelo::detail {

template <class F, class... A>
void CallOut(F&& f, A&&... args) {
    try {
        std::forward<F>(f)(std::forward<A>(args)...);
    } catch (const std::exception& e) {
        Engine::Debug::LogException(e);
    }
}

template <class E, class... A>
void Raise(const E& event, A&&... args) {
    if (event.Empty()) return;
    CallOut([&] { event.Invoke(std::forward<A>(args)...); });
}

}  // namespace Kelo::detail
