/*
 * Keeps string preferences in memory and mirrors them to one JSON file. Reads go through Values(),
 * which loads the file on first use and again when its path changes. Each change made through the
 * setters or deletions rewrites the whole file at once. Numbers are stored as text and parsed when
 * read. The shared store has no lock, so callers must not use it from several threads at the same
 * time.
 */
#include "platform/engine/Preferences.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/engine/Application.h"
#include "platform/engine/BoundedJson.h"
#include "platform/engine/Debug.h"

namespace Engine {

namespace fs = std::filesystem;

namespace {
struct Store {
    std::optional<std::map<std::string, std::string, std::less<>>> values;
    std::string loadedFrom;
};
Store& S() {
    static Store s;
    return s;
}

// The returned reference lasts until Reload or a change of path replaces the map.
std::map<std::string, std::string, std::less<>>& Values() {
    auto& s = S();
    std::string path = Preferences::FilePath();
    if (s.values && s.loadedFrom == path) return *s.values;
    // An empty map is put in place before reading, so a missing or unreadable file counts as
    // loaded and is not tried again on each access.
    s.values.emplace();
    s.loadedFrom = path;
    std::ifstream in(path, std::ios::binary);
    if (!in) return *s.values;
    std::stringstream buf;
    buf << in.rdbuf();
    rapidjson::Document doc;
    const std::string text = buf.str();
    if (!Json::Parse(doc, text) || !doc.IsObject()) {
        Debug::LogError("[Preferences] " + path + " is unreadable; starting with empty preferences");
        return *s.values;
    }
    // Members that are not strings are ignored, so the next Save leaves them out of the file.
    for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it)
        if (it->value.IsString()) (*s.values)[it->name.GetString()] = it->value.GetString();
    return *s.values;
}

// Writes a temporary file beside the target and renames it over, so a failed write leaves the old
// file in place.
bool WriteAtomically(const std::string& path, const std::string& text) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        // One write may take only part: if 4 of 10 bytes go out, the pointer advances by 4 and 6
        // remain.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) { ::close(fd); ::unlink(tmp.c_str()); return false; }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // Flushed before the rename, so the final name does not come to point at data not yet written
    // out.
    bool ok = ::fsync(fd) == 0;
    // close stands first so that it runs even when fsync failed.
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}
}  // namespace

std::string Preferences::FilePath() { return (fs::path(Application::persistentDataPath()) / "prefs.json").string(); }

std::string Preferences::GetString(std::string_view key, std::string_view def) {
    auto& v = Values();
    auto it = v.find(key);
    return it == v.end() ? std::string(def) : it->second;
}

void Preferences::SetString(std::string_view key, std::string_view value) {
    Values()[std::string(key)] = std::string(value);
    Save();
}

int Preferences::GetInt(std::string_view key, int def) {
    auto& v = Values();
    auto it = v.find(key);
    if (it == v.end()) return def;
    // A leading number is enough: "12abc" gives 12. Text without one, or a value too large for
    // int, throws and yields the default.
    try { return std::stoi(it->second); } catch (...) { return def; }
}
void Preferences::SetInt(std::string_view key, int value) { SetString(key, std::to_string(value)); }

double Preferences::GetFloat(std::string_view key, double def) {
    auto& v = Values();
    auto it = v.find(key);
    if (it == v.end()) return def;
    try { return std::stod(it->second); } catch (...) { return def; }
}
void Preferences::SetFloat(std::string_view key, double value) {
    std::ostringstream o;
    // 17 significant digits bring any finite double back exactly; 0.1 is stored as
    // 0.10000000000000001.
    o.precision(17);
    o << value;
    SetString(key, o.str());
}

bool Preferences::HasKey(std::string_view key) { return Values().count(key) != 0; }
void Preferences::DeleteKey(std::string_view key) {
    auto& v = Values();
    auto it = v.find(key);
    if (it == v.end()) return;
    v.erase(it);
    Save();
}
void Preferences::DeleteAll() {
    Values().clear();
    Save();
}

bool Preferences::Save() {
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    w.StartObject();
    for (auto& [k, v] : Values()) {
        w.Key(k.c_str(), static_cast<rapidjson::SizeType>(k.size()));
        w.String(v.c_str(), static_cast<rapidjson::SizeType>(v.size()));
    }
    w.EndObject();
    std::string path = FilePath();
    if (!WriteAtomically(path, buf.GetString())) {
        Debug::LogError("[Preferences] Can't write " + path);
        return false;
    }
    return true;
}

// Drops the cached values; the next access reads the file again.
void Preferences::Reload() { S().values.reset(); }

}  // namespace Engine
