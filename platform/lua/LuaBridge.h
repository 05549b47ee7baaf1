#pragma once
// Everything a host needs from the Lua bridge.
#include "platform/lua/LuaEnv.h"
#include "platform/lua/LuaError.h"
#include "platform/lua/LuaTable.h"
#include "platform/lua/LuaTypes.h"
#include "platform/lua/LuaValue.h"
#include "platform/lua/Stack.h"
#include "platform/lua/StackCheck.h"
#include "platform/lua/binding/LuaBindings.h"
#include "platform/lua/binding/LuaClass.h"
#include "platform/lua/binding/Listing.h"
#include "platform/lua/modules/JsonModule.h"
#include "platform/lua/modules/PbModule.h"
