#pragma once
// Script-side helpers exposed to Lua as "Utilities".
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Delegate.h"

namespace Kelo {

class Utilities final {
public:
    Utilities() = delete;

    // The scripts' normal form of a resource path: lower-case, "assets/" dropped, "game/" added;
    // rooted paths and "vesk/" paths stay as they are (lower-cased).
    static std::string NormalizeResPath(std::string_view resPath);

    // Size text: "0" below zero, else "{0:0.00}" with bytes, KB, MB or GB (powers of 1024).
    static std::string GetFileSize(int64_t bytes);

    // Replace `fileName` with `text` (written as UTF-8, the only encoding accepted) or with
    // `bytes`, creating its folder. The write runs on a worker thread into a temporary file
    // beside the target, renamed over it when complete; the callbacks run on the main thread on
    // a later frame, never on the worker, since they may call into Lua.
    using FinishCallback = Engine::Delegate<void()>;
    using TextErrorCallback = Engine::Delegate<void(const std::string& error)>;
    using BytesErrorCallback = Engine::Delegate<void(const std::string& fileName, const std::string& error)>;
    static void WriteAsync(const std::string& fileName, const std::string& text, const std::string& encoding,
                           FinishCallback onFinish, TextErrorCallback onError);
    static void WriteAsync(const std::string& fileName, std::vector<uint8_t> bytes, FinishCallback onFinish,
                           BytesErrorCallback onError);
};

}  // namespace Kelo
