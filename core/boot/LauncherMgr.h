#pragma once
// The game's own launcher: no splash screens; after the root is ready it activates the object
// holding the patcher's interface, and starts the Lua main script when the patcher has finished.
// Its companion `Launcher` shows a canvas on the first boot of the process and after each
// restart of the root. Both are outside the host's namespace, as the game names them.
#include <cstdint>
#include <memory>
#include <string>

#include "core/Contracts.h"
#include "platform/engine/GameObject.h"
#include "platform/ui/Text.h"
#include "update/Patcher.h"

class LauncherMgr final : public Engine::Behaviour {
public:
    static constexpr std::string_view kFullName = "LauncherMgr";
    std::string_view TypeName() const override { return kFullName; }

    Engine::Ref<Engine::Text> txt;
    Engine::Ref<Engine::GameObject> patherObj;
    Engine::Ref<Kelo::Patcher> patcher;
    std::string txtPath, patherObjPath, patcherPath;  // authored paths

    void Awake() override;
    void CopyAuthoredFields(const Component& source) override;
    void OnAppInited();
    void OnPatchFinished(int32_t code);
    void OnAppRestart();
    void onUpdateProgress(int32_t current, int32_t total);

private:
    Engine::Routine Boot();
    Engine::Routine ShowPatcher();
    std::shared_ptr<Kelo::IInitializer> _initializer;
};

class Launcher final : public Engine::Behaviour {
public:
    static constexpr std::string_view kFullName = "Launcher";
    std::string_view TypeName() const override { return kFullName; }

    static inline bool FirstRun = true;  // true at process start
    Engine::Ref<Engine::GameObject> m_Canvas;
    std::string canvasPath;

    void Start() override;
    void CopyAuthoredFields(const Component& source) override;
};
