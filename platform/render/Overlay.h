#pragma once
// Draw lists drawn over the canvas (the debug GUI): whoever draws a frame, a screenshot or a
// window, appends them after the canvas's own list. Main thread only.
#include <cstdint>
#include <functional>

#include "platform/render/DrawList.h"

namespace Engine::Render {

class Overlays {
public:
    using Id = uint64_t;
    // `append` adds its triangles to the list it is given, in the list's own coordinates.
    static Id Add(std::function<void(DrawList&)> append);
    static void Remove(Id id);
    static void AppendTo(DrawList& list);
};

}  // namespace Engine::Render
