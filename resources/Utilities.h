#pragma once
// Script-side helpers exposed to Lua as "Utilities".
#include <string>
#include <string_view>

namespace Kelo {

class Utilities final {
public:
    Utilities() = delete;

    // The scripts' normal form of a resource path: lower-case, "assets/" dropped, "game/" added;
    // rooted paths and "vesk/" paths stay as they are (lower-cased).
    static std::string NormalizeResPath(std::string_view resPath);
};

}  // namespace Kelo
