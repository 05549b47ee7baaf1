#pragma once
// Saving a picture as a PNG file in the device's photo folder: "/sdcard/DCIM" on Android, a
// setting on the desktop (default <persistent>/DCIM). Main thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/assets/Texture2D.h"
#include "platform/engine/Object.h"
#include "platform/java/Java.h"

namespace Kelo {

class SaveImg {
public:
    static constexpr std::string_view kWritePermission = "android.permission.WRITE_EXTERNAL_STORAGE";

    // Writes `texture` as "<milliseconds since 1970 UTC>.png" and answers true. A name already
    // taken (two saves in one millisecond) gets "_1", "_2", ... so no save replaces another.
    // Without the storage permission it asks for it, hands the path to the save-image helper's
    // "getPermissions" and answers false. A missing picture or any file-system failure is
    // logged as an error and answers false.
    static bool SaveImage(const Engine::Texture2D* texture);
    // A new save-image helper object (the Java class SaveImageActivity); null, with an error
    // line, where there is none.
    static Engine::Java::JavaObject androidContext();

    // The folder pictures go to; an empty setting restores the platform's default.
    static std::string PhotoFolder();
    static void SetPhotoFolder(std::string folder);
    // Where the last successful save went (empty before); for logs and tests.
    static const std::string& LastSavedPath();
    // The time a name is made of, in milliseconds since 1970 UTC; the system clock when unset.
    static inline std::function<int64_t()> NowMilliseconds;
};

}  // namespace Kelo
