/*
 * Stores shader properties in three separate maps, one per value type, so one name can hold a
 * float, a colour and a texture at once. Setters add or overwrite; getters fall back to a neutral
 * value without adding an entry, so HasProperty is what tells a missing property from a stored
 * zero.
 */
#include "platform/assets/Material.h"

namespace Engine {

Material::Material(std::string name, std::string shaderName) : Object(std::move(name)), _shaderName(std::move(shaderName)) {}

void Material::SetShader(Ref<Shader> shader) {
    // Clearing the shader with an empty Ref keeps the last name, so ShaderName still answers.
    if (shader) _shaderName = shader->Name();
    _shader = std::move(shader);
}

bool Material::HasProperty(std::string_view name) const {
    return _floats.contains(name) || _colors.contains(name) || _textures.contains(name);
}

float Material::GetFloat(std::string_view name) const {
    auto it = _floats.find(name);
    return it == _floats.end() ? 0.0f : it->second;
}

glm::vec4 Material::GetColor(std::string_view name) const {
    auto it = _colors.find(name);
    return it == _colors.end() ? glm::vec4(0.0f) : it->second;
}

Ref<Texture2D> Material::GetTexture(std::string_view name) const {
    auto it = _textures.find(name);
    return it == _textures.end() ? Ref<Texture2D>() : it->second;
}

void Material::SetFloat(std::string_view name, float value) { _floats.insert_or_assign(std::string(name), value); }
void Material::SetColor(std::string_view name, glm::vec4 value) { _colors.insert_or_assign(std::string(name), value); }
void Material::SetTexture(std::string_view name, Ref<Texture2D> value) {
    _textures.insert_or_assign(std::string(name), std::move(value));
}

}  // namespace Engine
