// The "pb" module: the first byte picks what the rest is, a message of the demo's descriptor set
// (decoded, then encoded back) or a descriptor set of its own.
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/LuaFuzz.h"

#ifndef KELO_FUZZ_DEMO_DESCRIPTOR
#error "KELO_FUZZ_DEMO_DESCRIPTOR names the demo's descriptor set"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lua_State* L = [] {
        lua_State* state = KeloFuzz::Interpreter(R"(
            local pb = require("pb")
            local f = assert(io.open(DEMO_DESCRIPTOR, "rb"))
            assert(pb.load(f:read("a")))
            f:close()
            local types = {"kelo.demo.Player", "kelo.demo.Item"}
            return function(input)
                local pick = input:byte(1) or 0
                local body = input:sub(2)
                if pick % 3 == 2 then
                    pb.load(body)
                    return
                end
                local name = types[pick % 3 + 1]
                local ok, message = pcall(pb.decode, name, body)
                if ok and message then pb.encode(name, message) end
            end)");
        return state;
    }();
    KeloFuzz::RunOne(L, data, size);
    return 0;
}
