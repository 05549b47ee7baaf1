// Lifecycle, content set, manifest, packing rules, preload, names and queries. The loads and
// unloads are in ResourceManagerLoad.cpp.
#include "resources/ResourceManager.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/ManagerSupport.h"
#include "core/VeskConfig.h"
#include "platform/assets/DocumentAsset.h"
#include "platform/assets/TemplateInstantiator.h"
#include "platform/engine/Application.h"
#include "platform/engine/Debug.h"
#include "platform/net/FileAddress.h"
#include "platform/engine/Scene.h"
#include "platform/net/WebRequest.h"
#include "resources/paths/AssetInfo.h"
#include "resources/paths/BundleSettings.h"
#include "resources/paths/PathUtil.h"
#include "resources/paths/ResourceConfig.h"
#include "resources/paths/ResourceNames.h"
#include "update/model/ResourceInfo.h"
#include "update/model/VersionFile.h"

namespace Kelo {

using Engine::Debug;
using Engine::Ref;
using namespace PathUtil;

namespace {

// Binary mode keeps the bytes as stored. An empty file gives an empty string and not none, so
// callers that need content must test for both.
std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(text).str();
}

}  // namespace

// ---- lifecycle ----

void ResourceManager::Init(Engine::GameObject& parent) {
    AttachManager(*this, "ResourceManager", parent);
    cacheFileBasePath = Engine::Application::persistentDataPath();
    // scenes stored in bundles load by name once their bundle is open
    Engine::SceneManager::SetSceneSource(Engine::SceneSourceFromOpenBundles());
    StartRoutine(UpdateAsyncTask());
}

// Passing false closes the bundles but leaves the assets loaded from them usable. The object is
// then detached from its parent, unless it is already destroyed or on its way out; IsDestroyed is
// tested first so that gameObject() is not asked for on a dead component.
void ResourceManager::Free() {
    Debug::Log("[ResourceManager] Free");
    UnloadAssetBundles(false);
    if (!IsDestroyed() && !gameObject().IsBeingDestroyed()) gameObject().SetParent(nullptr, false);
}

// ---- content set ----

void ResourceManager::SetCachedFileNames(std::set<std::string> names) { cachedFileNames = std::move(names); }

// None and an empty set differ here: none keeps the current names, while an empty set replaces
// them and sends later lookups to the package.
void ResourceManager::SetCachedFileNames(std::optional<std::set<std::string>> names) {
    if (names) cachedFileNames = std::move(*names);
}

// The set is created on first use. Adding a name to an empty set also moves getVersionBasePath to
// the persistent data folder, so the call affects more than the named file.
void ResourceManager::AddLangFileName(std::string_view name) {
    if (!cachedFileNames) cachedFileNames.emplace();
    cachedFileNames->insert(std::string(name));
}

// Works before any manifest is loaded by starting a map of its own, after which AllManifest is no
// longer null. A later successful LoadManifest replaces the whole map, so values set earlier are
// lost and must be set again.
void ResourceManager::SetManifestValue(std::string key, std::string manifest) {
    if (!_allManifest) _allManifest.emplace();
    _allManifest->Set(std::move(key), std::move(manifest));
}

// The set holds names without their hash, so the hash is taken off before the lookup. A missing
// set and an empty one both lead to the package.
std::string ResourceManager::getABBasePath(std::string_view assetName, bool isSecurityMode) const {
    if (cachedFileNames && !cachedFileNames->empty() &&
        cachedFileNames->count(ResourceInfo::GetNameWithoutHash(assetName)))
        return cacheFileBasePath;
    return isSecurityMode ? ResourceConfig::AppDataURL() : ResourceConfig::AppDataPath();
}

// One cached name is enough to switch the version file over, whichever file it is. With the set
// {"ui"}, the version file comes from the persistent data folder, while a bundle whose logical
// name is "audio" still comes from the package.
std::string ResourceManager::getVersionBasePath() const {
    if (cachedFileNames && !cachedFileNames->empty()) return cacheFileBasePath;
    return ResourceConfig::AppDataURL();
}

// The name is checked before it is joined, because stored names come from content files and must
// not lead out of the base folder. Callers must handle none as a bundle that can't be opened.
std::optional<std::string> ResourceManager::BundleFilePath(const std::string& base, const std::string& storedName) const {
    if (auto safe = ResourceInfo::CheckRelativePath(storedName); !safe) {
        Debug::LogError("[ResourceManager] Refused bundle file name : " + safe.Error());
        return std::nullopt;
    }
    // joined to an address, the name is encoded as the folder part is
    return PathCombine(base, Engine::HasScheme(base) ? Engine::EncodeAddressPath(storedName) : storedName);
}

// Reads the version file and takes the manifest bundle's stored name from its second line. Each
// failure logs and returns before manifestFilename is written, so a name from an earlier run stays
// in place.
Engine::Routine ResourceManager::GetManifestFileName() {
    const std::string base = getVersionBasePath();
    const std::string url = PathCombine(base, kVersionFileName);
    Debug::Log("Version File URL : " + url);

    std::string text;
    // The package is addressed by URL and needs a request, whereas the persistent data folder is a
    // plain path that a file stream can read. Both branches leave the content in text.
    if (base == ResourceConfig::AppDataURL()) {
        auto request = Engine::WebRequest::Get(url);
        co_await request->SendWebRequest();
        if (request->IsNetworkError() || request->IsHttpError()) {
            Debug::LogError("[ResourceManager] Read version.txt file failed : " + request->Error());
            request->Dispose();
            co_return;
        }
        text = request->Text();
        request->Dispose();
    } else {
        auto read = ReadWholeFile(url);
        if (!read || read->empty()) {  // an empty file reads nothing, as a missing one does
            Debug::LogError("[ResourceManager] Read version.txt file failed");
            co_return;
        }
        text = std::move(*read);
    }

    // The second line must end in a line feed of its own, or the file is refused. For
    // "v1\nmain_ab|9\nrest", first is 2 and second is 12, so the line taken is "main_ab|9\n" and
    // the name becomes "main_ab".
    const size_t first = text.find('\n');
    const size_t second = first == std::string::npos ? std::string::npos : text.find('\n', first + 1);
    if (second == std::string::npos) {
        Debug::LogError("[ResourceManager] version.txt format is invalid");
        co_return;
    }
    const std::string line = text.substr(first + 1, second - first);  // line feed included
    manifestFilename = line.substr(0, line.find('|'));
}

// Builds the map from logical to stored bundle names that the name lookups in this class depend
// on, so it has to succeed before they can use the current content. The old record and map are
// replaced only after the new record has loaded.
Engine::Routine ResourceManager::LoadManifest() {
    co_await GetManifestFileName();
    if (!manifestFilename) co_return;

    const std::string name = *manifestFilename;
    // False asks for the package as a path and not as a URL, since the bundle is opened straight
    // from its file.
    const std::string base = getABBasePath(name, false);
    const auto path = BundleFilePath(base, name);
    // A refused name is turned into a failed result, so it ends in the same error branch as a file
    // that would not open.
    auto opened = path ? Engine::AssetBundle::LoadFromFile(*path)
                       : Engine::Result<Ref<Engine::AssetBundle>>(Engine::Fail("refused"));
    if (!opened || !*opened) {
        Debug::LogError("[ResourceManager] LoadManifest Read AssetBundle Fail: " + PathCombine(base, name));
        co_return;
    }
    Ref<Engine::AssetBundle> bundle = *opened;
    auto manifest = bundle->LoadAsset<Engine::AssetBundleManifest>(kManifestAssetName);
    if (!manifest || !*manifest) {
        // an archive without the record is no manifest bundle: the map stays as it was
        Debug::LogError("[ResourceManager] LoadManifest Read AssetBundle Fail: " + *path + " (" + manifest.Error() + ")");
        // Nothing from this bundle is kept, so its loaded objects go with it, unlike the close at
        // the end of the routine.
        bundle->Unload(true);
        co_return;
    }
    _assetBundleManifest = *manifest;

    BundleNameMap map;
    for (const auto& stored : _assetBundleManifest->GetAllAssetBundles()) {
        if (auto safe = ResourceInfo::CheckRelativePath(stored); !safe) {
            Debug::LogError("[ResourceManager] Refused bundle file name : " + safe.Error());
            // One bad name costs only its own bundle: it gets no entry in the map, and the rest
            // are still taken.
            continue;
        }
        map.Set(ResourceInfo::GetNameWithoutHash(stored), stored);
    }
    _allManifest = std::move(map);
    // the record outlives its bundle: the loose store keeps it while we hold it
    bundle->Unload(false);
}

// The two failures leave different states. If the template can't be loaded, the earlier rules stay
// in force; if it loads but holds no usable rules, they are cleared and packingRules is null.
Engine::Routine ResourceManager::LoadPackingRules() {
    const std::string path(kPackingRulesPath);
    Ref<Engine::Object> loaded = Load(path, Engine::AssetKind::GameObjectTemplate);
    if (!loaded) {
        Debug::LogError("[ResourceManager] Load Packing Rules Prefab failed : " + path);
        co_return;
    }
    if (!ApplyPackingRulesTemplate(loaded)) {
        packingRules.reset();
        Debug::LogError("[ResourceManager] Get Packing Rules GameObject failed : " + path);
    }
}

bool ResourceManager::ApplyPackingRulesTemplate(const Ref<Engine::Object>& loaded) {
    // The template's root component of the rules type holds the authored fields; they are read
    // by the same reader the component registry uses, without building a scene object.
    auto tmpl = Engine::RefCast<Engine::GameObjectTemplate>(loaded);
    if (!tmpl) return false;
    const auto& doc = tmpl->Document();
    if (!doc.IsObject()) return false;
    auto components = doc.FindMember("components");
    if (components == doc.MemberEnd() || !components->value.IsArray()) return false;
    // The first component of the rules type decides. If its fields are missing or unreadable the
    // result is false, and later components are not tried.
    for (const auto& component : components->value.GetArray()) {
        if (!component.IsObject()) continue;
        auto type = component.FindMember("type");
        if (type == component.MemberEnd() || !type->value.IsString() || type->value.GetString() != PackingRules::kTypeName)
            continue;
        auto fields = component.FindMember("fields");
        if (fields == component.MemberEnd()) return false;
        auto rules = PackingRulesData::FromJson(fields->value, false);
        if (!rules) {
            Debug::LogError("[ResourceManager] " + rules.Error() + " in " + tmpl->AssetPath());
            return false;
        }
        // The rules are replaced by a new constant object instead of being edited, so a holder of
        // the earlier shared pointer keeps a complete, unchanged set.
        packingRules = std::make_shared<const PackingRulesData>(std::move(*rules));
        return true;
    }
    return false;
}

// Each bundle is awaited before the next one starts, so they open one after another in the order
// of the configured list.
Engine::Routine ResourceManager::Preload() {
    for (const auto& part : BundleSettings::SplitList(VeskConfig::Instance().GetS("PreloadAssetBundles"))) {
        Debug::Log("Preload AssetBundle " + part);
        co_await LoadAssetBundle(part);
    }
}

// ---- names ----

std::string ResourceManager::normalizeAssetPath(std::string_view assetPath) {
    return ResourceNames::normalizeAssetPath(assetPath);
}

std::optional<std::string> ResourceManager::getABPath(std::string_view abName, bool isContain) const {
    return ResourceNames::getABPath(abName, isContain, AllManifest());
}

// The manifest and the rules may both still be null here, as they are before the first content
// load.
std::optional<std::string> ResourceManager::AssetNameToAbName(std::string_view assetName) const {
    return AssetInfo(std::string(assetName), AllManifest(), packingRules.get()).ab();
}

// ---- queries ----

Ref<Engine::AssetBundle> ResourceManager::OpenBundle(std::string_view storedName) const {
    // Takes the stored name, hash included, and not the logical one. An unknown name gives null,
    // which the callers read as not open.
    auto it = _loadedAssetDict.find(storedName);
    return it == _loadedAssetDict.end() ? nullptr : it->second;
}

bool ResourceManager::IsBundleOpen(std::string_view storedName) const { return static_cast<bool>(OpenBundle(storedName)); }

bool ResourceManager::IsBundleOpening(std::string_view storedName) const {
    return std::find(_loadingAssetList.begin(), _loadingAssetList.end(), storedName) != _loadingAssetList.end();
}

std::vector<std::string> ResourceManager::OpenBundleNames() const {
    std::vector<std::string> names;
    for (const auto& [name, bundle] : _loadedAssetDict)
        if (bundle) names.push_back(name);
    return names;
}

// Looks only into a bundle that is already open and never opens one, so false can also mean that
// the bundle is closed.
bool ResourceManager::IsAssetBundleContains(std::string_view assetPath) {
    AssetInfo info(std::string(assetPath), AllManifest(), packingRules.get());
    if (!info.ab() || !info.asset()) return false;
    auto bundle = OpenBundle(*info.ab());
    return bundle && bundle->Contains(*info.asset());
}

// Answers by loading the asset synchronously through loadCommon, so this query costs a load,
// unlike IsAssetBundleContains. The bundle name is resolved first, and an unresolved or empty one
// gives false without trying the load.
bool ResourceManager::IsAssetBundleContainScript(std::string_view assetPath) {
    AssetInfo info(std::string(assetPath), AllManifest(), packingRules.get());
    if (!info.ab()) return false;
    auto name = getABPath(*info.ab(), true);
    if (!name || name->empty()) return false;
    return static_cast<bool>(loadCommon(assetPath, false, nullptr, false, Engine::AssetKind::Any));
}

// The given name is resolved to its stored form first, because open bundles are filed under that.
// The bundle is not opened on demand, so callers have to load it beforehand.
std::optional<std::vector<std::string>> ResourceManager::GetAsssetBundleAllAssetNames(std::string_view abName) {
    auto name = getABPath(abName, false);
    if (!name) {
        Debug::LogWarning("[ResourceManager] GetAsssetBundleAllAssetNames : AssetName not found, " + std::string(abName));
        return std::nullopt;
    }
    auto bundle = OpenBundle(*name);
    if (!bundle) {
        Debug::LogWarning("[ResourceManager] GetAsssetBundleAllAssetNames : AssetBundle is not loaded, " +
                          std::string(abName));
        return std::nullopt;
    }
    return bundle->GetAllAssetNames();
}

}  // namespace Kelo
