/*
 * Applies the photo folder, then installs the SDK simulator as the Java runtime when a simulator
 * file was named. A file that fails to load stops the run with code 2, before any runtime is set.
 */
#include <cstdio>

#include "apps/host/HostScenes.h"
#include "platform/engine/Debug.h"
#include "platform/java/SdkSimulator.h"
#include "sdk/AndroidSdkProxy.h"
#include "sdk/SaveImg.h"

namespace KeloHost {

std::optional<int> PrepareSdk(const HostOptions& options) {
    if (!options.photoDir.empty()) Kelo::SaveImg::SetPhotoFolder(options.photoDir);
    if (options.sdkSimFile.empty()) return std::nullopt;
    auto sim = Engine::Java::SdkSimulator::Load(options.sdkSimFile, Kelo::AndroidSdkProxy::HelperClassName());
    if (!sim) {
        std::fprintf(stderr, "kelo-host: %s\n", sim.Error().c_str());
        return 2;
    }
    Engine::Java::SetRuntime(*sim);
    Engine::Debug::Log("[Host] SDK simulator: " + options.sdkSimFile);
    return std::nullopt;
}

}  // namespace KeloHost
