// A version file as downloaded: its version line and every entry line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/engine/Debug.h"
#include "update/model/VersionFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        Engine::Debug::SetConsoleEnabled(false);  // every malformed line is logged
        return true;
    }();
    (void)quiet;
    auto file = Kelo::VersionFile::FromText("fuzz/version.txt", std::string_view(reinterpret_cast<const char*>(data), size));
    (void)file.Version();
    for (const auto& entry : file.Entries()) (void)entry;
    return 0;
}
