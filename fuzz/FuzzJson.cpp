// The "rapidjson" module: decode any text, and encode back what decoded (sorted and pretty too).
#include "fuzz/LuaFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lua_State* L = KeloFuzz::Interpreter(R"(
        local json = require("rapidjson")
        return function(text)
            local ok, value = pcall(json.decode, text)
            if not ok then return end
            json.encode(value)
            json.encode(value, {pretty = true, sort_keys = true})
        end)");
    KeloFuzz::RunOne(L, data, size);
    return 0;
}
