#pragma once
// Lua tables <-> protobuf wire format, driven by the descriptors of a PbState. Lua values are read
// with raw access and hooks run under lua_pcall, so no Lua error cuts through C++ frames; failures
// throw std::invalid_argument naming the field and what was found.
#include <lua.hpp>

#include <google/protobuf/descriptor.h>

#include <stdexcept>
#include <string>

#include "platform/lua/modules/detail/PbState.h"

namespace Engine::Lua::detail {

// Bytes that are not a valid encoding of the message asked for.
struct PbMalformed : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// What one encode or decode works with. `meta` is the absolute index of the state's Lua table
// holding "hooks", "enchooks", "defaults" (cache) and "userdefaults" (set by pb.defaults).
struct PbContext {
    lua_State* L;
    PbState& st;
    int meta;
    bool inDefaultMessage = false;  // filling an absent message for decode_default_message
};

// Appends the encoding of the table at `idx` as message `d`.
void EncodeMessage(PbContext& c, int idx, const google::protobuf::Descriptor* d, std::string& out, int depth = 0);
// Decodes `n` bytes as message `d` into the table at `target` (0: a new one) and pushes the result
// (the table, or what the type's decode hook returned).
void DecodeMessage(PbContext& c, const unsigned char* p, size_t n, const google::protobuf::Descriptor* d, int target,
                   int depth = 0);
// Pushes the default value of a singular field; false (nothing pushed) when it has none.
bool PushFieldDefault(lua_State* L, const google::protobuf::FieldDescriptor* f, const PbOptions& o);
// Pushes the defaults table of `d` (the one pb.defaults set, or a cached one whose __index is itself).
void PushDefaultsTable(PbContext& c, const google::protobuf::Descriptor* d);
// Pushes a 64-bit value as the int64 option asks; `raw` holds the two's complement bits.
void PushInt64(lua_State* L, uint64_t raw, bool isUnsigned, const PbOptions& o);
// Reads a 64-bit integer from a Lua integer, an integral float, or a decimal / "#" / "#0x" string.
bool ToInt64(lua_State* L, int idx, int64_t& out);
// The Lua-side type of a field: "int32", ".pkg.Type" for messages and enums.
std::string FieldTypeName(const google::protobuf::FieldDescriptor* f);

}  // namespace Engine::Lua::detail
