#pragma once
// Registration of the front ends with the component registry, and how their authored fields
// name other objects of the launcher scene: by path, "Canvas/Welcome", from a root of a loaded
// scene (inactive objects included), or below the component's own object.
#include <string_view>
#include <vector>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"

namespace Kelo {

void RegisterFrontEnds();
Engine::GameObject* FindScenePath(const Engine::GameObject& from, std::string_view path);
// Field readers: a text path, or a list of paths (null entries allowed, kept as empty texts).
bool ReadObjectPath(const Engine::JsonValue& fields, const char* name, std::string& out, std::string& error);
bool ReadObjectPaths(const Engine::JsonValue& fields, const char* name, std::vector<std::string>& out, std::string& error);

}  // namespace Kelo
