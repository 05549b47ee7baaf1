#pragma once
// Lua tables <-> protobuf messages through reflection. Lua values are read with raw access only,
// so no Lua error can cut through C++ frames; failures throw std::invalid_argument naming the
// field and what was found.
#include <lua.hpp>

#include <google/protobuf/message.h>

#include "platform/lua/modules/detail/PbState.h"

namespace Engine::Lua::detail {

// Fills `msg` from the table at `idx`; keys that are not fields of the message are ignored.
void EncodeTable(lua_State* L, int idx, google::protobuf::Message& msg, int depth = 0);
// Pushes the message as a table, with default values as the options ask.
void PushMessage(lua_State* L, const google::protobuf::Message& msg, const PbOptions& o, int depth = 0);
// Pushes the default value of a singular field; false (nothing pushed) when it has none.
bool PushFieldDefault(lua_State* L, const google::protobuf::FieldDescriptor* f, const PbOptions& o);
// Pushes a new table of the message type's default values.
void PushDefaults(lua_State* L, const google::protobuf::Descriptor* d, const PbOptions& o);
// The Lua-side type of a field: "int32", ".pkg.Type" for messages and enums.
std::string FieldTypeName(const google::protobuf::FieldDescriptor* f);

}  // namespace Engine::Lua::detail
