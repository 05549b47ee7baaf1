#pragma once
// The update flow the player sees on the welcome screen: the check, the language packs, the
// question whether to download (or that the application itself must be updated), progress, retry
// or interrupt after an error, the restart after a download, and the resource preload that lets
// the launcher start the game. Reaches the updaters only through their contracts.
//
// The welcome screen names the progress area, its slider and labels by their paths below the
// patcher's object ("progress": "Progress/Bar"); a slider without a fill takes its child "Fill".
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Contracts.h"
#include "platform/engine/GameObject.h"
#include "platform/ui/Selectable.h"
#include "platform/ui/Text.h"

namespace Kelo {

enum class PatcherPhase { Update = 0, CheckLanguage = 1, Preload = 2, Restart = 3 };

class Patcher final : public Engine::Behaviour {
public:
    static constexpr std::string_view kFullName = "Kelo.Patcher";
    std::string_view TypeName() const override { return kFullName; }
    enum class UpdateState { Updating = 0, WaitingOrder = 1, Retry = 2, Break = 3, Done = 4 };

    static void RegisterType();

    Engine::Event<int32_t> OnFinishedCallback;

    Engine::Ref<Engine::GameObject> progressObj;
    Engine::Ref<Engine::Slider> progress;
    Engine::Ref<Engine::Text> PhaseText;
    Engine::Ref<Engine::Text> pregerssText;
    std::string progressObjPath, progressPath, phaseTextPath, percentTextPath;  // authored

    bool _isLangUpdate = true;
    int32_t language = 0;
    int32_t totalSize = 0;
    PatcherPhase phase() const { return _phase; }
    UpdateState updateState() const { return _updateState; }

    void Awake() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;
    void CopyAuthoredFields(const Component& source) override;

    void setPhase(PatcherPhase phase);
    void LoadLanguage();
    void onUpdateError(const std::string& message);
    void onUpdateSuccess();
    void onLangInitSuccess(int32_t lang);
    void onUpdateProgress(int32_t current, int32_t total);

private:
    void Resolve();
    Engine::Routine StartUpdate();
    Engine::Routine CommonOperation(const std::function<Engine::Routine()>& operation);
    Engine::Routine CheckLanguage();
    Engine::Routine ShowUpdatePanel(int32_t fileSize, bool okOnly);
    void OnPanelAnswer(int32_t fileSize, bool ok);
    Engine::Routine ForceUpdate();
    Engine::Routine DoUpdateInner();
    Engine::Routine DoUpdate();
    void RestartApp();
    Engine::Routine ResourcePreload();
    template <class M>
    Engine::Delegate<M> Bound(auto member) { return Engine::Delegate<M>::BindWeak(Engine::Ref<Patcher>(this), member); }

    std::shared_ptr<IResourceUpdater> updater;
    std::shared_ptr<ILanguageUpdater> _langUpdater;
    PatcherPhase _phase = PatcherPhase::Update;
    UpdateState _updateState = UpdateState::Updating;
};

}  // namespace Kelo
