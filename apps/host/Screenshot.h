#pragma once
// The canvas frame as a PNG file: every canvas drawn by the software renderer over black.
#include <string>

namespace KeloHost {

// False with `error` naming the file and the reason.
bool WriteScreenshot(const std::string& path, std::string& error);

}  // namespace KeloHost
