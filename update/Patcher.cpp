/*
 * Drives the start-up sequence: read the language, check for updates, prepare the language files,
 * ask the player, then download and restart or preload and hand over. The check, language and
 * download steps run through CommonOperation, and the updaters' events steer it by setting
 * _updateState. Awake subscribes to those events before it starts the routine, so none is missed.
 * The language number picks the texts shown and may be replaced while the language files are
 * prepared.
 */
#include "update/Patcher.h"

#include <cmath>
#include <fmt/format.h>
#include <rapidjson/document.h>

#include "core/RuntimeRef.h"
#include "locale/Locale.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Debug.h"
#include "platform/engine/Preferences.h"
#include "platform/engine/Scene.h"
#include "platform/ui/NativeDialog.h"
#include "resources/Utilities.h"
#include "update/ConfirmDialog.h"
#include "update/LanguageInfo.h"

namespace Kelo {

using Engine::Debug;

namespace {
// Returns keys into LanguageInfo's table, not text for display; the view points at literals, so it
// stays valid. A value outside the enum gives an empty key.
std::string_view PhaseKey(PatcherPhase p) {
    switch (p) {
        case PatcherPhase::Update: return "正在更新";
        case PatcherPhase::CheckLanguage: return "正在检测语言";
        case PatcherPhase::Preload: return "加载资源中";
        case PatcherPhase::Restart: return "正在重启";
    }
    return {};
}

// An absent field is fine and leaves the default in place; a value of another type fails and fills
// the error.
bool ReadPath(const Engine::JsonValue& fields, const char* name, std::string& out, std::string& error) {
    auto it = fields.FindMember(name);
    if (it == fields.MemberEnd()) return true;
    if (!it->value.IsString()) {
        error = std::string("field '") + name + "' must be the path of an object below the patcher";
        return false;
    }
    out = it->value.GetString();
    return true;
}

// alive goes away with this routine's frame, whether the work finishes or is stopped, and that is
// how OnManager notices the end.
Engine::Routine Holding(Engine::Routine routine, std::shared_ptr<char> alive) {
    co_await routine;
    (void)alive;
}

// A manager's routine runs on the manager, so it stops with it instead of resuming into freed
// memory; the caller waits until it ended either way.
Engine::Routine OnManager(IManager& manager, Engine::Routine routine) {
    auto* owner = dynamic_cast<Engine::Behaviour*>(&manager);
    if (!owner) {
        co_await routine;
        co_return;
    }
    auto alive = std::make_shared<char>();
    std::weak_ptr<char> running = alive;
    // alive is moved, not copied: a copy left here would keep the weak pointer from expiring and
    // the wait below would never end.
    Engine::StartRoutine(*owner, Holding(std::move(routine), std::move(alive)));
    while (!running.expired()) co_await Engine::NextFrame{};
}
}  // namespace

void Patcher::RegisterType() {
    Engine::ComponentRegistry::Register<Patcher>(
        std::string(kFullName), [](Engine::Component& c, const Engine::JsonValue& f, std::string& error) {
            auto& p = static_cast<Patcher&>(c);
            if (auto it = f.FindMember("isLangUpdate"); it != f.MemberEnd()) {
                if (!it->value.IsBool()) {
                    error = "field 'isLangUpdate' must be true or false";
                    return false;
                }
                p._isLangUpdate = it->value.GetBool();
            }
            // Stops at the first bad field, so the error names that one. The keys, "pregerssText"
            // included, have to match the authored data letter for letter.
            return ReadPath(f, "progressObj", p.progressObjPath, error) && ReadPath(f, "progress", p.progressPath, error) &&
                   ReadPath(f, "PhaseText", p.phaseTextPath, error) && ReadPath(f, "pregerssText", p.percentTextPath, error);
        });
}

// Copies the paths but not the resolved objects, so the copy finds its own children in Resolve.
// The source has to be a Patcher.
void Patcher::CopyAuthoredFields(const Component& source) {
    const auto& s = static_cast<const Patcher&>(source);
    progressObjPath = s.progressObjPath;
    progressPath = s.progressPath;
    phaseTextPath = s.phaseTextPath;
    percentTextPath = s.percentTextPath;
    _isLangUpdate = s._isLangUpdate;
}

// References already set are kept. An empty path or an absent child leaves null, so the display
// parts are optional and are tested before use.
void Patcher::Resolve() {
    auto child = [this](const std::string& path) -> Engine::GameObject* {
        return path.empty() ? nullptr : gameObject().FindChild(path);
    };
    if (!progressObj) progressObj = child(progressObjPath);
    if (!progress)
        if (auto* go = child(progressPath)) {
            progress = go->GetComponent<Engine::Slider>();
            if (progress && !progress->fillRect())
                if (auto* fill = go->FindChild("Fill"))
                    if (auto* rt = dynamic_cast<Engine::RectTransform*>(&fill->transform()))
                        progress->SetFillRect(Engine::Ref<Engine::RectTransform>(rt));
        }
    if (!PhaseText)
        if (auto* go = child(phaseTextPath)) PhaseText = go->GetComponent<Engine::Text>();
    if (!pregerssText)
        if (auto* go = child(percentTextPath)) pregerssText = go->GetComponent<Engine::Text>();
}

void Patcher::Awake() {
    Resolve();
    if (RuntimeRef::NewResourceUpdater) updater = RuntimeRef::NewResourceUpdater();
    if (updater) {
        updater->OnUpdateProgress.Add(Bound<void(int32_t, int32_t)>(&Patcher::onUpdateProgress));
        updater->OnError.Add(Bound<void(const std::string&)>(&Patcher::onUpdateError));
        updater->OnSuccess.Add(Bound<void()>(&Patcher::onUpdateSuccess));
    }
    if (_isLangUpdate && RuntimeRef::NewLanguageUpdater) {
        _langUpdater = RuntimeRef::NewLanguageUpdater();
        if (_langUpdater) {
            _langUpdater->OnError.Add(Bound<void(const std::string&)>(&Patcher::onUpdateError));
            _langUpdater->OnInitSuccess.Add(Bound<void(int32_t)>(&Patcher::onLangInitSuccess));
            _langUpdater->OnUpdateProgress.Add(Bound<void(int32_t, int32_t)>(&Patcher::onUpdateProgress));
        }
    }
    StartRoutine(StartUpdate());
}

// Mirrors the subscriptions in Awake one for one. The language updater is a process-wide instance
// that can outlive this screen, so a listener left on it could be called after the patcher is
// gone.
void Patcher::OnDestroy() {
    if (updater) {
        updater->OnUpdateProgress.Remove(Bound<void(int32_t, int32_t)>(&Patcher::onUpdateProgress));
        updater->OnError.Remove(Bound<void(const std::string&)>(&Patcher::onUpdateError));
        updater->OnSuccess.Remove(Bound<void()>(&Patcher::onUpdateSuccess));
    }
    if (_langUpdater) {
        _langUpdater->OnError.Remove(Bound<void(const std::string&)>(&Patcher::onUpdateError));
        _langUpdater->OnInitSuccess.Remove(Bound<void(int32_t)>(&Patcher::onLangInitSuccess));
        _langUpdater->OnUpdateProgress.Remove(Bound<void(int32_t, int32_t)>(&Patcher::onUpdateProgress));
    }
}

void Patcher::OnApplicationPause(bool paused) {
    Debug::Log(fmt::format("[Patcher] OnApplicationPause : {0}", paused));
    if (updater) updater->OnApplicationPause(paused);
    if (_langUpdater) _langUpdater->OnApplicationPause(paused);
}

void Patcher::setPhase(PatcherPhase p) {
    _phase = p;
    if (PhaseText) PhaseText->SetText(LanguageInfo::GetContent(language, PhaseKey(p)));
}

// Saved settings win over the configuration, where 0 or no configuration means the default
// language is asked for. {"language":2} gives 2; a missing or non-integer value leaves the number
// as it was.
void Patcher::LoadLanguage() {
    std::string settings = Engine::Preferences::GetString("Settings");
    if (settings.empty()) {
        language = RuntimeRef::VeskConfig() ? RuntimeRef::VeskConfig()->GetInt("Language") : 0;
        if (language == 0) language = Locale::initDefaultLanguage();
    } else {
        rapidjson::Document doc;
        doc.Parse(settings.c_str(), settings.size());
        if (!doc.HasParseError() && doc.IsObject()) {
            auto it = doc.FindMember("language");
            if (it != doc.MemberEnd() && it->value.IsInt()) language = it->value.GetInt();
        } else {
            Debug::LogWarning("[Patcher] The preference \"Settings\" is not a JSON object: " + settings);
        }
    }
    Debug::Log("[Patcher] LoadLanguage :" + std::to_string(language));
}

// `operation` lives in the caller's frame, which outlives this nested routine. (A callable passed
// by value into a routine from inside a co_await expression was destroyed twice by gcc 12.)
Engine::Routine Patcher::CommonOperation(const std::function<Engine::Routine()>& operation) {
    Engine::Ref<Patcher> self = this;
    _updateState = UpdateState::Updating;
    co_await operation();
    // The events set the state while the operation runs. Take an error: WaitingOrder idles frame
    // by frame, the player's retry sets Retry, the operation runs again, and success sets Done.
    // Updating at this point means it ended without an event and counts as finished.
    for (;;) {
        if (!self) co_return;
        if (_updateState == UpdateState::Retry) {
            // Reset before the new run, so an event raised during it is not overwritten.
            _updateState = UpdateState::Updating;
            co_await operation();
            continue;
        }
        if (_updateState == UpdateState::Done || _updateState == UpdateState::Updating) co_return;
        co_await Engine::NextFrame{};  // WaitingOrder waits for the player; Break waits for ever
    }
}

Engine::Routine Patcher::StartUpdate() {
    LoadLanguage();
    // Without a login-information service there is nothing to ask: the game runs on the content
    // it has (a development build, or a package that is never updated).
    if (RuntimeRef::VeskConfig() && RuntimeRef::VeskConfig()->GetS("RootURL").empty()) {
        Debug::Log("[Patcher] No login-information service configured (RootURL is empty): running on the current content");
        Locale::Instance().SetLanguage(language);
        co_await ResourcePreload();
        co_return;
    }
    if (!updater) {
        Debug::LogError("[Patcher] No resource updater: RuntimeRef.NewResourceUpdater is not set");
        co_return;
    }
    auto up = updater;
    const std::function<Engine::Routine()> check = [up] { return up->CheckUpdate(); };
    co_await CommonOperation(check);
    co_await CheckLanguage();
    // Read after both checks, since InitAppLang is what fills the language part. The sum is made
    // in 64 bits and clamped, as two large parts could exceed the 32-bit range.
    const int64_t res = updater->TotalSize();
    const int64_t lang = _isLangUpdate && _langUpdater ? _langUpdater->TotalSize() : 0;
    totalSize = static_cast<int32_t>(std::min<int64_t>(res + lang, INT32_MAX));
    Debug::Log(fmt::format("[Patcher] ShowUpdatePanel : {0}, {1}, {2}", totalSize, res, lang));
    // The forced case comes first because it counts even when there is nothing to download; the
    // size 0 passed here later leads OnPanelAnswer to ForceUpdate.
    if (updater->IsForceUpdate()) {
        setPhase(PatcherPhase::Update);
        co_await ShowUpdatePanel(0, true);
    } else if (totalSize < 1) {
        co_await ResourcePreload();
    } else {
        if (progress) progress->SetValue(0);
        setPhase(PatcherPhase::Update);
        co_await ShowUpdatePanel(totalSize, updater->IsForceResUpdate());
    }
}

Engine::Routine Patcher::CheckLanguage() {
    if (!_isLangUpdate || !_langUpdater) {
        Locale::Instance().SetLanguage(language);
        co_return;
    }
    setPhase(PatcherPhase::CheckLanguage);
    // Must come before InitAppLang, which ends early unless the language updater has been given
    // the server address.
    co_await updater->InitLanguageUpdater();
    auto lu = _langUpdater;
    int32_t lang = language;
    const std::function<Engine::Routine()> init = [lu, lang] { return lu->InitAppLang(lang); };
    co_await CommonOperation(init);
}

// Returns without waiting for the answer, which continues in OnPanelAnswer. A size of 0 selects
// the text that sends the player to a new version.
Engine::Routine Patcher::ShowUpdatePanel(int32_t fileSize, bool okOnly) {
    std::string text;
    if (fileSize != 0)
        text = LanguageInfo::GetContent(language, "有新版本需要更新") + "(v" + updater->GetOldResVersion() + "/v" +
               updater->GetNewResVersion() + ")" + LanguageInfo::GetContent(language, "，文件大小：") +
               Utilities::GetFileSize(fileSize);
    else
        text = LanguageInfo::GetContent(language, "游戏已有最新版, 请前往下载");
    Engine::Ref<Patcher> self = this;
    ConfirmDialog::Show(text, language, ConfirmDialog::Action([self, fileSize](bool ok) {
                            if (self) self->OnPanelAnswer(fileSize, ok);
                        }),
                        okOnly);
    co_await Engine::NextFrame{};
}

// Declining goes on with the content already on the device; agreeing chooses the routine by the
// size the dialog was given: non-zero downloads, 0 forces.
void Patcher::OnPanelAnswer(int32_t fileSize, bool ok) {
    Debug::Log(fmt::format("[Patcher] Update dialog answered : {0}", ok ? "OK" : "Cancel"));
    if (!ok) {
        StartRoutine(ResourcePreload());
        return;
    }
    if (progressObj) progressObj->SetActive(true);
    StartRoutine(fileSize != 0 ? DoUpdate() : ForceUpdate());
}

Engine::Routine Patcher::DoUpdateInner() {
    // Language files go first: they are queued for the engine run that follows, or downloaded
    // before the content's commit that records them. With the order reversed, that commit would
    // find them not yet fetched.
    if (_isLangUpdate && _langUpdater) co_await _langUpdater->StartUpdate();
    co_await updater->StartUpdate();
}

Engine::Routine Patcher::DoUpdate() {
    Engine::Ref<Patcher> self = this;
    // runs on this patcher, so it stops with it: `this` outlives every call of the operation
    const std::function<Engine::Routine()> download = [this] { return DoUpdateInner(); };
    co_await CommonOperation(download);
    if (!self) co_return;
    if (_updateState != UpdateState::Break) RestartApp();
}

Engine::Routine Patcher::ForceUpdate() {
    Engine::Ref<Patcher> self = this;
    co_await updater->StartForceUpdate();
    if (!self) co_return;
    Debug::Log("更新完成");
    RestartApp();
}

void Patcher::RestartApp() {
    Debug::Log("[Patcher] RestartApp");
    setPhase(PatcherPhase::Restart);
    Engine::SceneManager::LoadScene(0);
    if (auto* app = RuntimeRef::App()) app->Unload();
}

// The way out when no restart is needed: no service, no update, or a declined one. Without a
// resource manager it finishes at once, and the callback gets 0 either way.
Engine::Routine Patcher::ResourcePreload() {
    Engine::Ref<Patcher> self = this;
    setPhase(PatcherPhase::Preload);
    if (auto* rm = RuntimeRef::ResourceManager()) co_await OnManager(*rm, rm->Preload());
    if (!self) co_return;
    if (!OnFinishedCallback.Empty()) OnFinishedCallback.Invoke(0);
}

void Patcher::onUpdateError(const std::string& message) {
    Debug::LogError("[Patcher] Update resource files failed: " + message);
    // Set before the dialog opens, so that an answer given at once is not overwritten, and so that
    // CommonOperation waits instead of taking the failed operation as finished.
    _updateState = UpdateState::WaitingOrder;
    Engine::NativeDialog::Request request{LanguageInfo::GetContent(language, "提示"),
                                          LanguageInfo::GetContent(language, "更新出错：") + message,
                                          LanguageInfo::GetContent(language, "重试"), LanguageInfo::GetContent(language, "取消")};
    Engine::Ref<Patcher> self = this;
    Engine::NativeDialog::Show(request, [self](bool ok) {
        if (!self) return;
        if (ok) {
            Debug::Log("[Patcher] onUpdateError : retry update");
            self->_updateState = UpdateState::Retry;
        } else {
            Debug::Log("[Patcher] onUpdateError : interrupt update");
            self->_updateState = UpdateState::Break;
        }
    });
}

void Patcher::onUpdateSuccess() {
    Debug::Log("[Patcher] Update success");
    _updateState = UpdateState::Done;
}

// lang can differ from the number asked for, as InitAppLang may fall back to English; storing it
// keeps the launcher's later texts in step with the game.
void Patcher::onLangInitSuccess(int32_t lang) {
    Debug::Log(fmt::format("[Patcher] Init Language success. {0}", lang));
    language = lang;
    Locale::Instance().SetLanguage(lang);
    _updateState = UpdateState::Done;
}

// Serves both updaters. A total of 0 is replaced by the size worked out in StartUpdate.
void Patcher::onUpdateProgress(int32_t current, int32_t total) {
    if (total == 0) total = totalSize;
    if (_phase == PatcherPhase::Update && PhaseText) {
        PhaseText->SetText(LanguageInfo::GetContent(language, "正在更新") + " " + Utilities::GetFileSize(current) + "/" +
                           Utilities::GetFileSize(total));
        if (updater) updater->OnUpdateDebugInfo(PhaseText.Get());
    }
    if (total <= 0) return;  // nothing known to measure against yet
    const double fraction = static_cast<double>(current) / static_cast<double>(total);
    if (progress) progress->SetValue(static_cast<float>(fraction));
    // Rounded down, so 999 of 1000 bytes shows 99% and 100% appears when all has arrived; 512 of
    // 2048 gives 25%.
    if (pregerssText) pregerssText->SetText(std::to_string(static_cast<int64_t>(std::floor(fraction * 100))) + "%");
}

}  // namespace Kelo
