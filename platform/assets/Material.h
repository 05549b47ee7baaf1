#pragma once
// Named shader properties (floats, colours, textures) and the shader they feed. Scripts and
// components change properties at run time; the render layer reads them.
#include <map>
#include <string>
#include <string_view>

#include <glm/vec4.hpp>

#include "platform/assets/AssetKind.h"
#include "platform/assets/Shader.h"
#include "platform/assets/Texture2D.h"
#include "platform/engine/Object.h"

namespace Engine {

class Material final : public Object {
public:
    static constexpr AssetKind Kind = AssetKind::Material;

    Material(std::string name, std::string shaderName);

    const std::string& ShaderName() const { return _shaderName; }
    // Present when the material names a shader asset (or one was set); the name alone otherwise.
    Ref<Shader> GetShader() const { return _shader; }
    void SetShader(Ref<Shader> shader);

    bool HasProperty(std::string_view name) const;
    // Missing properties read as 0, transparent black and no texture.
    float GetFloat(std::string_view name) const;
    glm::vec4 GetColor(std::string_view name) const;
    Ref<Texture2D> GetTexture(std::string_view name) const;
    void SetFloat(std::string_view name, float value);
    void SetColor(std::string_view name, glm::vec4 value);
    void SetTexture(std::string_view name, Ref<Texture2D> value);

    const std::map<std::string, float, std::less<>>& Floats() const { return _floats; }
    const std::map<std::string, glm::vec4, std::less<>>& Colors() const { return _colors; }
    const std::map<std::string, Ref<Texture2D>, std::less<>>& Textures() const { return _textures; }
    std::string_view TypeName() const override { return "Engine.Material"; }

private:
    std::string _shaderName;
    Ref<Shader> _shader;
    std::map<std::string, float, std::less<>> _floats;
    std::map<std::string, glm::vec4, std::less<>> _colors;
    std::map<std::string, Ref<Texture2D>, std::less<>> _textures;  // pins the textures it uses
};

}  // namespace Engine
