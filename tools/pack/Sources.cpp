/*
 * Sorts the files below "Assets" into packed assets, verbatim copies and files to leave out.
 * ReadSources lists and sorts the paths first, then takes each file through the name check, the
 * ignore rules, reading, the copy rule, the Lua rename and the document check, in that order.
 * Documents go through DocumentReferences, which parses them, checks their shape and then collects
 * the assets they name. The first failure ends the run with a message naming the file, and no
 * partial set is returned.
 */
#include "tools/pack/Sources.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "platform/engine/BoundedJson.h"
#include "resources/paths/PathUtil.h"

namespace KeloPack {

namespace fs = std::filesystem;
using Kelo::PathUtil::EqualsIgnoreCase;
using Kelo::PathUtil::ExtensionPart;
using Kelo::PathUtil::StartsWithIgnoreCase;
using Kelo::PathUtil::ToLowerAscii;

namespace {

constexpr std::string_view kReferenceKey = "$asset";

Engine::Result<Bytes> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Engine::Fail("cannot read '" + path.string() + "'");
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The iterators stop at a read error just as they do at the end of the file; without this test
    // a cut-off file would pass as complete.
    if (in.bad()) return Engine::Fail("cannot read '" + path.string() + "'");
    return data;
}

// Names end up in version-file lines and zip entry names: no field separator, no line breaks.
Engine::Result<void> CheckStorableName(const std::string& relative) {
    // The bytes are taken as unsigned: where char is signed, the UTF-8 bytes from 0x80 up would be
    // negative and count as control characters.
    for (unsigned char c : relative) {
        if (c < 0x20 || c == 0x7f) return Engine::Fail("'" + relative + "': a file name with a control character cannot be stored");
        if (c == '|') return Engine::Fail("'" + relative + "': a file name with '|' cannot be stored (it separates version-file fields)");
        if (c == '\\') return Engine::Fail("'" + relative + "': a file name with '\\' cannot be stored");
    }
    return {};
}

// Compares text, not folders: the entry "Assets/Foo" also covers "Assets/FooBar/a.png", while
// "Assets/Foo/" does not. Empty entries are skipped because an empty prefix would match every
// path.
bool MatchesAny(std::string_view path, const std::vector<std::string>& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const std::string& p) { return !p.empty() && StartsWithIgnoreCase(path, p); });
}

// JSON levels one object level can take: the object, its "children" list, and room for fields
// that nest (colours, rectangles, lists of references).
constexpr int kJsonLevelsPerObject = 4;

// Finds "$asset" members in every object, at whatever depth, and appends their lower-case paths to
// `out` in the order they are first met. Two spellings that differ only in case give one entry.
// The other members of an object that holds "$asset" are searched as well.
Engine::Result<void> Collect(const rapidjson::Value& root, std::string_view origin, std::vector<std::string>& out,
                             int maxJsonDepth) {
    // Its own stack, in document order: a document's nesting never reaches the C stack.
    std::set<std::string> seen;
    // Each entry is a value and its level, the root being level 1. The pointers lead into the
    // parsed document, which must stay unchanged during the walk.
    std::vector<std::pair<const rapidjson::Value*, int>> pending{{&root, 1}};
    while (!pending.empty()) {
        auto [value, depth] = pending.back();
        pending.pop_back();
        if (depth > maxJsonDepth)
            return Engine::Fail(std::string(origin) + ": JSON nested deeper than " + std::to_string(maxJsonDepth) + " levels");
        // Marks where this value's own children begin on the stack, for the reversal at the end of
        // the round.
        const size_t before = pending.size();
        if (value->IsObject()) {
            for (const auto& member : value->GetObject()) {
                if (std::string_view(member.name.GetString(), member.name.GetStringLength()) == kReferenceKey) {
                    if (!member.value.IsString())
                        return Engine::Fail(std::string(origin) + ": \"$asset\" must name an asset path as a text");
                    std::string path =
                        ToLowerAscii(std::string_view(member.value.GetString(), member.value.GetStringLength()));
                    if (seen.insert(path).second) out.push_back(std::move(path));
                    continue;
                }
                pending.emplace_back(&member.value, depth + 1);
            }
        } else if (value->IsArray()) {
            for (const auto& item : value->GetArray()) pending.emplace_back(&item, depth + 1);
        }
        // The stack hands out its last entry first, so the children just pushed are turned round:
        // [a, b] is stored as b, a, and a comes off next. Older entries stay in place below them.
        // Without this the references would not come out in document order.
        std::reverse(pending.begin() + std::ptrdiff_t(before), pending.end());
    }
    return {};
}

// The object shape the engine instantiates; `where` locates the object for the message.
Engine::Result<void> CheckObject(const rapidjson::Value& obj, std::string_view origin, const std::string& where,
                                 int depth, int maxDepth) {
    // `where` grows with each level, so a message reads like "the
    // template.children[2].components[0] needs a text "type"".
    auto bad = [&](const std::string& what) { return Engine::Fail(std::string(origin) + ": " + where + what); };
    if (!obj.IsObject()) return bad(" must be an object");
    // Tested before going down to the children, so the recursion stops one level past the limit:
    // with 256, an object at depth 257 is refused and its children are not visited.
    if (depth > maxDepth)
        return Engine::Fail(std::string(origin) + ": objects nested deeper than " + std::to_string(maxDepth) +
                            " (the limit is --max-depth)");
    // "components" and "children" may both be absent, and members other than those checked here
    // pass without a complaint.
    if (auto it = obj.FindMember("components"); it != obj.MemberEnd()) {
        if (!it->value.IsArray()) return bad(".components must be a list");
        for (rapidjson::SizeType i = 0; i < it->value.Size(); ++i) {
            const auto& c = it->value[i];
            const std::string at = ".components[" + std::to_string(i) + "]";
            if (!c.IsObject()) return bad(at + " must be an object");
            if (auto type = c.FindMember("type"); type == c.MemberEnd() || !type->value.IsString())
                return bad(at + " needs a text \"type\"");
            if (auto fields = c.FindMember("fields"); fields != c.MemberEnd() && !fields->value.IsObject())
                return bad(at + ".fields must be an object");
        }
    }
    if (auto it = obj.FindMember("children"); it != obj.MemberEnd()) {
        if (!it->value.IsArray()) return bad(".children must be a list");
        for (rapidjson::SizeType i = 0; i < it->value.Size(); ++i)
            if (auto r = CheckObject(it->value[i], origin, where + ".children[" + std::to_string(i) + "]", depth + 1,
                                     maxDepth);
                !r)
                return r;
    }
    return {};
}

// The extension picks the check: a ".prefab" is itself one object, a ".scene" holds a list of
// them, and other documents pass unchecked. Each scene root starts at depth 1 again, so the limit
// applies per root, not to their sum. The caller must have made sure that `doc` is an object,
// because FindMember requires one.
Engine::Result<void> CheckShape(const rapidjson::Document& doc, std::string_view origin, int maxDepth) {
    const std::string ext = ToLowerAscii(ExtensionPart(origin));
    if (ext == ".prefab") return CheckObject(doc, origin, "the template", 1, maxDepth);
    if (ext == ".scene") {
        auto roots = doc.FindMember("roots");
        // A scene without "roots" is accepted as an empty one.
        if (roots == doc.MemberEnd()) return {};
        if (!roots->value.IsArray()) return Engine::Fail(std::string(origin) + ": \"roots\" must be a list");
        for (rapidjson::SizeType i = 0; i < roots->value.Size(); ++i)
            if (auto r = CheckObject(roots->value[i], origin, "roots[" + std::to_string(i) + "]", 1, maxDepth); !r) return r;
    }
    return {};
}

}  // namespace

bool IsDocumentAsset(std::string_view assetPath) {
    const std::string ext = ToLowerAscii(ExtensionPart(assetPath));
    return ext == ".prefab" || ext == ".scene" || ext == ".sprite" || ext == ".mat" || ext == ".shader";
}

// `origin` is more than a label for messages: its extension decides which shape check runs, so it
// has to be a path with the document's real extension.
Engine::Result<std::vector<std::string>> DocumentReferences(const Bytes& data, std::string_view origin, int maxDepth) {
    rapidjson::Document doc;
    // The limit counts JSON levels, not objects: a maxDepth of 256 allows 1024 levels. Collect
    // gets the same figure below.
    if (auto parsed = Engine::Json::Parse(doc, {reinterpret_cast<const char*>(data.data()), data.size()}, origin,
                                          static_cast<unsigned>(maxDepth * kJsonLevelsPerObject));
        !parsed)
        return Engine::Fail(parsed.Error());
    if (!doc.IsObject()) return Engine::Fail(std::string(origin) + ": the document must be a JSON object");
    if (auto shape = CheckShape(doc, origin, maxDepth); !shape) return Engine::Fail(shape.Error());
    std::vector<std::string> out;
    if (auto r = Collect(doc, origin, out, maxDepth * kJsonLevelsPerObject); !r) return Engine::Fail(r.Error());
    return out;
}

Engine::Result<SourceSet> ReadSources(const fs::path& source, const Kelo::PackingRulesData& rules, int maxDepth) {
    const fs::path assetsRoot = source / "Assets";
    std::error_code ec;
    if (!fs::is_directory(source, ec)) return Engine::Fail("source folder '" + source.string() + "' does not exist");
    if (!fs::is_directory(assetsRoot, ec))
        return Engine::Fail("source folder '" + source.string() + "' has no \"Assets\" folder");

    // The whole list is gathered and sorted before any file is read, because directory order
    // differs between file systems. Sorting fixes the order of the copies and which bad file is
    // reported first.
    std::vector<std::pair<std::string, fs::path>> files;  // (project path, file)
    fs::recursive_directory_iterator it(assetsRoot, ec), end;
    if (ec) return Engine::Fail("cannot list '" + assetsRoot.string() + "': " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) return Engine::Fail("cannot list '" + assetsRoot.string() + "': " + ec.message());
        const std::string name = it->path().filename().string();
        if (name.starts_with(".")) {  // editor and VCS droppings (".DS_Store", ".git")
            // Skipping the entry alone would not be enough: the iterator would still go into
            // ".git" and list the files there whose own names have no dot.
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(ec)) continue;
        files.emplace_back("Assets/" + fs::relative(it->path(), assetsRoot, ec).generic_string(), it->path());
    }
    std::sort(files.begin(), files.end());

    SourceSet set;
    std::map<std::string, std::string> originOf;  // asset path → source path, for clashes
    for (const auto& [relative, file] : files) {
        if (auto ok = CheckStorableName(relative); !ok) return Engine::Fail(ok.Error());
        // Ignored files are dropped before they are read, so their size and content do not matter.
        // The name check has already run, so it applies to them too.
        if (MatchesAny(relative, rules.IgnorePaths)) continue;
        const std::string_view ext = ExtensionPart(relative);
        if (std::any_of(rules.IgnoreExtensions.begin(), rules.IgnoreExtensions.end(),
                        [&](const std::string& e) { return !e.empty() && EqualsIgnoreCase(e, ext); }))
            continue;

        auto data = ReadFile(file);
        if (!data) return Engine::Fail(data.Error());

        // Stands before the picture, Lua and document steps, so a file under a copy path keeps its
        // bytes, its extension and the case of its name. A JPEG is accepted here for the same
        // reason.
        if (MatchesAny(relative, rules.DirectlyCopyPaths)) {
            set.copies.push_back({relative.substr(std::string_view("Assets/").size()), relative, std::move(*data)});
            continue;
        }

        // The host decodes PNG only (its one picture decoder is hardened for outside input).
        if (EqualsIgnoreCase(ext, ".jpg") || EqualsIgnoreCase(ext, ".jpeg"))
            return Engine::Fail("'" + relative + "': a JPEG picture cannot be packed (the host reads PNG pictures only)");
        Asset asset;
        asset.origin = relative;
        asset.path = ToLowerAscii(relative);
        if (EqualsIgnoreCase(ext, ".lua")) {
            // 4 is the length of ".lua": "assets/game/main.lua" becomes "assets/game/main.bytes".
            asset.path = asset.path.substr(0, asset.path.size() - 4) + ".bytes";
            asset.lua = true;
            static constexpr uint8_t kBom[] = {0xef, 0xbb, 0xbf};
            // The host loads chunks from memory, where a byte-order mark is a syntax error.
            if (data->size() >= 3 && std::equal(kBom, kBom + 3, data->begin())) data->erase(data->begin(), data->begin() + 3);
        }
        asset.data = std::move(*data);
        // Documents are parsed while reading, so a broken template fails here with its source path
        // in the message.
        if (IsDocumentAsset(asset.path)) {
            auto refs = DocumentReferences(asset.data, relative, maxDepth);
            if (!refs) return Engine::Fail(refs.Error());
            asset.references = std::move(*refs);
        }
        // Lower-casing and the Lua rename can bring two files to one name: "Assets/A.png" meets
        // "Assets/a.png", and "x.lua" meets "x.bytes". The map remembers the first source path so
        // that the message can name both.
        if (auto [at, fresh] = originOf.emplace(asset.path, relative); !fresh)
            return Engine::Fail("'" + at->second + "' and '" + relative + "' would both be stored as asset '" +
                                asset.path + "'");
        // Copied out first because the same call moves the asset that holds the path.
        std::string key = asset.path;
        set.assets.emplace(std::move(key), std::move(asset));
    }
    return set;
}

}  // namespace KeloPack
