/*
 * Returns the persistent folder to its earlier content when an updated version does not get
 * through its main script's start. Prepare fills the aside folder and marks a version pending, and
 * Keep moves further files in. Later starts either clear the mark through InitReturned or have
 * AtStart undo the update. Nothing stays in memory between calls: the state is reread from disk
 * where it is needed and written back whole, so `pending`, `starts` and `failure` carry the
 * progress from one start to the next. Prepare has to run before Keep, because it empties the
 * folder that Keep fills.
 */
#include "update/model/UpdateRollback.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/engine/BoundedJson.h"
#include "platform/engine/Debug.h"
#include "update/model/ResourceInfo.h"
#include "update/model/StagedFiles.h"
#include "update/model/VersionFile.h"

namespace Kelo::UpdateRollback {

namespace fs = std::filesystem;
using Engine::Debug;

namespace {

constexpr size_t kMaxStateBytes = 64 * 1024;
// Read takes at most the first 64 entries, while Write drops the oldest beyond 64, so a list
// written here is read back complete.
constexpr size_t kMaxBadVersions = 64;
constexpr std::string_view kListName = "version.txt";
constexpr std::string_view kSignatureName = "version.txt.sig";
// The kept list is not named "version.txt": nothing may mistake it for the list in force.
constexpr std::string_view kKeptList = "version.kept";
constexpr std::string_view kKeptSignature = "version.kept.sig";
// The language updater's record of the language files in force goes back with the list.
constexpr std::string_view kLangName = "lang.txt";
constexpr std::string_view kKeptLang = "lang.kept";

fs::path Aside(const std::string& folder) { return fs::path(folder) / std::string(kFolder); }

// Asks for one byte more than the limit, so an oversized file gives a text longer than `maxBytes`
// instead of one that looks exactly full: with a limit of 4, a 3-byte file gives 3 bytes and a
// 10-byte file gives 5. A file that cannot be opened gives an empty text, since gcount is then 0.
std::string ReadText(const fs::path& path, size_t maxBytes) {
    std::ifstream in(path, std::ios::binary);
    std::string text(maxBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return text;
}

// Copies `from` to `to` durably, or removes `to` when `from` is absent.
Engine::Result<void> CopyOrRemove(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (!fs::exists(from, ec)) {
        // Removing a path that does not exist sets no error, so it counts as success when both
        // files are absent.
        fs::remove(to, ec);
        if (ec) return Engine::Fail("cannot remove '" + to.string() + "': " + ec.message());
        return {};
    }
    return StagedFiles::WriteDurably(to.string(), ReadText(from, 64 * 1024 * 1024));
}

void RemoveAside(const std::string& folder) {
    std::error_code ec;
    fs::remove_all(Aside(folder), ec);
    if (ec) Debug::LogWarning("[UpdateRollback] Cannot remove " + Aside(folder).string() + ": " + ec.message());
}

}  // namespace

State Read(const std::string& folder) {
    State state;
    const fs::path path = fs::path(folder) / std::string(kStateName);
    std::error_code ec;
    if (!fs::exists(path, ec)) return state;
    rapidjson::Document doc;
    const std::string text = ReadText(path, kMaxStateBytes);
    if (auto parsed = Engine::Json::Parse(doc, text, path.string(), 8); !parsed || !doc.IsObject()) {
        Debug::LogError("[UpdateRollback] Unreadable " + path.string() + ": " + (parsed ? "not an object" : parsed.Error()));
        return state;
    }
    // A member that is missing or of another type leaves the default in place, so one odd field
    // does not discard the rest of the state.
    auto text_of = [&](const char* key, std::string& out) {
        if (auto it = doc.FindMember(key); it != doc.MemberEnd() && it->value.IsString()) out = it->value.GetString();
    };
    text_of("pending", state.pending);
    text_of("previous", state.previous);
    text_of("failure", state.failure);
    if (auto it = doc.FindMember("starts"); it != doc.MemberEnd() && it->value.IsInt()) state.starts = it->value.GetInt();
    if (auto it = doc.FindMember("bad"); it != doc.MemberEnd() && it->value.IsArray())
        for (const auto& v : it->value.GetArray())
            if (v.IsString() && state.bad.size() < kMaxBadVersions) state.bad.emplace_back(v.GetString());
    return state;
}

Engine::Result<void> Write(const std::string& folder, const State& state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("pending");
    w.String(state.pending.c_str());
    w.Key("previous");
    w.String(state.previous.c_str());
    w.Key("starts");
    w.Int(state.starts);
    w.Key("failure");
    w.String(state.failure.c_str());
    w.Key("bad");
    w.StartArray();
    // the newest are kept when the list is full
    const size_t skip = state.bad.size() > kMaxBadVersions ? state.bad.size() - kMaxBadVersions : 0;
    // With 66 versions `skip` is 2 and the entries at 2 to 65 are written; new ones are appended
    // at the end, so the front holds the oldest.
    for (size_t i = skip; i < state.bad.size(); ++i) w.String(state.bad[i].c_str());
    w.EndArray();
    w.EndObject();
    return StagedFiles::WriteDurably((fs::path(folder) / std::string(kStateName)).string(),
                                     std::string_view(buffer.GetString(), buffer.GetSize()));
}

Engine::Result<void> Prepare(const std::string& folder, const std::string& version, const std::string& previous) {
    RemoveAside(folder);
    std::error_code ec;
    fs::create_directories(Aside(folder), ec);
    if (ec) return Engine::Fail("cannot create '" + Aside(folder).string() + "': " + ec.message());
    // A file that is absent now gets no kept copy. AtStart reads that absence as "remove it",
    // which is how going back to the packaged content ends without a "version.txt".
    for (auto [name, kept] : {std::pair{kListName, kKeptList}, std::pair{kSignatureName, kKeptSignature},
                              std::pair{kLangName, kKeptLang}})
        if (auto copied = CopyOrRemove(fs::path(folder) / std::string(name), Aside(folder) / std::string(kept)); !copied)
            return copied;
    // The state is read first to carry `bad` over; the other fields are overwritten. It is written
    // last, so a failed copy returns before the new version is named pending.
    State state = Read(folder);
    state.pending = version;
    state.previous = previous;
    state.starts = 0;
    state.failure.clear();
    return Write(folder, state);
}

void Keep(const std::string& folder, std::string_view fullName) {
    // The name is checked before it is joined: an absolute path on the right of fs::path's "/"
    // would replace `folder` altogether.
    if (!ResourceInfo::CheckRelativePath(fullName)) return;
    const fs::path from = fs::path(folder) / std::string(fullName), to = Aside(folder) / std::string(fullName);
    std::error_code ec;
    if (!fs::is_regular_file(from, ec)) return;
    fs::create_directories(to.parent_path(), ec);
    // This overwrites the error of create_directories, but a rename into a missing folder fails as
    // well, so the one check below covers both steps.
    fs::rename(from, to, ec);
    if (ec) {
        Debug::LogWarning("[UpdateRollback] Cannot keep " + from.string() + " aside: " + ec.message() + "; it is removed");
        fs::remove(from, ec);
    }
}

void AtStart(const std::string& folder) {
    State state = Read(folder);
    if (state.pending.empty()) return;
    // BeforeInit does the counting. The first start arrives here with 0 and the second with 1, and
    // both go on; a third start finds 2 and goes back. A recorded failure goes back at the next
    // start whatever the count.
    if (state.failure.empty() && state.starts < kStartsBeforeRollback) return;
    const std::string reason = state.failure.empty()
                                   ? "the host stopped before its main script's Init returned on " +
                                         std::to_string(state.starts) + " starts"
                                   : state.failure;

    // What only the failed version names goes; the files kept aside come back.
    const std::string savedPath = (fs::path(folder) / std::string(kListName)).string();
    const std::string keptPath = (Aside(folder) / std::string(kKeptList)).string();
    // Names found in both lists are spared from removal: an unchanged file is still in place and
    // has no copy aside. Without a kept list the set stays empty, and every file the pending list
    // names may go.
    std::set<std::string> keptNames;
    if (auto kept = VersionFile::Load(keptPath); kept && *kept)
        for (const auto& e : (*kept)->Entries()) keptNames.insert(e->FullName);
    // Files are removed only when the saved list really is the pending one. After a stop between
    // Prepare and the commit, "version.txt" still holds the earlier version, and its entries are
    // the files to preserve.
    if (auto saved = VersionFile::Load(savedPath); saved && *saved && (*saved)->Version().Version() == state.pending)
        for (const auto& e : (*saved)->Entries()) {
            if (keptNames.contains(e->FullName) || !ResourceInfo::CheckRelativePath(e->FullName)) continue;
            std::error_code ec;
            fs::remove(fs::path(folder) / e->FullName, ec);
        }
    std::error_code ec;
    // `increment` sets `ec` anew, so a failed rename is logged and the walk goes on; only an error
    // of the walk itself ends the loop.
    for (auto it = fs::recursive_directory_iterator(Aside(folder), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string relative = fs::relative(it->path(), Aside(folder), ec).generic_string();
        // The comparison is with the path relative to the aside folder, so only the three copies
        // at its top are skipped; a content file such as "sub/lang.kept" is still put back.
        if (relative == kKeptList || relative == kKeptSignature || relative == kKeptLang) continue;
        const fs::path target = fs::path(folder) / relative;
        fs::create_directories(target.parent_path(), ec);
        fs::rename(it->path(), target, ec);
        if (ec) Debug::LogError("[UpdateRollback] Cannot put back " + target.string() + ": " + ec.message());
    }
    // the list last: it decides what is in force
    for (auto [name, kept] : {std::pair{kLangName, kKeptLang}, std::pair{kSignatureName, kKeptSignature},
                              std::pair{kListName, kKeptList}})
        if (auto restored = CopyOrRemove(Aside(folder) / std::string(kept), fs::path(folder) / std::string(name)); !restored)
            Debug::LogError("[UpdateRollback] " + restored.Error());

    Debug::LogError("[UpdateRollback] Went back from version " + state.pending + " to " +
                    (state.previous.empty() ? std::string("the packaged content") : "version " + state.previous) + ": " +
                    reason);
    if (std::find(state.bad.begin(), state.bad.end(), state.pending) == state.bad.end()) state.bad.push_back(state.pending);
    state.pending.clear();
    state.previous.clear();
    state.starts = 0;
    state.failure.clear();
    // The state is written before the folder goes. After a crash between the two steps nothing is
    // pending, and the next Prepare clears the leftover folder. In the reverse order the next
    // AtStart would find no kept list and remove "version.txt".
    if (auto written = Write(folder, state); !written) Debug::LogError("[UpdateRollback] " + written.Error());
    RemoveAside(folder);
}

void BeforeInit(const std::string& folder) {
    State state = Read(folder);
    if (state.pending.empty() || !state.failure.empty()) return;
    // Counted on disk before Init runs, so a start that dies inside it has already been recorded.
    ++state.starts;
    if (auto written = Write(folder, state); !written) Debug::LogError("[UpdateRollback] " + written.Error());
}

void InitReturned(const std::string& folder) {
    State state = Read(folder);
    // A failure recorded earlier stands: a later return of Init neither clears it nor drops the
    // kept files.
    if (state.pending.empty() || !state.failure.empty()) return;
    Debug::Log("[UpdateRollback] Version " + state.pending + " booted; the files kept for " +
               (state.previous.empty() ? std::string("the packaged content") : "version " + state.previous) + " go");
    state.pending.clear();
    state.previous.clear();
    state.starts = 0;
    // When the write fails the version is still pending on disk, so the kept files stay for a
    // later AtStart that may need them.
    if (auto written = Write(folder, state); !written) {
        Debug::LogError("[UpdateRollback] " + written.Error());
        return;
    }
    RemoveAside(folder);
}

// Only records the reason, and the first one wins; the files are put back by AtStart at the next
// start.
void InitFailed(const std::string& folder, const std::string& reason) {
    State state = Read(folder);
    if (state.pending.empty() || !state.failure.empty()) return;
    // The cut at 2000 bytes holds the reason far below the 65536 bytes that Read allows for the
    // whole state.
    state.failure = "its main script's Init raised: " + reason.substr(0, 2000);
    if (auto written = Write(folder, state); !written) Debug::LogError("[UpdateRollback] " + written.Error());
}

bool IsBad(const std::string& folder, std::string_view version) {
    const State state = Read(folder);
    // Versions are compared as exact text, so "1.2" does not match "1.2.0".
    return std::find(state.bad.begin(), state.bad.end(), version) != state.bad.end();
}

}  // namespace Kelo::UpdateRollback
