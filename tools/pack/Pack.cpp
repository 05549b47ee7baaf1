/*
 * Turns a source tree into hashed bundle archives, a manifest of their dependencies and a version
 * list, then places them in the output folder. One Builder runs the steps in a fixed sequence,
 * leaving results in members that later steps read: sources are loaded and checked, assets are
 * grouped into bundles, and bundles are archived and named by hash. Only then can the manifest and
 * version text be made, since both quote those names. A failed check throws PackError, which Pack
 * turns into a failed Result. Nothing is written to disk until the bundles, manifest and version
 * text exist in memory.
 */
#include "tools/pack/Pack.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include "resources/paths/AssetInfo.h"
#include "resources/paths/BundleNameMap.h"
#include "resources/paths/BundleSettings.h"
#include "resources/paths/PackingRules.h"
#include "resources/paths/PathUtil.h"
#include "resources/paths/ResourceNames.h"
#include "tools/pack/Archive.h"
#include "tools/pack/LuaCheck.h"
#include "platform/assets/AssetKind.h"
#include "platform/assets/FontAsset.h"
#include "tools/pack/Sources.h"
#include "update/model/ResourceInfo.h"
#include "tools/pack/Signing.h"
#include "update/model/ResourceVersionInfo.h"
#include "update/model/VersionFile.h"

namespace KeloPack {

namespace fs = std::filesystem;
using Kelo::AssetInfo;
using Kelo::BundleNameMap;
using Kelo::PackingRulesData;
using Kelo::ResourceInfo;
using Kelo::ResourceNames;

namespace {

// Any bad input ends the build; Pack turns this into its failure text.
struct PackError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Unwraps a Result or leaves the build through PackError, so the steps need no error plumbing. The
// Result is taken by value so that its content can be moved out.
template <class T>
T Must(Engine::Result<T> r) {
    if (!r) throw PackError(r.Error());
    return std::move(r).Value();
}
void Must(Engine::Result<void> r) {
    if (!r) throw PackError(r.Error());
}

constexpr std::string_view kRulesPrefab = "assets/game/launcher/packingrules.prefab";
constexpr std::string_view kConfigScript = "assets/toolgen/veskconfigscripts/veskconfig/veskconfig.bytes";
constexpr std::string_view kManifestAsset = "assetbundlemanifest";
const std::set<std::string> kTargets = {"windows", "android", "ios", "macos"};

// PNG data is already deflated, so compressing it again would cost time for almost no gain. The
// extension is lowered first, so ".PNG" counts too.
bool Compressible(std::string_view path) {
    const std::string ext = Kelo::PathUtil::ToLowerAscii(Kelo::PathUtil::ExtensionPart(path));
    return ext != ".png";
}

void WriteBytes(const fs::path& path, const Bytes& data) {
    std::error_code ec;
    // A failure is not reported here: without the folder the stream cannot open, and the throw
    // below ends the build.
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) throw PackError("cannot write '" + path.string() + "': " + std::strerror(errno));
}

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The asset pointers lead into _sources.assets, so its elements must stay in place once MapAssets
// has run. directDeps holds direct links by logical name; built.dependencies gets the full closure
// by stored name, which is known only after archiving.
struct Bundle {
    std::string logical;
    std::vector<const Asset*> assets;
    std::set<std::string> directDeps;  // logical names
    BuiltBundle built;
    Bytes bytes;
};

// State of a single build. It keeps references to the options and the stream, so both must outlive
// it. Run is for one call: steps append to the members, and the report is moved out at the end.
class Builder {
public:
    Builder(const PackOptions& options, std::ostream& progress) : _o(options), _progress(progress) {}

    // The order matters. AddRulesPrefab comes before the checks so that the generated template is
    // checked and bundled like a source file. CheckReferences comes before MapAssets, which uses
    // the result of Resolve without a null test. ReadSettings fills _security for BuildBundles and
    // _preload for CheckPreload, and CheckPreload also needs the _names that BuildBundles fills.
    PackReport Run() {
        CheckOptions();
        LoadRules();
        _sources = Must(ReadSources(_o.source, _rules, _o.maxDepth));
        AddRulesPrefab();
        CheckScripts();
        CheckReferences();
        MapAssets();
        ReadSettings();
        BuildBundles();
        BuildManifest();
        CheckPreload();
        WriteOutputs();
        Say("[kelo-pack] " + std::to_string(_report.bundles.size()) + " bundles, version " + _o.version + " -> " +
            _report.contentFolder.string());
        // A member is not moved implicitly on return, so without std::move the whole report would
        // be copied.
        return std::move(_report);
    }

private:
    void Say(const std::string& line) {
        if (!_o.quiet) _progress << line << '\n' << std::flush;
    }

    void CheckOptions() {
        if (_o.key.size() != kKeyLength)
            throw PackError("the bundle key must be exactly 32 bytes, got " + std::to_string(_o.key.size()));
        const Kelo::ResourceVersionInfo version(_o.version);
        const bool digitsAndDots = !_o.version.empty() && std::all_of(_o.version.begin(), _o.version.end(), [](char c) {
            return (c >= '0' && c <= '9') || c == '.';
        });
        if (!digitsAndDots || !version.IsValid() || version.Version() != _o.version ||
            std::count(_o.version.begin(), _o.version.end(), '.') > 2)
            throw PackError("version '" + _o.version + "' is not a version like 1.2.3");
        if (_o.out.empty()) throw PackError("no output folder given");
    }

    // Without a rules file the defaults of PackingRulesData stay in force, but they go through the
    // same extension and target checks as loaded rules.
    void LoadRules() {
        if (_o.rules) {
            std::ifstream in(*_o.rules, std::ios::binary);
            if (!in) throw PackError("cannot read rules file '" + _o.rules->string() + "'");
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            auto rules = PackingRulesData::FromJsonText(text, true);
            if (!rules) throw PackError("rules file '" + _o.rules->string() + "': " + rules.Error());
            _rules = std::move(*rules);
        }
        if (_rules.ABExtension != ".pack")
            throw PackError("packing rules: ABExtension must be \".pack\" (the host always looks for \".pack\"), not \"" +
                            _rules.ABExtension + "\"");
        if (_rules.LuaExtension != ".bytes" && !_rules.LuaExtension.empty())
            throw PackError("packing rules: LuaExtension must be \".bytes\" (the host loads scripts as \".bytes\"), not \"" +
                            _rules.LuaExtension + "\"");
        // The option wins over the rules, and "windows" is used when neither names a target.
        _report.target = !_o.target.empty() ? _o.target : !_rules.TargetName.empty() ? _rules.TargetName : "windows";
        if (!kTargets.contains(_report.target))
            throw PackError("target '" + _report.target + "' is not one of windows, android, ios, macos");
        // Written back so that the generated rules template carries the target of this build, even
        // when the option overrode the rules file.
        _rules.TargetName = _report.target;
    }

    // The host loads its packing rules from this object template before it knows any rules.
    void AddRulesPrefab() {
        if (_sources.assets.contains(std::string(kRulesPrefab)))
            throw PackError("'" + _sources.assets.at(std::string(kRulesPrefab)).origin +
                            "' is written by the builder from the rules; remove it from the sources");
        rapidjson::Document fields;
        const std::string rulesJson = _rules.ToJson();
        fields.Parse(rulesJson.c_str());
        rapidjson::Document doc(rapidjson::kObjectType);
        auto& a = doc.GetAllocator();
        rapidjson::Value component(rapidjson::kObjectType);
        component.AddMember("type", rapidjson::StringRef(Kelo::PackingRules::kTypeName.data(),
                                                         static_cast<rapidjson::SizeType>(Kelo::PackingRules::kTypeName.size())), a);
        // This constructor copies deeply into the allocator of doc. The parsed fields live in the
        // allocator of their own document, and values must not be shared between the two.
        component.AddMember("fields", rapidjson::Value(fields, a), a);
        rapidjson::Value components(rapidjson::kArrayType);
        components.PushBack(component, a);
        doc.AddMember("name", "PackingRules", a);
        doc.AddMember("active", true, a);
        doc.AddMember("layer", 0, a);
        doc.AddMember("components", components, a);
        doc.AddMember("children", rapidjson::Value(rapidjson::kArrayType), a);
        rapidjson::StringBuffer buffer;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.SetIndent(' ', 2);
        doc.Accept(writer);
        Asset prefab;
        prefab.path = std::string(kRulesPrefab);
        prefab.origin = "(generated) Assets/Game/Launcher/PackingRules.prefab";
        prefab.data = ToBytes(std::string_view(buffer.GetString(), buffer.GetSize()));
        _sources.assets.emplace(prefab.path, std::move(prefab));
    }

    void CheckScripts() {
        for (const auto& [path, asset] : _sources.assets) {
            // Compiles without running anything. The origin serves as the chunk name, so Lua's
            // message points to the source file.
            if (asset.lua) Must(CheckLuaSyntax(asset.data, asset.origin));
            // A font the host would refuse to open fails the build instead of a label at run time.
            if (Engine::KindOfAssetPath(path) == Engine::AssetKind::Font &&
                !Engine::LooksLikeFontFile(std::as_bytes(std::span(asset.data))))
                throw PackError("'" + asset.origin + "' is not a TrueType or OpenType font file");
        }
    }

    // A reference names a project path; a Lua source is stored (and so found) as ".bytes".
    const Asset* Resolve(const std::string& reference) const {
        // An exact path wins, so the ".bytes" form is tried only when no asset has the name as
        // written.
        if (auto it = _sources.assets.find(reference); it != _sources.assets.end()) return &it->second;
        if (reference.ends_with(".lua")) {
            // The last four characters are swapped: "assets/game/a.lua" is looked up as
            // "assets/game/a.bytes".
            auto it = _sources.assets.find(reference.substr(0, reference.size() - 4) + ".bytes");
            if (it != _sources.assets.end()) return &it->second;
        }
        return nullptr;
    }

    // Establishes what MapAssets relies on: after this step Resolve finds an asset for each
    // reference in the content.
    void CheckReferences() {
        for (const auto& [path, asset] : _sources.assets)
            for (const auto& ref : asset.references)
                if (!Resolve(ref)) throw PackError("'" + asset.origin + "' references '" + ref + "', which is not in the content");
    }

    void MapAssets() {
        // No stored names exist yet, because they need the content hashes, so the mapping works
        // from an empty name map and the rules alone.
        const BundleNameMap empty;
        for (const auto& [path, asset] : _sources.assets) {
            auto mapped = AssetInfo::TryMap(path, &empty, &_rules);
            if (!mapped) throw PackError("'" + asset.origin + "': " + mapped.Error());
            const std::string& logical = mapped->ab;
            // A bundle name has to contain "game/", end in ".pack" and be unchanged by
            // lower-casing. StoredName depends on the ending, as it cuts off five characters
            // without looking.
            if (logical.find("game/") == std::string::npos || !logical.ends_with(".pack") ||
                Kelo::PathUtil::ToLowerAscii(logical) != logical)
                throw PackError("'" + asset.origin + "' would be stored in bundle '" + logical +
                                "', a name the host cannot look up (bundle names lie under game/: put the file "
                                "below Assets/Game or Assets/ToolGen)");
            if (auto safe = ResourceInfo::CheckRelativePath(logical); !safe)
                throw PackError("'" + asset.origin + "' would be stored in bundle '" + logical + "': " + safe.Error());
            // The first asset mapped to a bundle creates it; later ones join it.
            Bundle& bundle = _bundles[logical];
            bundle.logical = logical;
            bundle.assets.push_back(&asset);
            _bundleOf[path] = logical;
            _lookupName[path] = mapped->asset;
        }

        // Before the rules are loaded the host finds this template by the folder rule alone.
        const auto before = AssetInfo::TryMap(kRulesPrefab, &empty, nullptr);
        // The lookup with at() cannot miss: AddRulesPrefab added the template, and the loop above
        // has mapped it.
        if (before.Ok() && before->ab != _bundleOf.at(std::string(kRulesPrefab)))
            throw PackError("the packing rules put Assets/Game/Launcher/PackingRules.prefab into bundle '" +
                            _bundleOf.at(std::string(kRulesPrefab)) + "', but the host loads it from '" + before->ab +
                            "' before it knows any rules");

        // This needs a second pass, because a reference may lead to an asset that comes later in
        // the map, and _bundleOf must be complete before it is read.
        for (auto& [logical, bundle] : _bundles) {
            CheckLookups(bundle);
            for (const Asset* asset : bundle.assets)
                for (const auto& ref : asset->references) {
                    const std::string& dep = _bundleOf.at(Resolve(ref)->path);
                    // A reference inside the same bundle adds no dependency, since that bundle is
                    // already the one being loaded.
                    if (dep != logical) bundle.directDeps.insert(dep);
                }
        }
    }

    // Inside a bundle an asset is found by its full path, else by its file name ignoring case:
    // the name the host asks for must find this asset and no other.
    void CheckLookups(const Bundle& bundle) {
        for (const Asset* asset : bundle.assets) {
            const std::string& name = _lookupName.at(asset->path);
            const std::string lower = Kelo::PathUtil::ToLowerAscii(name);
            std::vector<const Asset*> found;
            for (const Asset* other : bundle.assets)
                if (other->path == lower) found.push_back(other);
            // File names count only when no full path matched. If the name asked for is "Icon.png"
            // and the bundle holds both a/icon.png and b/icon.png, both are found and the build
            // stops.
            if (found.empty())
                for (const Asset* other : bundle.assets)
                    if (Kelo::PathUtil::EqualsIgnoreCase(Kelo::PathUtil::FileNamePart(other->path), name)) found.push_back(other);
            if (found.size() == 1 && found[0] == asset) continue;
            if (found.size() > 1)
                throw PackError("'" + asset->origin + "' is looked up as '" + name + "' in bundle '" + bundle.logical +
                                "', which matches " + std::to_string(found.size()) + " assets ('" + found[0]->origin +
                                "' and '" + found[1]->origin + "'); rename one");
            // What remains is a lookup that finds nothing, or one that finds a single asset other
            // than this one.
            throw PackError("'" + asset->origin + "' is looked up as '" + name + "' in bundle '" + bundle.logical +
                            "', which finds " + (found.empty() ? "nothing" : "'" + found[0]->origin + "'") +
                            (asset->path.starts_with("assets/game/config/") ? " (configuration tables lie directly in Assets/Game/Config)" : ""));
        }
    }

    void ReadSettings() {
        // The option decides only when the content has no configuration script; otherwise the
        // script's value replaces it below.
        std::optional<std::string> security = _o.security;
        if (auto it = _sources.assets.find(std::string(kConfigScript)); it != _sources.assets.end()) {
            const ConfigSettings settings = Must(ReadConfigScript(it->second.data, it->second.origin));
            // The host reads a missing setting as the empty text.
            const std::string configured = settings.securityAssetBundles.value_or("");
            // Only an option that was given is compared. Leaving it out accepts whatever the
            // script says.
            if (_o.security && *_o.security != configured)
                throw PackError("--security \"" + *_o.security + "\" differs from SecurityAssetBundles \"" + configured +
                                "\" in '" + it->second.origin + "'; the host follows the script");
            security = configured;
            _preload = settings.preloadAssetBundles.value_or("");
        }
        _security = Kelo::BundleSettings::SplitList(security.value_or(""));
        if (std::find(_security.begin(), _security.end(), "") != _security.end())
            Say("[kelo-pack] SecurityAssetBundles is empty or has an empty part: every bundle is enciphered");
    }

    bool IsSecurityModeABFile(std::string_view stored) const {
        return Kelo::BundleSettings::IsSecurityModeABFile(stored, _security);
    }

    // Puts the hash between the name and its extension: "game/ui.pack" with hash "ab12" becomes
    // "game/ui_ab12.pack". The 5 is the length of ".pack", which MapAssets has checked for.
    std::string StoredName(std::string_view logical, const std::string& hash) const {
        return std::string(logical.substr(0, logical.size() - 5)) + "_" + hash + ".pack";
    }

    // Works in two passes. The first archives, perhaps enciphers, and names each bundle; the
    // second collects dependencies, which are written as stored names and so need all bundles to
    // be named already.
    void BuildBundles() {
        size_t index = 0;
        for (auto& [logical, bundle] : _bundles) {
            ++index;
            // Entry order is part of the archive bytes, so sorting by path keeps it from
            // influencing the hash and, through it, the stored name.
            std::sort(bundle.assets.begin(), bundle.assets.end(),
                      [](const Asset* a, const Asset* b) { return a->path < b->path; });
            std::vector<ArchiveEntry> entries;
            for (const Asset* asset : bundle.assets) entries.push_back({asset->path, &asset->data, Compressible(asset->path)});
            Bytes bytes = Must(WriteArchive(entries, logical));

            // The decision reads the stored name, which carries the hash of the stored bytes:
            // keep the form whose own name agrees with it.
            std::string hash = ContentHash(bytes);
            bool enciphered = false;
            // Enciphering changes the bytes, and with them the hash and the name, so the match is
            // tested again on the new name. A security part "c0de" that only hit the plain hash
            // would most likely miss the new one, leaving enciphered bytes under a name that reads
            // as plain.
            if (IsSecurityModeABFile(StoredName(logical, hash))) {
                Encipher(bytes, _o.key);
                hash = ContentHash(bytes);
                enciphered = true;
                if (!IsSecurityModeABFile(StoredName(logical, hash)))
                    throw PackError("bundle '" + logical + "' matches SecurityAssetBundles only through its content "
                                    "hash; use a security substring that names the bundle");
            }
            // The limit is the largest signed 32-bit number: 2147483647 bytes pass, one more
            // fails.
            if (bytes.size() > static_cast<size_t>(INT32_MAX))
                throw PackError("bundle '" + logical + "' is larger than 2 GiB");
            bundle.built.logical = logical;
            bundle.built.stored = StoredName(logical, hash);
            bundle.built.enciphered = enciphered;
            bundle.built.assets = bundle.assets.size();
            bundle.built.size = bytes.size();
            bundle.bytes = std::move(bytes);
            // The name must be recorded before the check, because CheckStoredName looks the bundle
            // up through _names.
            _names.Set(logical, bundle.built.stored);
            CheckStoredName(bundle.built, hash);
            Say("[kelo-pack] bundle " + std::to_string(index) + "/" + std::to_string(_bundles.size()) + " " + logical +
                ": " + std::to_string(bundle.built.assets) + " assets, " + std::to_string(bundle.built.size) + " bytes" +
                (enciphered ? ", enciphered" : "") + " -> " + bundle.built.stored);
        }
        // Walks the direct links to collect everything a bundle needs, near or far. The work list
        // replaces recursion, so long chains do not deepen the stack.
        for (auto& [logical, bundle] : _bundles) {
            std::set<std::string> all;
            std::vector<std::string> todo(bundle.directDeps.begin(), bundle.directDeps.end());
            while (!todo.empty()) {
                std::string next = std::move(todo.back());
                todo.pop_back();
                // Skipping the bundle itself and names already taken ends the walk on cycles: with
                // A to B, B to C and C to A, bundle A gets B and C, then stops.
                if (next == logical || !all.insert(next).second) continue;
                for (const auto& dep : _bundles.at(next).directDeps) todo.push_back(dep);
            }
            for (const auto& dep : all) bundle.built.dependencies.push_back(_bundles.at(dep).built.stored);
            std::sort(bundle.built.dependencies.begin(), bundle.built.dependencies.end());
        }
    }

    // Every way the host turns the names back into each other must land on this bundle.
    void CheckStoredName(const BuiltBundle& b, const std::string& hash) const {
        const std::string line = b.stored + "|" + hash + "|" + std::to_string(b.size);
        // The line is read back as it will stand in the version file. For
        // "game/ui_ab12.pack|ab12|900" the parsed name must be "game/ui.pack" and the hash "ab12".
        auto entry = ResourceInfo::Parse(line);
        // Both the logical and the stored name must resolve to the stored name.
        const auto byLogical = ResourceNames::getABPath(b.logical, true, &_names);
        const auto byStored = ResourceNames::getABPath(b.stored, true, &_names);
        if (!entry || entry->Name != b.logical || entry->Hash != hash || ResourceInfo::GetNameWithoutHash(b.stored) != b.logical ||
            byLogical != b.stored || byStored != b.stored)
            throw PackError("bundle '" + b.logical + "' cannot be stored as '" + b.stored +
                            "': the host would not find it by that name" + (entry ? "" : " (" + entry.Error() + ")"));
    }

    // Writes one JSON object, "bundles", that maps each stored name to the array of its
    // dependencies. It must follow BuildBundles, which supplies both the names and the closure.
    void BuildManifest() {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        std::vector<const BuiltBundle*> sorted;
        for (const auto& [logical, bundle] : _bundles) sorted.push_back(&bundle.built);
        // The map runs by logical name, while the keys written are stored names, so they are
        // sorted again to give the JSON a fixed order.
        std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->stored < b->stored; });
        w.StartObject();
        w.Key("bundles");
        w.StartObject();
        for (const BuiltBundle* b : sorted) {
            w.Key(b->stored.c_str());
            w.StartArray();
            for (const auto& dep : b->dependencies) w.String(dep.c_str());
            w.EndArray();
        }
        w.EndObject();
        w.EndObject();
        const Bytes json = ToBytes(std::string_view(buffer.GetString(), buffer.GetSize()));
        // Read straight from file by the host, never deciphered: always plain.
        _manifestBytes = Must(WriteArchive({{std::string(kManifestAsset), &json, true}}, _report.target));
        const std::string hash = ContentHash(_manifestBytes);
        _report.manifest = _report.target + "_" + hash + ".pack";
        // The manifest name must survive the same parsing as a bundle's: "windows_ab12.pack" has
        // to read back as "windows.pack".
        auto entry = ResourceInfo::Parse(_report.manifest + "|" + hash + "|" + std::to_string(_manifestBytes.size()));
        if (!entry || entry->Name != _report.target + ".pack")
            throw PackError("manifest '" + _report.manifest + "' cannot be named in a version file");
    }

    void CheckPreload() {
        for (const auto& part : Kelo::BundleSettings::SplitList(_preload)) {
            // An empty part names no bundle, so there is nothing to look up.
            if (part.empty()) continue;
            if (!ResourceNames::getABPath(part, true, &_names))
                throw PackError("PreloadAssetBundles names bundle '" + part + "', which the content does not have");
        }
    }

    // Lists bundles and copied files together, sorted by name. The pointers lead into _bundles and
    // _sources, so the list is valid only while those stay unchanged. The manifest is left out,
    // and callers handle it separately.
    std::vector<std::pair<std::string, const Bytes*>> Files() const {
        std::vector<std::pair<std::string, const Bytes*>> files;
        for (const auto& [logical, bundle] : _bundles) files.emplace_back(bundle.built.stored, &bundle.bytes);
        for (const auto& copy : _sources.copies) files.emplace_back(copy.fullName, &copy.data);
        std::sort(files.begin(), files.end());
        return files;
    }

    // The first line is the version, the second the manifest, and the rest are the sorted files,
    // each as name|hash|size. Call it once per build, since it also appends the copied names to
    // the report.
    std::string VersionText() {
        std::string text = _o.version + "\n";
        const std::string hash = ContentHash(_manifestBytes);
        text += _report.manifest + "|" + hash + "|" + std::to_string(_manifestBytes.size()) + "\n";
        std::set<std::string> taken;
        // Compared in lower case, because two names that differ only in case would be one file on
        // a file system that ignores case.
        for (const auto& [logical, bundle] : _bundles) taken.insert(Kelo::PathUtil::ToLowerAscii(bundle.built.stored));
        for (const auto& copy : _sources.copies) {
            // For target "windows", a copied file called "windows.json" is refused by the prefix
            // test and "extra.pack" by the ending.
            if (copy.fullName.ends_with(".pack") || Kelo::PathUtil::StartsWithIgnoreCase(copy.fullName, _report.target + ".") ||
                taken.contains(Kelo::PathUtil::ToLowerAscii(copy.fullName)))
                throw PackError("'" + copy.origin + "' is copied as '" + copy.fullName +
                                "', a name the host takes for a bundle or the manifest");
            if (auto safe = ResourceInfo::CheckRelativePath(copy.fullName); !safe)
                throw PackError("'" + copy.origin + "': " + safe.Error());
            _report.copiedFiles.push_back(copy.fullName);
        }
        for (const auto& [name, data] : Files()) {
            const std::string hashOf = ContentHash(*data);
            text += name + "|" + hashOf + "|" + std::to_string(data->size()) + "\n";
        }
        return text;
    }

    // The list is written last, so that by the time it appears the files it names are already in
    // the folder.
    void WriteTree(const fs::path& folder, const std::string& versionText) {
        WriteBytes(folder / _report.manifest, _manifestBytes);
        for (const auto& [name, data] : Files()) WriteBytes(folder / name, *data);
        WriteList(folder / std::string(Kelo::kVersionFileName), versionText);
    }

    // A list and its signature (or no stale signature of an earlier build).
    void WriteList(const fs::path& path, const std::string& versionText) {
        WriteBytes(path, ToBytes(versionText));
        fs::path sig = path;
        sig += ".sig";
        if (_o.signingKey) {
            // The signature is made over the same text that was just written, so the two must
            // change together.
            WriteBytes(sig, ToBytes(SignatureText(*_o.signingKey, versionText)));
        } else {
            std::error_code ec;
            // Removing a file that does not exist sets no error, so a first build passes and ec
            // reports only a real failure.
            fs::remove(sig, ec);
            if (ec) throw PackError("cannot remove the stale signature '" + sig.string() + "': " + ec.message());
        }
    }

    void WriteOutputs() {
        // Made before any folder is touched, because its checks on the copied files can still end
        // the build.
        const std::string versionText = VersionText();
        std::error_code ec;
        fs::create_directories(_o.out, ec);
        if (ec) throw PackError("cannot create '" + _o.out.string() + "': " + ec.message());
        const std::string tag = std::to_string(::getpid());
        const fs::path final = _o.out / _report.target;
        // Staging and old folders sit beside the final one, so the renames stay within one parent
        // folder. The process id keeps builds that run at the same time from sharing them.
        const fs::path staging = _o.out / ("." + _report.target + ".new-" + tag);
        const fs::path old = _o.out / ("." + _report.target + ".old-" + tag);
        // Clears what an earlier process with the same id may have left, so that no foreign file
        // ends up in the new build.
        fs::remove_all(staging, ec);
        try {
            WriteTree(staging, versionText);
        } catch (...) {
            // A half-written staging folder is removed, and the original error goes on to Pack.
            fs::remove_all(staging, ec);
            throw;
        }
        // Swap the folders, so the packaged content is always one whole build.
        if (fs::exists(final, ec)) {
            // A rename cannot replace a folder that has content, so the present build steps aside
            // first and is deleted only after the new one is in place.
            fs::rename(final, old, ec);
            if (ec) throw PackError("cannot replace '" + final.string() + "': " + ec.message());
        }
        fs::rename(staging, final, ec);
        if (ec) throw PackError("cannot move the build into '" + final.string() + "': " + ec.message());
        fs::remove_all(old, ec);
        _report.contentFolder = final;

        if (_o.serverOut) {
            // The server keeps every version's bundles side by side; hashed names never clash.
            const fs::path server = *_o.serverOut / _report.target;
            // Written straight into the existing folder, without staging or a swap, so files of
            // earlier versions remain there.
            WriteTree(server, versionText);
            // The same list again under a name made from the version. The one from WriteTree has a
            // fixed name and is overwritten by the next build.
            WriteList(server / Kelo::RemoteVersionFileName(_o.version), versionText);
        }
        for (const auto& [logical, bundle] : _bundles) _report.bundles.push_back(bundle.built);
    }

    const PackOptions& _o;
    std::ostream& _progress;
    PackingRulesData _rules;
    SourceSet _sources;
    std::map<std::string, Bundle> _bundles;           // by logical name
    std::map<std::string, std::string> _bundleOf;     // asset path → logical bundle
    std::map<std::string, std::string> _lookupName;   // asset path → name the host asks for
    // Logical name to stored name, filled by BuildBundles one bundle at a time; complete only
    // after its first loop.
    BundleNameMap _names;
    std::vector<std::string> _security;
    std::string _preload;
    Bytes _manifestBytes;
    PackReport _report;
};

}  // namespace

Engine::Result<PackReport> Pack(const PackOptions& options, std::ostream& progress) {
    try {
        // The Builder is a temporary that ends with this statement, so the references it holds
        // cannot outlive the arguments.
        return Builder(options, progress).Run();
    } catch (const PackError& e) {
        // PackError derives from std::exception, so it has to be caught first; otherwise ordinary
        // input errors would be reported as unexpected failures.
        return Engine::Fail(e.what());
    } catch (const std::exception& e) {
        return Engine::Fail(std::string("unexpected failure: ") + e.what());
    }
}

}  // namespace KeloPack
