#pragma once
// The runner's build: the scenes it registers and what it prepares before the first frame.
#include <optional>

#include "apps/host/HostOptions.h"

namespace KeloHost {

// Before the scenes: script-mode and API-printing preparation. An exit code stops the run.
std::optional<int> PrepareHost(const HostOptions& options);
// Scene 0 "Launcher" and scene 1 "Main" (an object "Main" with the Main component); loads 1.
// The platform SDK's Java side (the simulator of --sdk-sim, else none) and the photo folder.
std::optional<int> PrepareSdk(const HostOptions& options);
void RegisterScenes(const HostOptions& options);
int ExitCode();

}  // namespace KeloHost
