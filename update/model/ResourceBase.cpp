/*
 * Loads the saved and the packaged version lists, settles which version the content counts as, and
 * works out which entries of a newer list differ from a base list. ReadVersionAssets first
 * finishes interrupted updates, then fills the version members and the flag that GetCachedFiles
 * consults. GetDiffFileList fills the base dictionary and the list of newer entries, so
 * GetCachedFiles has something to compare only after it has run. SaveVersion writes a list back
 * from its lines.
 */
#include "update/model/ResourceBase.h"

#include <filesystem>

#include <fmt/format.h>

#include "platform/engine/Application.h"
#include "platform/engine/Debug.h"
#include "platform/net/WebRequest.h"
#include "resources/paths/PathUtil.h"
#include "resources/paths/ResourceConfig.h"
#include "update/model/ListSignature.h"
#include "update/model/StagedFiles.h"
#include "update/model/UpdateRollback.h"

namespace Kelo {

using namespace PathUtil;

using Engine::Debug;

bool ResourceBase::IsLangAsset(std::string_view name) {
    const size_t at = name.find("l10n");
    // "l10n" has four characters, so the search for "common" starts after the one that follows it,
    // usually a slash. In "ui/l10n" the match is at 3 and the start is 8, past the size of 7,
    // which find would accept but the test below settles explicitly.
    if (at == std::string_view::npos) return false;
    // Past the end there is nothing left to search, so no "common".
    const size_t from = at + 5;
    return from > name.size() || name.find("common", from) == std::string_view::npos;
}

Engine::Routine ResourceBase::ReadVersionAssets() {
    // An update killed between its commit and the moves of its waiting files is finished (or
    // undone) before anything reads the saved list or the content it names.
    StagedFiles::Recover(ResourceConfig::SaveDataPath());
    UpdateRollback::AtStart(ResourceConfig::SaveDataPath());
    // Both lists must be present to skip the reading. Without a usable saved list, each call reads
    // again.
    if (_saveVersionAssets && _appVersionAssets) co_return;

    const std::string savedPath = PathCombine(ResourceConfig::SaveDataPath(), kVersionFileName);
    // The result has two layers: a failure means the file could not be loaded, while success
    // holding an empty optional means there is none. A missing saved list is normal and is not
    // logged.
    if (auto saved = VersionFile::Load(savedPath); !saved) {
        Debug::LogError("[ResourceBase] " + saved.Error());
    } else if (*saved) {
        // With a content key, a saved list counts only with its signature: one that fails is
        // passed over as if absent, so the packaged content is used.
        if (auto signedList = ListSignature::Required() ? ListSignature::VerifyFile(savedPath) : Engine::Result<void>();
            !signedList)
            Debug::LogError("[ResourceBase] The saved version.txt is not used, the packaged content is: " +
                            signedList.Error());
        else
            _saveVersionAssets = std::move(**saved);
    }

    if (Engine::Application::platform() == Engine::RuntimePlatform::Android) {
        // The packaged folder lies inside the application package: only a web request reads it.
        const std::string url = PathCombine(ResourceConfig::AppDataURL(), kVersionFileName);
        auto request = Engine::WebRequest::Get(url);
        co_await request->SendWebRequest();
        if (request->IsNetworkError() || request->IsHttpError())
            Debug::LogError("[ResourceBase] Read packaged version.txt failed : " + request->Error());
        else
            _appVersionAssets = VersionFile::FromText(url, request->Text());
        request->Dispose();
    } else {
        const std::string appPath = PathCombine(ResourceConfig::AppDataPath(), kVersionFileName);
        auto app = VersionFile::Load(appPath);
        if (!app)
            Debug::LogError("[ResourceBase] " + app.Error());
        else if (!*app)
            Debug::LogError("[ResourceBase] Packaged version.txt is missing : " + appPath);
        else
            _appVersionAssets = std::move(**app);
    }

    // An empty packaged list leaves the default version 0.0.0 with empty text.
    if (_appVersionAssets && !_appVersionAssets->empty()) {
        _appVersion = _appVersionAssets->Version();
        oldResVersion = _appVersion.Version();
    }
    // This runs after the packaged case on purpose: when both lists exist, the saved version is
    // the one left in oldResVersion.
    if (_saveVersionAssets && !_saveVersionAssets->empty()) {
        _savedVersion = _saveVersionAssets->Version();
        oldResVersion = _savedVersion->Version();
    }

    Debug::Log(fmt::format("[ResourceBase] ReadVersionAssets, app:{0}", _appVersion.Version()));
    if (_savedVersion) {
        Debug::Log(fmt::format("[ResourceBase] ReadVersionAssets, save:{0}", _savedVersion->Version()));
        // Only a strictly newer package sets the flag: packaged 2.1.0 over saved 2.0.5 does, equal
        // versions do not. GetCachedFiles then answers nullopt.
        if (_appVersion.IsNewVersion(*_savedVersion)) _useLocalAssets = true;
    }
    co_await Engine::NextFrame{};
}

std::vector<ResourceInfoPtr> ResourceBase::GetDiffFileList(const VersionFile& remoteFiles, const VersionFile& saveFiles,
                                                           bool filterLang) {
    for (auto& entry : saveFiles.Entries()) {
        // The name is copied out first because the same call moves the entry away. try_emplace
        // keeps an existing key, so entries from an earlier comparison also win over those given
        // now.
        std::string name = entry->Name;
        _appFileDict.try_emplace(std::move(name), std::move(entry));
    }
    _diffLangFiles.clear();

    std::vector<ResourceInfoPtr> result;
    for (auto& entry : remoteFiles.Entries()) {
        if (filterLang && IsLangAsset(entry->Name)) {
            _diffLangFiles.push_back(std::move(entry));
            continue;
        }
        // The base entry is linked before the test below, which relies on it: no OldFile means a
        // new name, and a differing hash means changed content.
        if (auto base = _appFileDict.find(entry->Name); base != _appFileDict.end()) entry->OldFile = base->second;
        // The entry is shared with the result before the next line moves the pointer into
        // _remoteFileNames, so both lists refer to the same object.
        if (!entry->OldFile || entry->OldFile->Hash != entry->Hash) result.push_back(entry);
        _remoteFileNames.push_back(std::move(entry));
    }
    return result;
}

std::optional<std::set<std::string>> ResourceBase::GetCachedFiles() const {
    // nullopt says that the comparison does not apply, which differs from an empty set, where
    // nothing is new or changed.
    if (_useLocalAssets) return std::nullopt;
    std::set<std::string> names;
    // The hashes are compared afresh by name. Language entries that the comparison set aside are
    // not in this list, so they are never reported.
    for (const auto& entry : _remoteFileNames) {
        auto base = _appFileDict.find(entry->Name);
        if (base == _appFileDict.end() || base->second->Hash != entry->Hash) names.insert(entry->Name);
    }
    return names;
}

void ResourceBase::SaveVersion(const std::string& saveVersionPath, const std::vector<std::string>& files) {
    if (Engine::Application::platform() == Engine::RuntimePlatform::Android) {
        std::error_code ec;
        std::filesystem::remove(saveVersionPath, ec);
        Debug::Log("save all : " + saveVersionPath);
    }
    // The last line gets its line end too, and no lines at all give an empty file.
    std::string text;
    for (const auto& line : files) {
        text += line;
        text += '\n';
    }
    WriteFileAtomically(saveVersionPath, text);
}

// The base version has no work and finishes at once; derived classes may override it.
Engine::Routine ResourceBase::InitLanguageUpdater() { co_return; }

}  // namespace Kelo
