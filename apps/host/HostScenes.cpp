#include "apps/host/HostScenes.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <rapidjson/document.h>

#include "apps/host/ScriptMode.h"
#include "core/boot/Launcher.h"
#include "platform/assets/DocumentAsset.h"
#include "platform/assets/TemplateInstantiator.h"
#include "platform/engine/Application.h"
#include "platform/engine/BoundedJson.h"
#include "platform/engine/Debug.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/engine/Scene.h"
#include "platform/ui/NativeDialog.h"
#include "platform/ui/PointerEvents.h"
#include "platform/ui/UISystem.h"
#include "resources/paths/ResourceConfig.h"
#include "root/App.h"
#include "root/Initializer.h"
#include "root/Main.h"
#include "update/ConfirmDialog.h"
#include "update/Patcher.h"

namespace KeloHost {

namespace {
constexpr std::uintmax_t kMaxSceneBytes = 4 * 1024 * 1024;

// The launcher scene of the content: "Launcher/Launcher.scene" in the packaged content folder,
// outside every bundle, because it runs before the bundles can be read.
std::filesystem::path LauncherScenePath() {
    return std::filesystem::path(Kelo::ResourceConfig::AppDataPath()) / "Launcher" / "Launcher.scene";
}

bool BuildContentLauncher() {
    const auto path = LauncherScenePath();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxSceneBytes) {
        Engine::Debug::LogError("[Host] Launcher scene " + path.string() + " is unreadable or larger than " +
                                std::to_string(kMaxSceneBytes) + " bytes");
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    rapidjson::Document doc;
    if (auto parsed = Engine::Json::Parse(doc, text.str(), path.string(), 64); !parsed) {
        Engine::Debug::LogError("[Host] Launcher scene " + path.string() + ": " + parsed.Error());
        return false;
    }
    if (!doc.IsObject()) {
        Engine::Debug::LogError("[Host] Launcher scene " + path.string() + " is not a JSON object");
        return false;
    }
    Engine::SceneAsset scene("Launcher", "launcher/launcher.scene", std::move(doc));
    Engine::InstantiateSceneRoots(scene);
    return true;
}

// Content without a launcher scene still boots through the framework launcher: a welcome screen
// that is only its patcher.
void BuildPlainLauncher() {
    auto& go = Engine::GameObject::Create("Launcher");
    auto& welcome = Engine::GameObject::Create("Welcome");
    welcome.SetActive(false);
    welcome.transform().SetParent(&go.transform(), false);
    welcome.AddComponent<Kelo::Patcher>();
    auto& launcher = go.AddComponent<Kelo::Launcher>();
    launcher.WelcomePrefab = &welcome;
}

// A headless run answers the content's dialogs as a player would: a click on the button.
void AnswerDialogsByClick() {
    Kelo::ConfirmDialog::Opened.Add([](Kelo::ConfirmDialog* dialog) {
        // a dialog with only OK is answered OK whatever the preset says
        const bool ok = Engine::NativeDialog::TakePreset() || dialog->isOkOnly();
        const std::string text = dialog->contentText ? dialog->contentText->text() : std::string();
        Engine::Debug::Log("[Host] Dialog \"" + text + "\": answering " + (ok ? "OK" : "Cancel") + " by a click");
        Engine::Ref<Kelo::ConfirmDialog> ref = dialog;
        // on the next frame, once the dialog is laid out
        Engine::MainThreadQueue::Post([ref, ok] {
            if (!ref) return;
            auto button = ref->ButtonFor(ok);
            auto* rt = button ? dynamic_cast<Engine::RectTransform*>(&button->transform()) : nullptr;
            if (!rt) {
                Engine::Debug::LogError(std::string("[Host] The dialog has no ") + (ok ? "OK" : "Cancel") + " button to click");
                return;
            }
            const auto at = Engine::UISystem::ScreenRect(*rt).center();
            Engine::PointerInput::Down(at);
            Engine::PointerInput::Up(at);
        });
    });
}
}  // namespace

std::optional<int> PrepareHost(const HostOptions& options) {
    if (options.printApi) return PrintApi();
    if (!options.stubsFile.empty()) return EmitStubs(options.stubsFile);
    std::vector<bool> answers;
    for (size_t at = 0; at <= options.answer.size();) {
        size_t comma = std::min(options.answer.find(',', at), options.answer.size());
        const std::string one = options.answer.substr(at, comma - at);
        if (one != "ok" && one != "cancel") {
            std::fprintf(stderr, "kelo-host: --answer '%s': each answer is ok or cancel\n", options.answer.c_str());
            return 2;
        }
        answers.push_back(one == "ok");
        at = comma + 1;
    }
    Engine::NativeDialog::SetPresets(std::move(answers));
    AnswerDialogsByClick();
    if (auto code = PrepareSdk(options)) return code;
    // the engine's hook before the first scene: the interpreter and the registry's factories
    Kelo::Initializer::OnBeforeSceneLoadRuntimeMethod();
    return std::nullopt;
}

void RegisterScenes(const HostOptions& options) {
    using Engine::SceneManager;
    if (options.scriptFile.empty()) {
        SceneManager::RegisterScene(0, "Launcher", [](Engine::Scene&) {
            if (!BuildContentLauncher()) {
                Engine::Debug::Log("[Host] The content has no launcher scene (" + LauncherScenePath().string() +
                                   "); booting through the plain launcher");
                BuildPlainLauncher();
            }
        });
        // The game's own scene; the launcher's root is already there, so Main leaves the boot to it.
        SceneManager::RegisterScene(1, "Main", [](Engine::Scene&) {
            auto& go = Engine::GameObject::Create("Main");
            go.AddComponent<Kelo::Main>();
        });
    } else {
        // Script mode runs a file once the root is up, without the update.
        bool keepRunning = options.frames.has_value() || options.seconds.has_value();
        SceneManager::RegisterScene(0, "Launcher", [file = options.scriptFile, keepRunning](Engine::Scene&) {
            auto& go = Engine::GameObject::Create("Main");
            go.AddComponent<ScriptRunner>(file, keepRunning);
        });
    }
    // Stopping unloads the root as a restart would, after the quit notice: the main script's
    // "Quit" runs first, then its "Free", then the managers are freed.
    Engine::Application::quitting().Add([] { Kelo::App::UnloadApp(); });
    SceneManager::LoadScene(0);
}

int ExitCode() { return Engine::Application::exitCode(); }

}  // namespace KeloHost
