/*
 * Keeps callbacks in a process-wide map and runs them against a draw list. Ids only grow, so map
 * order is the order of adding and a removed id is not given out again.
 */
#include "platform/render/Overlay.h"

#include <map>

namespace Engine::Render {

namespace {
struct OverlayList {
    Overlays::Id next = 1;
    std::map<Overlays::Id, std::function<void(DrawList&)>> appenders;  // drawn in the order added
};
OverlayList& List() {
    static OverlayList list;
    return list;
}
}  // namespace

Overlays::Id Overlays::Add(std::function<void(DrawList&)> append) {
    const Id id = List().next++;
    List().appenders.emplace(id, std::move(append));
    return id;
}

void Overlays::Remove(Id id) { List().appenders.erase(id); }

void Overlays::AppendTo(DrawList& list) {
    const auto snapshot = List().appenders;  // an appender may remove itself
    // Changes to the map made during this pass take effect at the next call.
    for (const auto& [id, append] : snapshot) append(list);
}

}  // namespace Engine::Render
