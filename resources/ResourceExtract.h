#pragma once
// Decides once per boot which content files the resource manager reads from the persistent
// data folder instead of the package. Nothing is copied out of the package: only files that a
// content update placed in the persistent data folder, and that are still current, are read
// from there.
#include "core/Contracts.h"
#include "platform/engine/Routine.h"
#include "update/model/ResourceBase.h"

namespace Kelo {

class ResourceExtract final : public ResourceBase, public IResourceExtract {
public:
    ResourceExtract() = default;

    // Reads the packaged and the saved version files.
    Engine::Routine Init();
    // After Init: hands the logical names of the saved entries that are new or changed against
    // the package to the resource manager; nothing when the package is newer than the saved
    // content, so the manager keeps its current set.
    void UpdateResourcePath();
    // Reports the state of the persistent data folder.
    Engine::Routine CacheCheck();
};

}  // namespace Kelo
