#pragma once
// The framework launcher: splash screens in order, then (never before they end) the welcome
// screen, whose patcher brings the content up to date; when it has finished, the Lua main script.
// Builds a new root only when no live one exists (a reload of the launcher scene without a
// restart shows the welcome screen again with the existing managers).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Contracts.h"
#include "platform/engine/GameObject.h"
#include "platform/ui/RawImage.h"
#include "update/Patcher.h"

namespace Kelo {

// Marks the welcome screen; no behaviour.
class Welcome final : public Engine::Behaviour {
public:
    static constexpr std::string_view kFullName = "Kelo.Welcome";
    std::string_view TypeName() const override { return kFullName; }
};

class Launcher final : public Engine::Behaviour {
public:
    static constexpr std::string_view kFullName = "Kelo.Launcher";
    std::string_view TypeName() const override { return kFullName; }

    std::vector<Engine::Ref<Engine::RawImage>> Splashes;  // entries may be none
    Engine::Ref<Engine::GameObject> WelcomePrefab;
    Engine::Ref<Engine::GameObject> _appLoader;
    Engine::Ref<Patcher> _patcher;
    bool _splashingEnd = false;
    // authored paths (FrontEnds.h), resolved when the component wakes
    std::vector<std::string> splashPaths;
    std::string welcomePath, appLoaderPath;

    void Awake() override;
    void OnDestroy() override;
    void CopyAuthoredFields(const Component& source) override;
    void OnInited();
    void OnPatchFinished(int32_t code);

private:
    Engine::Routine SplashRoutine();
    Engine::Routine LoadRoutine();
    Engine::Routine WelcomeRoutine();
    std::shared_ptr<IInitializer> _initializer;
};

}  // namespace Kelo
