#pragma once
// Which bundle an asset path belongs to. The fields are authored on the packing-rules object
// template "Assets/Game/Launcher/PackingRules.prefab"; the content builder reads the same JSON
// fields, so the host and the builder always agree on bundle names.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Result.h"

namespace Kelo {

// One authored list of path prefixes, read like a vector of texts. Each entry's lower-case form is
// kept beside it, so mapping a path folds the path once instead of every entry on every call.
// Every change goes through this type, which rebuilds the folded forms, so the two never disagree.
class RuleList {
public:
    using value_type = std::string;
    using const_iterator = std::vector<std::string>::const_iterator;
    using iterator = const_iterator;

    RuleList() = default;
    RuleList(std::vector<std::string> entries) { Assign(std::move(entries)); }  // NOLINT: a list is a vector
    RuleList(std::initializer_list<std::string> entries) { Assign(std::vector<std::string>(entries)); }
    RuleList& operator=(std::vector<std::string> entries) {
        Assign(std::move(entries));
        return *this;
    }
    RuleList& operator=(std::initializer_list<std::string> entries) {
        Assign(std::vector<std::string>(entries));
        return *this;
    }
    void push_back(std::string entry);
    void clear() { Assign({}); }

    operator const std::vector<std::string>&() const { return _entries; }  // NOLINT: read as a vector
    const std::vector<std::string>& Entries() const { return _entries; }
    // The entries lower-cased, in the same order.
    const std::vector<std::string>& Folded() const { return _folded; }

    const_iterator begin() const { return _entries.begin(); }
    const_iterator end() const { return _entries.end(); }
    size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }
    const std::string& operator[](size_t i) const { return _entries[i]; }

    friend bool operator==(const RuleList& a, const RuleList& b) { return a._entries == b._entries; }
    friend bool operator==(const RuleList& a, const std::vector<std::string>& b) { return a._entries == b; }

private:
    void Assign(std::vector<std::string> entries);

    std::vector<std::string> _entries;
    std::vector<std::string> _folded;
};

struct PackingRulesData {
    // Field order is the authored order (and the order ToJson writes).
    std::string TargetName;
    std::string ABExtension = ".pack";  // must stay ".pack": getABPath always appends that
    std::string LuaExtension = ".bytes";
    std::string LuaOutputFolder;
    RuleList IgnorePaths;
    RuleList IgnoreExtensions;
    RuleList DirectlyCopyPaths;
    RuleList SingleFilePackingPaths;
    RuleList SingleFolderPackingPaths;
    RuleList SubFolderPackingPaths;
    RuleList OnlyFilesPackingPaths;
    RuleList SubSubfolderPackingPaths;
    RuleList SubSubFilePackingPaths;
    RuleList ObbPaths;
    RuleList singleFileInFolder;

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
