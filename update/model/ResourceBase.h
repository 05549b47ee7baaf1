#pragma once
// State and comparisons shared by the content extractor and the resource updater: the packaged
// and saved version files, and which entries of a newer list differ from a base list.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Routine.h"
#include "update/model/ResourceInfo.h"
#include "update/model/ResourceVersionInfo.h"
#include "update/model/VersionFile.h"

namespace Kelo {

class ResourceBase {
public:
    ResourceBase() = default;
    virtual ~ResourceBase() = default;
    ResourceBase(const ResourceBase&) = delete;
    ResourceBase& operator=(const ResourceBase&) = delete;

    // A name containing "l10n" with no "common" from five characters past it on.
    static bool IsLangAsset(std::string_view name);

    // Reads "version.txt" of the persistent data folder (when present) and of the packaged
    // content folder; finishes at once when both are loaded already.
    Engine::Routine ReadVersionAssets();

    // The entries of `remoteFiles` that must be fetched, in list order: those whose name the
    // base list lacks or lists with another hash. Fills `_appFileDict` from `saveFiles` (first
    // entry per name wins) and `_remoteFileNames`; with `filterLang`, language entries go to
    // `_diffLangFiles` instead.
    std::vector<ResourceInfoPtr> GetDiffFileList(const VersionFile& remoteFiles, const VersionFile& saveFiles,
                                                 bool filterLang);
    // Logical names of the compared newer entries that are new or changed against the base;
    // none when the packaged content is newer than the saved content.
    std::optional<std::set<std::string>> GetCachedFiles() const;
    // Writes every line followed by a line end, replacing the file. Throws std::runtime_error.
    void SaveVersion(const std::string& saveVersionPath, const std::vector<std::string>& files);

    const std::string& GetOldResVersion() const { return oldResVersion; }
    const std::string& GetNewResVersion() const { return newResVersion; }
    virtual Engine::Routine InitLanguageUpdater();

protected:
    std::map<std::string, ResourceInfoPtr, std::less<>> _appFileDict;  // never cleared while this lives
    std::vector<ResourceInfoPtr> _remoteFileNames;                     // each entry object once
    std::vector<ResourceInfoPtr> _diffLangFiles;                       // cleared by each comparison
    std::optional<VersionFile> _saveVersionAssets;
    std::optional<VersionFile> _appVersionAssets;
    ResourceVersionInfo _appVersion;
    std::optional<ResourceVersionInfo> _savedVersion;
    bool _useLocalAssets = false;
    std::string oldResVersion;
    std::string newResVersion;
};

}  // namespace Kelo
