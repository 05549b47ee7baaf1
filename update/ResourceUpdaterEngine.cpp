// The resource updater's use of the parallel download engine.
#include <fmt/format.h>

#include "platform/engine/Debug.h"
#include "update/ResourceUpdater.h"

namespace Kelo {

Engine::Routine ResourceUpdater::StartEngineUpdate() {
    // WIP: replaced by the download engine once it is merged
    OnError.Invoke("the parallel download engine is not built in");
    co_return;
}

void ResourceUpdater::ForwardDebugInfo(Engine::Component*) {}

std::string ResourceUpdater::FormatElapsed(double seconds) { return fmt::format("{:.2f} s", seconds); }

}  // namespace Kelo
