#include "platform/assets/detail/AssetDecoder.h"

#include "platform/assets/AssetBundleManifest.h"
#include "platform/assets/DocumentAsset.h"
#include "platform/assets/Material.h"
#include "platform/assets/Shader.h"
#include "platform/assets/Sprite.h"
#include "platform/assets/TextAsset.h"
#include "platform/assets/Texture2D.h"
#include "platform/engine/BoundedJson.h"

// Internal linkage, so another library that embeds stb_image cannot clash with this copy.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 16384  // larger than any texture a phone draws; refuses absurd headers
#include "stb_image.h"

namespace Engine::detail {

namespace {

using rapidjson::Value;

Failure Bad(const DecodedAsset& d, std::string what) {
    return Fail(std::string(KindName(d.kind)) + " '" + d.path + "' in bundle '" + d.bundle + "': " + what);
}

std::string Text(const Value& v) { return std::string(v.GetString(), v.GetStringLength()); }

const Value* Member(const Value& object, const char* name) {
    if (!object.IsObject()) return nullptr;
    auto it = object.FindMember(name);
    return it == object.MemberEnd() || it->value.IsNull() ? nullptr : &it->value;
}

// An array of exactly `n` numbers (`allowShort`: at least n-1, the last then keeps its value).
bool ReadNumbers(const Value& v, float* out, size_t n, bool allowShort = false) {
    if (!v.IsArray()) return false;
    size_t size = v.Size();
    if (size > n || size < (allowShort ? n - 1 : n)) return false;
    for (size_t i = 0; i < size; ++i) {
        if (!v[rapidjson::SizeType(i)].IsNumber()) return false;
        out[i] = v[rapidjson::SizeType(i)].GetFloat();
    }
    return true;
}

template <class T>
Result<Ref<T>> ResolveAs(const DecodedAsset& d, const Value& reference, const ReferenceResolver& resolve,
                         std::string_view field) {
    auto path = AssetReferencePath(reference);
    if (!path) return Bad(d, std::string(field) + " is not an asset reference {\"$asset\": path}");
    auto found = resolve(*path, T::Kind);
    if (!found) return Bad(d, std::string(field) + " names '" + *path + "': " + found.Error());
    Ref<T> typed = RefCast<T>(*found);
    if (!typed) return Bad(d, std::string(field) + " names '" + *path + "', which is not a " + std::string(KindName(T::Kind)));
    return typed;
}

Result<std::unique_ptr<Object>> BuildSprite(DecodedAsset& d, const ReferenceResolver& resolve) {
    const Value& doc = *d.json;
    const Value* textureRef = Member(doc, "texture");
    if (!textureRef) return Bad(d, "\"texture\" is missing");
    auto texture = ResolveAs<Texture2D>(d, *textureRef, resolve, "\"texture\"");
    if (!texture) return Failure{texture.Error()};
    Texture2D& tex = **texture;
    float rect[4] = {0, 0, float(tex.Width()), float(tex.Height())};
    float pivot[2] = {0.5f, 0.5f};
    float border[4] = {0, 0, 0, 0};
    float ppu = Sprite::kDefaultPixelsPerUnit;
    if (const Value* v = Member(doc, "rect"); v && !ReadNumbers(*v, rect, 4)) return Bad(d, "\"rect\" is not [x, y, w, h]");
    if (const Value* v = Member(doc, "pivot"); v && !ReadNumbers(*v, pivot, 2)) return Bad(d, "\"pivot\" is not [x, y]");
    if (const Value* v = Member(doc, "border"); v && !ReadNumbers(*v, border, 4))
        return Bad(d, "\"border\" is not [left, bottom, right, top]");
    if (const Value* v = Member(doc, "pixelsPerUnit")) {
        if (!v->IsNumber() || v->GetFloat() <= 0) return Bad(d, "\"pixelsPerUnit\" is not a positive number");
        ppu = v->GetFloat();
    }
    if (rect[0] < 0 || rect[1] < 0 || rect[2] < 0 || rect[3] < 0 || rect[0] + rect[2] > float(tex.Width()) ||
        rect[1] + rect[3] > float(tex.Height()))
        return Bad(d, "\"rect\" lies outside its texture (" + std::to_string(tex.Width()) + "x" +
                          std::to_string(tex.Height()) + ")");
    return std::unique_ptr<Object>(std::make_unique<Sprite>(AssetStem(d.path), *texture, glm::vec4(rect[0], rect[1], rect[2], rect[3]),
                                                            glm::vec2(pivot[0], pivot[1]),
                                                            glm::vec4(border[0], border[1], border[2], border[3]), ppu));
}

Result<std::unique_ptr<Object>> BuildMaterial(DecodedAsset& d, const ReferenceResolver& resolve) {
    const Value& doc = *d.json;
    std::string shaderName;
    Ref<Shader> shader;
    if (const Value* v = Member(doc, "shader")) {
        if (v->IsString()) {
            shaderName = Text(*v);
        } else {
            auto found = ResolveAs<Shader>(d, *v, resolve, "\"shader\"");
            if (!found) return Failure{found.Error()};
            shader = *found;
        }
    }
    auto material = std::make_unique<Material>(AssetStem(d.path), shaderName);
    if (shader) material->SetShader(shader);
    if (const Value* floats = Member(doc, "floats")) {
        if (!floats->IsObject()) return Bad(d, "\"floats\" is not an object");
        for (const auto& m : floats->GetObject()) {
            if (!m.value.IsNumber()) return Bad(d, "float \"" + Text(m.name) + "\" is not a number");
            material->SetFloat(Text(m.name), m.value.GetFloat());
        }
    }
    if (const Value* colors = Member(doc, "colors")) {
        if (!colors->IsObject()) return Bad(d, "\"colors\" is not an object");
        for (const auto& m : colors->GetObject()) {
            float c[4] = {0, 0, 0, 1};
            if (!ReadNumbers(m.value, c, 4, true)) return Bad(d, "color \"" + Text(m.name) + "\" is not [r, g, b, a]");
            material->SetColor(Text(m.name), glm::vec4(c[0], c[1], c[2], c[3]));
        }
    }
    if (const Value* textures = Member(doc, "textures")) {
        if (!textures->IsObject()) return Bad(d, "\"textures\" is not an object");
        for (const auto& m : textures->GetObject()) {
            if (m.value.IsNull()) {
                material->SetTexture(Text(m.name), nullptr);
                continue;
            }
            auto found = ResolveAs<Texture2D>(d, m.value, resolve, "texture \"" + Text(m.name) + "\"");
            if (!found) return Failure{found.Error()};
            material->SetTexture(Text(m.name), *found);
        }
    }
    return std::unique_ptr<Object>(std::move(material));
}

std::string DocumentName(const DecodedAsset& d) {
    const Value* name = Member(*d.json, "name");
    return name && name->IsString() ? Text(*name) : AssetStem(d.path);
}

}  // namespace

std::string AssetStem(std::string_view path) {
    if (auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
    if (auto dot = path.rfind('.'); dot != std::string_view::npos && dot > 0) path = path.substr(0, dot);
    return std::string(path);
}

Result<DecodedAsset> Decode(std::string path, std::string bundle, AssetKind kind, std::vector<std::byte> bytes) {
    DecodedAsset d;
    d.path = std::move(path);
    d.bundle = std::move(bundle);
    d.kind = kind;
    if (kind == AssetKind::TextAsset) {
        d.bytes = std::move(bytes);
        return d;
    }
    if (kind == AssetKind::Texture2D) {
        if (bytes.size() > size_t(INT32_MAX)) return Bad(d, "picture too large");
        int w = 0, h = 0, channels = 0;
        stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &w,
                                                &h, &channels, 4);
        if (!pixels) return Bad(d, std::string("cannot decode picture: ") + stbi_failure_reason());
        d.width = w;
        d.height = h;
        d.pixels.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
        stbi_image_free(pixels);
        return d;
    }
    d.json = std::make_unique<rapidjson::Document>();
    if (auto parsed = Json::Parse(*d.json, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}); !parsed)
        return Bad(d, parsed.Error());
    if (!d.json->IsObject()) return Bad(d, "the document is not a JSON object");
    return d;
}

Result<std::unique_ptr<Object>> Build(DecodedAsset& d, const ReferenceResolver& resolve) {
    switch (d.kind) {
        case AssetKind::TextAsset:
            return std::unique_ptr<Object>(std::make_unique<TextAsset>(AssetStem(d.path), std::move(d.bytes)));
        case AssetKind::Texture2D:
            return std::unique_ptr<Object>(
                std::make_unique<Texture2D>(AssetStem(d.path), d.width, d.height, std::move(d.pixels)));
        case AssetKind::Sprite: return BuildSprite(d, resolve);
        case AssetKind::Material: return BuildMaterial(d, resolve);
        case AssetKind::Shader: return std::unique_ptr<Object>(std::make_unique<Shader>(DocumentName(d)));
        case AssetKind::GameObjectTemplate:
            return std::unique_ptr<Object>(
                std::make_unique<GameObjectTemplate>(DocumentName(d), d.path, std::move(*d.json)));
        case AssetKind::SceneAsset: {
            if (const Value* roots = Member(*d.json, "roots"); roots && !roots->IsArray())
                return Bad(d, "\"roots\" is not a list");
            return std::unique_ptr<Object>(std::make_unique<SceneAsset>(DocumentName(d), d.path, std::move(*d.json)));
        }
        case AssetKind::AssetBundleManifest: {
            auto entries = AssetBundleManifest::Parse(*d.json, d.path + "' in bundle '" + d.bundle);
            if (!entries) return Failure{entries.Error()};
            return std::unique_ptr<Object>(std::make_unique<AssetBundleManifest>("AssetBundleManifest", std::move(*entries)));
        }
        case AssetKind::Any: break;
    }
    return Bad(d, "no asset kind to build");
}

}  // namespace Engine::detail
