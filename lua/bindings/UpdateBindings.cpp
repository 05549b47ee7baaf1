// The hot-update helpers scripts use: the size text and the asynchronous file writer of
// "Kelo.Utilities". The writer's callbacks reach scripts on the main thread only.
#include <optional>
#include <string>
#include <vector>

#include "lua/bindings/HostBindings.h"
#include "platform/lua/binding/LuaClass.h"
#include "resources/Utilities.h"

namespace Kelo::detail {

using Engine::Lua::LuaClass;

void BindUpdate(lua_State* L) {
    LuaClass<Utilities>(L, "Kelo.Utilities")
        .Static("GetFileSize", [](int64_t bytes) { return Utilities::GetFileSize(bytes); })
        .Static("WriteAsync",
                [](std::string fileName, std::string text, std::string encoding, Utilities::FinishCallback onFinish,
                   Utilities::TextErrorCallback onError) {
                    Utilities::WriteAsync(fileName, text, encoding, std::move(onFinish), std::move(onError));
                })
        .Static("WriteAsync", [](std::string fileName, std::vector<std::byte> bytes, Utilities::FinishCallback onFinish,
                                 Utilities::BytesErrorCallback onError) {
            std::vector<uint8_t> raw(bytes.size());
            for (size_t i = 0; i < bytes.size(); ++i) raw[i] = static_cast<uint8_t>(bytes[i]);
            Utilities::WriteAsync(fileName, std::move(raw), std::move(onFinish), std::move(onError));
        });
}

}  // namespace Kelo::detail
