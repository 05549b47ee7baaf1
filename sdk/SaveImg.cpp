/*
 * SaveImage turns a texture into a PNG file: it settles the folder and a time-based name, checks
 * the storage permission, encodes, then tries names until one can be created. WriteNew does the
 * file work and tells a taken name from a real failure, which decides whether another name is
 * tried. The folder setting and the last saved path are static strings shared by all calls.
 */
#include "sdk/SaveImg.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/engine/Application.h"
#include "platform/engine/Debug.h"

namespace Kelo {

using Engine::Debug;
namespace fs = std::filesystem;

namespace {
// A function-local static is built on first use, so it is ready even for a call made during static
// initialisation.
std::string& FolderSetting() {
    static std::string folder;
    return folder;
}
std::string& LastPath() {
    static std::string path;
    return path;
}

// Distinct names for saves within one millisecond; a folder this full of them is broken.
constexpr int kMaxSameNameTries = 1000;

// Creates the file only when no file of that name exists; false with `exists` when one does.
bool WriteNew(const fs::path& path, const std::vector<uint8_t>& png, bool& exists, std::string& error) {
    exists = false;
    // The "x" makes the check for an existing file and its creation one step, so a file that
    // appears in between is not overwritten.
    std::FILE* f = std::fopen(path.c_str(), "wbx");
    if (!f) {
        int err = errno;
        exists = err == EEXIST;
        error = "cannot create '" + path.string() + "': " + std::strerror(err);
        return false;
    }
    // errno is copied right after the write, before fclose can replace it.
    bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    int err = errno;
    // fclose flushes what is still buffered, so a full disk may show up here first. An earlier
    // write error keeps its own errno.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        error = "cannot write '" + path.string() + "': " + std::strerror(err);
        // A half-written file is removed. A failure to remove it is ignored so that the write
        // error is what gets reported.
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    return ok;
}

std::string MillisecondsNow() {
    if (SaveImg::NowMilliseconds) return std::to_string(SaveImg::NowMilliseconds());
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    return std::to_string(ms.count());
}
}  // namespace

std::string SaveImg::PhotoFolder() {
    if (!FolderSetting().empty()) return FolderSetting();
    if (Engine::Application::platform() == Engine::RuntimePlatform::Android) return "/sdcard/DCIM";
    return (fs::path(Engine::Application::persistentDataPath()) / "DCIM").string();
}

void SaveImg::SetPhotoFolder(std::string folder) { FolderSetting() = std::move(folder); }

const std::string& SaveImg::LastSavedPath() { return LastPath(); }

Engine::Java::JavaObject SaveImg::androidContext() {
    const std::string name = std::string(KELO_SAVE_IMAGE_JAVA_PACKAGE) + ".SaveImageActivity";
    auto cls = Engine::Java::JavaClass::Find(name);
    if (!cls) {
        Debug::LogError("[SaveImg] No save-image helper: " + cls.Error());
        return {};
    }
    auto object = cls->New();
    if (!object) {
        Debug::LogError("[SaveImg] Cannot create the save-image helper: " + object.Error());
        return {};
    }
    return *object;
}

bool SaveImg::SaveImage(const Engine::Texture2D* texture) {
    if (!texture || texture->IsDestroyed()) {
        Debug::LogError("[SaveImg] SaveImage: no picture (none or destroyed)");
        return false;
    }
    const fs::path folder = PhotoFolder();
    // Read once, so the numbered names of this save share one stem.
    const std::string stem = MillisecondsNow();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        Debug::LogError("[SaveImg] Cannot create the photo folder '" + folder.string() + "': " + ec.message());
        return false;
    }
    if (!Engine::Java::HasPermission(kWritePermission)) {
        // The helper gets the plain first name, and this call ends without encoding or writing
        // anything.
        const std::string target = (folder / (stem + ".png")).string();
        Engine::Java::RequestPermission(kWritePermission);
        if (auto helper = androidContext()) {
            auto asked = helper.Call("getPermissions", target);
            if (!asked) Debug::LogError("[SaveImg] getPermissions failed: " + asked.Error());
        }
        return false;
    }
    auto png = texture->EncodeToPNG();
    if (!png) {
        Debug::LogError("[SaveImg] " + png.Error());
        return false;
    }
    std::string error;
    // For the stem 1700000000000 the tries are "1700000000000.png", "1700000000000_1.png" and so
    // on up to "_999".
    for (int n = 0; n < kMaxSameNameTries; ++n) {
        fs::path target = folder / (n == 0 ? stem + ".png" : stem + "_" + std::to_string(n) + ".png");
        bool exists = false;
        if (WriteNew(target, *png, exists, error)) {
            LastPath() = target.string();
            return true;
        }
        // A failure other than a taken name would most likely repeat under the next name, so the
        // loop ends and the error of this try is logged.
        if (!exists) break;
    }
    Debug::LogError("[SaveImg] " + error);
    return false;
}

}  // namespace Kelo
