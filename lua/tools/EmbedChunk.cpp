// Build-time tool: compiles a Lua source file with the interpreter the host links and writes its
// bytecode (with line information, so messages and tracebacks read as for the text) as a C++
// array, so a start loads it instead of parsing the text.
// Usage: kelo_embed_chunk <source.lua> <chunk name> <symbol> <output.h>
#include <lua.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {
int Write(lua_State*, const void* p, size_t size, void* ud) {
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), size);
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: kelo_embed_chunk <source.lua> <chunk name> <symbol> <output.h>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        std::fprintf(stderr, "kelo_embed_chunk: cannot read %s\n", argv[1]);
        return 1;
    }
    std::unique_ptr<lua_State, void (*)(lua_State*)> L(luaL_newstate(), lua_close);
    if (!L) {
        std::fprintf(stderr, "kelo_embed_chunk: no memory for an interpreter\n");
        return 1;
    }
    if (luaL_loadbufferx(L.get(), text.data(), text.size(), argv[2], "t") != LUA_OK) {
        std::fprintf(stderr, "kelo_embed_chunk: %s does not compile: %s\n", argv[1], lua_tostring(L.get(), -1));
        return 1;
    }
    std::string code;
    if (lua_dump(L.get(), Write, &code, 0) != 0 || code.empty()) {
        std::fprintf(stderr, "kelo_embed_chunk: dumping %s failed\n", argv[1]);
        return 1;
    }
    std::string out = "// Made by kelo_embed_chunk from " + std::string(argv[1]) + "; do not edit.\n#pragma once\n\n"
                      "inline constexpr unsigned char " + argv[3] + "[] = {";
    for (size_t i = 0; i < code.size(); ++i) {
        if (i % 20 == 0) out += "\n   ";
        out += ' ' + std::to_string(static_cast<unsigned char>(code[i])) + ',';
    }
    out += "\n};\n";
    std::ofstream file(argv[4], std::ios::binary | std::ios::trunc);
    file << out;
    if (!file.flush()) {
        std::fprintf(stderr, "kelo_embed_chunk: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
