#include "platform/assets/ContentLimits.h"

#include <mutex>

namespace Engine {

namespace {
std::mutex g_mutex;  // workers read the limits while the main thread may set them
ContentLimits g_limits;
}  // namespace

ContentLimits GetContentLimits() {
    std::lock_guard lock(g_mutex);
    return g_limits;
}

void SetContentLimits(const ContentLimits& limits) {
    std::lock_guard lock(g_mutex);
    g_limits = limits;
}

}  // namespace Engine
