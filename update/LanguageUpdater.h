#pragma once
// Keeps the language packs on the device up to date apart from the rest of the content: per
// language the files shipped in the package, those cached in the persistent data folder (listed
// in "lang.txt") and those the server publishes. Only languages present on the device follow a
// new resource version; a language the device lacks is fetched whole when the player needs it.
//
// Every file goes through the download engine, so it is checked against its entry (size and
// SHA-256) on its way to disk and takes its place only when verified. "lang.txt" is the commit
// point of a language update: it is rewritten durably after all files arrived, and replaced
// copies are removed only after that. Main thread only; one process-wide instance.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Contracts.h"
#include "core/Singleton.h"
#include "update/model/ResourceInfo.h"
#include "update/model/VersionFile.h"
#include "update/ResourceUpdater.h"

namespace Kelo {

class LanguageUpdater final : public Singleton<LanguageUpdater>, public ILanguageUpdater {
public:
    static constexpr std::string_view kFullName = "Kelo.LanguageUpdater";
    // Language key -> entries, keys in the order of the language configuration.
    using LangDict = std::vector<std::pair<std::string, std::vector<ResourceInfoPtr>>>;

    LanguageUpdater();
    ~LanguageUpdater() override;

    static bool IsInit() { return HasInstance(); }
    static bool IsLangAsset(std::string_view name) { return ResourceBase::IsLangAsset(name); }
    // The registry's factory: the single instance, shared without taking it over.
    static std::shared_ptr<ILanguageUpdater> Shared();
    // How the language keys are found (the locale service's configuration); tests may replace it.
    static inline std::function<std::vector<std::string>()> LanguageKeys;
    // The locale service's name of a language number and its number of a name.
    static inline std::function<std::optional<std::string>(int32_t)> LanguageName;
    static inline std::function<int32_t(std::string_view)> LanguageIndex;

    Engine::Routine Init(LanguageHandOver data);
    Engine::Routine InitAppLang(int32_t language) override;
    int32_t TotalSize() const override;
    Engine::Routine StartUpdate() override;
    void OnApplicationPause(bool pause) override;
    Engine::Routine DownloadAppLang(int32_t language, Engine::Delegate<void(bool)> onEnd);
    bool IsNeedDownload(int32_t language);
    void ReadLangAssets();
    // Appends one line, or with `append` false replaces the whole file by `text`; durable either way.
    void WriteLangAssets(std::string_view text, bool append);
    void LogFormat(const std::string& message);

    bool IsUseDynamicAsync = false;
    bool IsStartUpdate = false;
    bool IsPause = false;

    const LangDict& AppLangDict() const { return appLangDict; }
    const LangDict& CacheLangDict() const { return cacheLangDict; }
    const LangDict& RemoteLangDict() const { return remoteLangDict; }
    const LangDict& AppRemoteFiles() const { return appRemoteFiles; }
    const std::vector<std::string>& SavedLines() const { return _saveLangAssets; }
    const std::string& ErrorMsg() const { return errorMsg; }
    bool HasDicts() const { return _hasDicts; }

private:
    std::vector<std::string> keys() const;
    std::optional<std::string> keyOf(std::string_view name, const std::vector<std::string>& keys) const;
    static std::vector<ResourceInfoPtr>* listOf(LangDict& dict, std::string_view key);
    static const std::vector<ResourceInfoPtr>* listOf(const LangDict& dict, std::string_view key);
    Engine::Routine CheckAppLangDict();
    void InitLangManifest();
    void InitAppRemoteFiles();
    Engine::Routine DownloadAppLangInner(int32_t language, std::string name, std::optional<std::vector<ResourceInfoPtr>> list,
                                        Engine::Delegate<void(bool)> onEnd, bool report);
    // The engine's run of `files`; `ok` tells how it ended; failures reach OnError when `report`.
    Engine::Routine RunEngine(std::vector<ResourceInfoPtr> files, bool useLocalSize, bool report, bool* ok);
    void AfterUpdateSuccess();
    void AfterUpdateSuccess(const std::vector<ResourceInfoPtr>& list, const std::string& name);
    // Removes the replaced copy of a downloaded entry, never the entry's own file.
    void DeleteReplacedCopy(ResourceInfo& entry);
    void MoveStagedIn(const std::vector<std::string>& staged);
    std::string SaveDataPath() const;

    std::string _cdnUrl;
    LangDict appLangDict, cacheLangDict, remoteLangDict, appRemoteFiles;
    bool _hasDicts = false;
    std::map<std::string, ResourceInfoPtr, std::less<>> tmpMap;
    std::vector<std::string> _saveLangAssets;
    std::string saveLangPath;
    bool _isDoUpdateOk = false;
    std::string errorMsg;
    std::string remoteVersion;
    std::string appVersion;
    std::map<std::string, int64_t, std::less<>> _downloadSizeDict;
    int64_t _totalSize = 0;
    // Files queued for the resource updater's combined run; their completion follows its commit.
    std::vector<std::pair<std::string, std::vector<ResourceInfoPtr>>> _pendingCombined;
};

}  // namespace Kelo
