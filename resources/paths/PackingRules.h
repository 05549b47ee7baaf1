#pragma once
// Which bundle an asset path belongs to. The fields are authored on the packing-rules object
// template "Assets/Game/Launcher/PackingRules.prefab"; the content builder reads the same JSON
// fields, so the host and the builder always agree on bundle names.
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Result.h"

namespace Kelo {

struct PackingRulesData {
    // Field order is the authored order (and the order ToJson writes).
    std::string TargetName;
    std::string ABExtension = ".pack";  // must stay ".pack": getABPath always appends that
    std::string LuaExtension = ".bytes";
    std::string LuaOutputFolder;
    std::vector<std::string> IgnorePaths;
    std::vector<std::string> IgnoreExtensions;
    std::vector<std::string> DirectlyCopyPaths;
    std::vector<std::string> SingleFilePackingPaths;
    std::vector<std::string> SingleFolderPackingPaths;
    std::vector<std::string> SubFolderPackingPaths;
    std::vector<std::string> OnlyFilesPackingPaths;
    std::vector<std::string> SubSubfolderPackingPaths;
    std::vector<std::string> SubSubFilePackingPaths;
    std::vector<std::string> ObbPaths;
    std::vector<std::string> singleFileInFolder;

    // Logical bundle name of an asset, lower-case, ABExtension included.
    std::string GetABFilePath(std::string_view assetPath) const;
    // The same name written into `out` (replacing its text), reusing its storage; `assetPath`
    // must not view into `out`.
    void WriteABFilePath(std::string_view assetPath, std::string& out) const;

    // Reads the authored fields from a JSON object; absent keys keep their defaults. A value of
    // the wrong kind is an error naming the field; with `strict`, so is an unknown key (the
    // builder's rules file, where a misspelt list would otherwise be ignored silently).
    Engine::Result<void> ReadFields(const Engine::JsonValue& fields, bool strict);
    static Engine::Result<PackingRulesData> FromJson(const Engine::JsonValue& fields, bool strict);
    static Engine::Result<PackingRulesData> FromJsonText(std::string_view json, bool strict);
    // Every field, in declaration order, as one JSON object (pretty-printed, deterministic).
    std::string ToJson() const;
};

class PackingRules final : public Engine::Component, public PackingRulesData {
public:
    static constexpr std::string_view kTypeName = "Kelo.PackingRules";
    std::string_view TypeName() const override { return kTypeName; }
    void CopyAuthoredFields(const Engine::Component& source) override;

    // Content-build logging; does nothing in the host.
    void LogRules(std::string_view inPath, std::string_view outPath, bool isDefault);

    // Makes "Kelo.PackingRules" known to the component registry, with its field reader.
    static void RegisterType();
};

}  // namespace Kelo
