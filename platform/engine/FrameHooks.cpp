/*
 * Keeps a list of callbacks tagged with a frame stage and runs those of one stage in the order
 * they were added. Add returns the id that Remove needs; an unknown id is ignored.
 */
#include "platform/engine/FrameHooks.h"

#include <algorithm>
#include <vector>

#include "platform/engine/detail/World.h"

namespace Engine {

namespace {
struct Hook {
    FrameHooks::Id id;
    FrameStage stage;
    std::function<void()> fn;
};
std::vector<Hook>& Hooks() {
    static std::vector<Hook> hooks;
    return hooks;
}
// Counts up without reuse, so a stale id cannot remove a later hook.
FrameHooks::Id g_next = 1;
}  // namespace

FrameHooks::Id FrameHooks::Add(FrameStage stage, std::function<void()> hook) {
    Id id = g_next++;
    Hooks().push_back({id, stage, std::move(hook)});
    return id;
}

void FrameHooks::Remove(Id id) {
    auto& hooks = Hooks();
    hooks.erase(std::remove_if(hooks.begin(), hooks.end(), [id](const Hook& h) { return h.id == id; }), hooks.end());
}

void FrameHooks::Run(FrameStage stage) {
    KeepAlive keep;
    // Hooks are copied because one may add or remove others, or itself, while it runs, which would
    // move or free the function being called.
    std::vector<Hook> snapshot;
    for (const auto& h : Hooks())
        if (h.stage == stage) snapshot.push_back(h);
    for (auto& h : snapshot) {
        // a hook removed by an earlier one this frame does not run
        auto& hooks = Hooks();
        if (std::none_of(hooks.begin(), hooks.end(), [&](const Hook& x) { return x.id == h.id; })) continue;
        detail::Call("a frame hook", h.fn);
    }
}

}  // namespace Engine
