#pragma once
// Persistent text preferences, kept as a JSON object in "prefs.json" in the persistent data
// folder. Every Save writes a temporary file, flushes it and renames it over the old one, so a
// crash leaves either the old or the new file, never a torn one.
#include <string>
#include <string_view>

namespace Engine {

class Preferences {
public:
    static std::string GetString(std::string_view key, std::string_view defaultValue = {});
    static void SetString(std::string_view key, std::string_view value);
    static int GetInt(std::string_view key, int defaultValue = 0);
    static void SetInt(std::string_view key, int value);
    static double GetFloat(std::string_view key, double defaultValue = 0);
    static void SetFloat(std::string_view key, double value);
    static bool HasKey(std::string_view key);
    static void DeleteKey(std::string_view key);
    static void DeleteAll();
    // Writes pending changes now; also done after every change.
    static bool Save();
    // Forgets the in-memory copy so the next read reloads from disk (folder change, tests).
    static void Reload();
    static std::string FilePath();
};

}  // namespace Engine
