/*
 * Turns an asset path into a bundle name by trying the rule lists in a fixed order: the first list
 * that yields a name decides, and the path's own folder is the fallback. Matching runs on
 * lower-cased text held in per-thread buffers, against the folded entries each RuleList keeps. The
 * same fields travel to and from JSON through two tables of member pointers, which the reader and
 * the writer share. The component type at the end hooks that reader into the registry.
 */
#include "resources/paths/PackingRules.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <array>

#include "platform/engine/BoundedJson.h"
#include "platform/engine/ComponentRegistry.h"
#include "resources/paths/PathUtil.h"

namespace Kelo {

using namespace PathUtil;

namespace {

// Pairs a JSON key with the member it fills, so ReadFields and ToJson work from one table and
// cannot differ on a key.
struct TextField {
    const char* name;
    std::string PackingRulesData::*member;
};
struct ListField {
    const char* name;
    RuleList PackingRulesData::*member;
};

// Declaration order, texts and lists interleaved as authored.
constexpr std::array<TextField, 4> kTextFields{{
    {"TargetName", &PackingRulesData::TargetName},
    {"ABExtension", &PackingRulesData::ABExtension},
    {"LuaExtension", &PackingRulesData::LuaExtension},
    {"LuaOutputFolder", &PackingRulesData::LuaOutputFolder},
}};
// A list missing here would be neither read nor written, and a strict read would reject its key as
// unknown.
constexpr std::array<ListField, 11> kListFields{{
    {"IgnorePaths", &PackingRulesData::IgnorePaths},
    {"IgnoreExtensions", &PackingRulesData::IgnoreExtensions},
    {"DirectlyCopyPaths", &PackingRulesData::DirectlyCopyPaths},
    {"SingleFilePackingPaths", &PackingRulesData::SingleFilePackingPaths},
    {"SingleFolderPackingPaths", &PackingRulesData::SingleFolderPackingPaths},
    {"SubFolderPackingPaths", &PackingRulesData::SubFolderPackingPaths},
    {"OnlyFilesPackingPaths", &PackingRulesData::OnlyFilesPackingPaths},
    {"SubSubfolderPackingPaths", &PackingRulesData::SubSubfolderPackingPaths},
    {"SubSubFilePackingPaths", &PackingRulesData::SubSubFilePackingPaths},
    {"ObbPaths", &PackingRulesData::ObbPaths},
    {"singleFileInFolder", &PackingRulesData::singleFileInFolder},
}};

// `text` then `ext`, lower-cased, as the whole of `out`.
void Finish(std::string_view text, std::string_view ext, std::string& out) {
    // The text must not view into `out`, which is emptied before the text is read.
    out.clear();
    AppendLowerAscii(out, text);
    AppendLowerAscii(out, ext);
}

// `folded` (already lower-case) then `ext` lower-cased, as the whole of `out`.
void FinishFolded(std::string_view folded, std::string_view ext, std::string& out) {
    out.assign(folded);
    AppendLowerAscii(out, ext);
}

// The path being mapped, lower-cased once per call, in storage each thread keeps.
std::string& FoldedScratch() {
    thread_local std::string text;
    return text;
}
std::string& SlashedScratch() {
    thread_local std::string text;
    return text;
}

}  // namespace

void RuleList::Assign(std::vector<std::string> entries) {
    _entries = std::move(entries);
    _folded.clear();
    _folded.reserve(_entries.size());
    for (const auto& e : _entries) _folded.push_back(ToLowerAscii(e));
}

void RuleList::push_back(std::string entry) {
    // Folded first, because the next line moves the entry's text away.
    _folded.push_back(ToLowerAscii(entry));
    _entries.push_back(std::move(entry));
}

std::string PackingRulesData::GetABFilePath(std::string_view assetPath) const {
    std::string out;
    WriteABFilePath(assetPath, out);
    return out;
}

void PackingRulesData::WriteABFilePath(std::string_view assetPath, std::string& out) const {
    // Every test below ignores case: the path is folded once and compared with the folded
    // entries. Folding keeps lengths and separators, so positions carry over to the path.
    std::string& foldedText = FoldedScratch();
    foldedText.clear();
    AppendLowerAscii(foldedText, assetPath);
    // A view into this thread's buffer, which the next call on the thread overwrites; results are
    // therefore copied into `out`.
    const std::string_view path = foldedText;
    const std::string_view dir = path.substr(0, DirectoryPart(assetPath).size());
    // Taken from the path as given, in its own case, because the single-file rule removes it from
    // the unfolded path. The other rules use only its length.
    const std::string_view ext = ExtensionPart(assetPath);
    // Rules cut the path at '/' after turning '\' into '/'; without a '\' that is the path itself.
    bool slashedReady = false;
    // Built on first need and then reused within this call. The ready flag is local because the
    // buffer still holds an earlier call's text. Swapping one character for another keeps the
    // length, so positions found in `path` also hold here.
    auto cut = [&]() -> std::string_view {
        if (path.find('\\') == std::string_view::npos) return path;
        std::string& slashed = SlashedScratch();
        if (!slashedReady) {
            slashed.assign(path);
            for (char& c : slashed)
                if (c == '\\') c = '/';
            slashedReady = true;
        }
        return slashed;
    };

    // Needs the whole path to match, extension included: "Assets/UI/Logo.png" listed here becomes
    // "assets/ui/logo.pack".
    for (const auto& entry : SingleFilePackingPaths.Folded())
        if (entry == path) return Finish(RemoveAll(assetPath, ext), ABExtension, out);

    // One bundle for all that starts with the entry. The test is on text, not on folders, so
    // "assets/ui" also takes "assets/uikit/a.png".
    for (const auto& entry : SingleFolderPackingPaths.Folded())
        if (path.starts_with(entry)) return FinishFolded(entry, ABExtension, out);

    // One bundle per direct subfolder: entry "assets/game/ui" (14 characters) and path
    // "assets/game/ui/shop/icons/a.png" search from 15, find the slash at 19 and give
    // "assets/game/ui/shop.pack". Files lying directly in the entry's folder pass on to the later
    // rules.
    for (const auto& entry : SubFolderPackingPaths.Folded()) {
        if (!path.starts_with(entry) || dir == entry) continue;
        const std::string_view p = cut();
        // A start past the end finds nothing: the asset path is the folder itself.
        const size_t slash = p.find('/', entry.size() + 1);
        if (slash == std::string_view::npos) continue;
        return FinishFolded(p.substr(0, slash), ABExtension, out);
    }

    // Gives the same name as the fallback at the end, but settles it before the prefix rules below
    // can split the folder's files. Files in deeper folders do not match.
    for (const auto& entry : OnlyFilesPackingPaths.Folded())
        if (entry == dir) return FinishFolded(dir, ABExtension, out);

    // One bundle per file under a prefix: "assets/fx/hit.prefab" gives "assets/fx/hit.pack", and
    // "assets/fx/hit.png" shares it, as only the extension differs. The extension is the path's
    // tail, so the subtraction cannot go below zero.
    auto eachFile = [&](const RuleList& list) {
        for (const auto& entry : list.Folded()) {
            if (!path.starts_with(entry)) continue;
            const std::string_view p = cut();
            FinishFolded(p.substr(0, p.size() - ext.size()), ABExtension, out);
            return true;
        }
        return false;
    };
    if (eachFile(SubSubFilePackingPaths)) return;

    const std::string_view parent = dir.substr(0, DirectoryPart(DirectoryPart(assetPath)).size());
    // Groups two levels below the entry: "assets/maps" with "assets/maps/north/cave/rock.png"
    // finds slashes at 17 and 22 and gives "assets/maps/north/cave.pack". A path with fewer levels
    // moves on to the next entry or rule.
    for (const auto& entry : SubSubfolderPackingPaths.Folded()) {
        if (!path.starts_with(entry) || parent == entry) continue;
        const std::string_view p = cut();
        const size_t first = p.find('/', entry.size() + 1);
        if (first == std::string_view::npos) continue;
        const size_t second = p.find('/', first + 1);
        if (second == std::string_view::npos) continue;
        return FinishFolded(p.substr(0, second), ABExtension, out);
    }

    // Same naming as SubSubFilePackingPaths, but tried later, so the two-level grouping above wins
    // when both match.
    if (eachFile(singleFileInFolder)) return;
    // A path without a folder leaves `dir` empty, and the name is then the extension alone.
    FinishFolded(dir, ABExtension, out);
}

Engine::Result<void> PackingRulesData::ReadFields(const Engine::JsonValue& fields, bool strict) {
    if (!fields.IsObject()) return Engine::Fail("packing rules: the fields must be a JSON object");
    // All changes go to a copy that replaces this object only after the last field is read, so an
    // error leaves the rules as they were. Keys that are absent keep the values the object already
    // had.
    PackingRulesData next = *this;
    for (auto it = fields.MemberBegin(); it != fields.MemberEnd(); ++it) {
        const std::string key(it->name.GetString(), it->name.GetStringLength());
        const Engine::JsonValue& value = it->value;
        bool known = false;
        for (const auto& f : kTextFields) {
            if (key != f.name) continue;
            known = true;
            if (!value.IsString()) return Engine::Fail("packing rules: field \"" + key + "\" must be a text");
            // The explicit length keeps a text with a zero character whole.
            next.*f.member = std::string(value.GetString(), value.GetStringLength());
        }
        for (const auto& f : kListFields) {
            if (key != f.name) continue;
            known = true;
            if (!value.IsArray()) return Engine::Fail("packing rules: field \"" + key + "\" must be a list of texts");
            std::vector<std::string> list;
            for (const auto& item : value.GetArray()) {
                // The list's size so far is the zero-based position of the bad item: in ["a", 5]
                // the message names item 1.
                if (!item.IsString())
                    return Engine::Fail("packing rules: field \"" + key + "\" item " + std::to_string(list.size()) +
                                        " must be a text");
                list.emplace_back(item.GetString(), item.GetStringLength());
            }
            // Replaces the earlier list rather than adding to it, and goes through RuleList's
            // assignment, which rebuilds the folded entries.
            next.*f.member = std::move(list);
        }
        if (!known && strict) return Engine::Fail("packing rules: unknown field \"" + key + "\"");
    }
    *this = std::move(next);
    return {};
}

Engine::Result<PackingRulesData> PackingRulesData::FromJson(const Engine::JsonValue& fields, bool strict) {
    PackingRulesData rules;
    // Starts from a fresh object, so absent keys end up with the declared defaults.
    if (auto r = rules.ReadFields(fields, strict); !r) return Engine::Fail(r.Error());
    return rules;
}

Engine::Result<PackingRulesData> PackingRulesData::FromJsonText(std::string_view json, bool strict) {
    rapidjson::Document doc;
    if (auto parsed = Engine::Json::Parse(doc, json, "packing rules"); !parsed) return Engine::Fail(parsed.Error());
    // The rules hold copies of the texts, so the document can end with this call.
    return FromJson(doc, strict);
}

std::string PackingRulesData::ToJson() const {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
    w.SetIndent(' ', 2);
    w.StartObject();
    for (const auto& f : kTextFields) {
        w.Key(f.name);
        const std::string& v = this->*f.member;
        w.String(v.data(), static_cast<rapidjson::SizeType>(v.size()));
    }
    for (const auto& f : kListFields) {
        w.Key(f.name);
        w.StartArray();
        // Iterates the entries as authored, not the folded ones, so their case survives a write
        // and a read.
        for (const auto& v : this->*f.member) w.String(v.data(), static_cast<rapidjson::SizeType>(v.size()));
        w.EndArray();
    }
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

void PackingRules::CopyAuthoredFields(const Engine::Component& source) {
    // A source of another type changes nothing. The casts limit the copy to the rule fields and
    // leave the component base alone.
    if (auto* other = dynamic_cast<const PackingRules*>(&source))
        static_cast<PackingRulesData&>(*this) = static_cast<const PackingRulesData&>(*other);
}

void PackingRules::LogRules(std::string_view, std::string_view, bool) {}

void PackingRules::RegisterType() {
    // Reads without `strict`, so unknown keys in the authored data are skipped. `error` is written
    // only on failure, and the component then keeps its former fields.
    Engine::ComponentRegistry::Register<PackingRules>(
        std::string(kTypeName), [](Engine::Component& c, const Engine::JsonValue& fields, std::string& error) {
            auto* rules = dynamic_cast<PackingRules*>(&c);
            if (!rules) {
                error = "packing rules: not a Kelo.PackingRules component";
                return false;
            }
            auto r = rules->ReadFields(fields, false);
            if (!r) error = r.Error();
            return r.Ok();
        });
}

}  // namespace Kelo
