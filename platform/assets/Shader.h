#pragma once
// A shader known by name; materials name the shader they draw with.
#include <string>

#include "platform/assets/AssetKind.h"
#include "platform/engine/Object.h"

namespace Engine {

class Shader final : public Object {
public:
    static constexpr AssetKind Kind = AssetKind::Shader;

    explicit Shader(std::string name) : Object(std::move(name)) {}
    std::string_view TypeName() const override { return "Engine.Shader"; }
};

}  // namespace Engine
