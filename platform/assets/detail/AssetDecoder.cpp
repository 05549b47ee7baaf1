/*
 * Turns the raw bytes of a bundle entry into an asset object, with a DecodedAsset carrying the
 * result from Decode to Build. Decode passes text and font bytes through, unpacks pictures to RGBA
 * pixels and parses the remaining kinds as JSON with an object at the root. Build switches on the
 * stored kind and moves the payload out, so a DecodedAsset is good for one Build. It also reads
 * the JSON without a null check, so it must be given what a successful Decode returned. Failures
 * travel back as Result texts that name the asset and its bundle.
 */
#include "platform/assets/detail/AssetDecoder.h"

#include "platform/assets/AssetBundleManifest.h"
#include "platform/assets/DocumentAsset.h"
#include "platform/assets/Material.h"
#include "platform/assets/Shader.h"
#include "platform/assets/Sprite.h"
#include "platform/assets/TextAsset.h"
#include "platform/assets/Texture2D.h"
#include "platform/engine/BoundedJson.h"

// Pictures from content are PNG only, read by libspng: it is built and fuzzed for hostile input,
// reads the header on its own (so the size is checked before any pixel buffer exists) and decodes
// straight into the buffer the texture keeps. The builder packs nothing else.
#include <spng.h>

#include <cstring>
#include <span>

#include "platform/assets/ContentLimits.h"
#include "platform/assets/FontAsset.h"

namespace Engine::detail {

namespace {

using rapidjson::Value;

// Reads kind, path and bundle from `d`, which is why Decode fills those three before it does
// anything that can fail.
Failure Bad(const DecodedAsset& d, std::string what) {
    return Fail(std::string(KindName(d.kind)) + " '" + d.path + "' in bundle '" + d.bundle + "': " + what);
}

// `v` must be a string. The explicit length keeps text with an embedded NUL whole.
std::string Text(const Value& v) { return std::string(v.GetString(), v.GetStringLength()); }

// An explicit JSON null counts as absent, so "rect": null keeps the default just as a missing
// "rect" does. The pointer leads into the document and must not be used after the document is
// moved or changed.
const Value* Member(const Value& object, const char* name) {
    if (!object.IsObject()) return nullptr;
    auto it = object.FindMember(name);
    return it == object.MemberEnd() || it->value.IsNull() ? nullptr : &it->value;
}

// An array of exactly `n` numbers (`allowShort`: at least n-1, the last then keeps its value).
bool ReadNumbers(const Value& v, float* out, size_t n, bool allowShort = false) {
    if (!v.IsArray()) return false;
    size_t size = v.Size();
    // With n = 4, only 4 numbers pass; with allowShort, 3 or 4 pass, while 2 and 5 are refused.
    if (size > n || size < (allowShort ? n - 1 : n)) return false;
    for (size_t i = 0; i < size; ++i) {
        // Entries before a bad one have already been written to `out`, so a caller must not use
        // `out` after a false return.
        if (!v[rapidjson::SizeType(i)].IsNumber()) return false;
        out[i] = v[rapidjson::SizeType(i)].GetFloat();
    }
    return true;
}

// Goes from JSON to a typed reference in three steps: take the path out of the reference, let the
// resolver find it, then check the type. Each failure is reworded with `field`, so the text names
// both the referring asset and the member at fault.
template <class T>
Result<Ref<T>> ResolveAs(const DecodedAsset& d, const Value& reference, const ReferenceResolver& resolve,
                         std::string_view field) {
    auto path = AssetReferencePath(reference);
    if (!path) return Bad(d, std::string(field) + " is not an asset reference {\"$asset\": path}");
    auto found = resolve(*path, T::Kind);
    if (!found) return Bad(d, std::string(field) + " names '" + *path + "': " + found.Error());
    // The resolver hands back a plain Object reference, so the type is confirmed here before
    // anyone uses it as a T.
    Ref<T> typed = RefCast<T>(*found);
    if (!typed) return Bad(d, std::string(field) + " names '" + *path + "', which is not a " + std::string(KindName(T::Kind)));
    return typed;
}

// The texture is resolved first because both the default rect and the bounds check need its size.
Result<std::unique_ptr<Object>> BuildSprite(DecodedAsset& d, const ReferenceResolver& resolve) {
    const Value& doc = *d.json;
    const Value* textureRef = Member(doc, "texture");
    if (!textureRef) return Bad(d, "\"texture\" is missing");
    auto texture = ResolveAs<Texture2D>(d, *textureRef, resolve, "\"texture\"");
    // Passed on as it is: ResolveAs has already put this asset's name in the text, and Bad would
    // add it twice.
    if (!texture) return Failure{texture.Error()};
    Texture2D& tex = **texture;
    // Defaults cover the whole texture with a centred pivot and no border; a member that is
    // present replaces them.
    float rect[4] = {0, 0, float(tex.Width()), float(tex.Height())};
    float pivot[2] = {0.5f, 0.5f};
    float border[4] = {0, 0, 0, 0};
    float ppu = Sprite::kDefaultPixelsPerUnit;
    if (const Value* v = Member(doc, "rect"); v && !ReadNumbers(*v, rect, 4)) return Bad(d, "\"rect\" is not [x, y, w, h]");
    if (const Value* v = Member(doc, "pivot"); v && !ReadNumbers(*v, pivot, 2)) return Bad(d, "\"pivot\" is not [x, y]");
    if (const Value* v = Member(doc, "border"); v && !ReadNumbers(*v, border, 4))
        return Bad(d, "\"border\" is not [left, bottom, right, top]");
    if (const Value* v = Member(doc, "pixelsPerUnit")) {
        // Tested after conversion to float, so a tiny value such as 1e-60, which becomes 0, is
        // refused too.
        if (!v->IsNumber() || v->GetFloat() <= 0) return Bad(d, "\"pixelsPerUnit\" is not a positive number");
        ppu = v->GetFloat();
    }
    // Touching the edge is allowed. On a 64x64 texture [32, 0, 32, 64] passes, as 32 + 32 = 64,
    // while [33, 0, 32, 64] reaches 65 and fails. A zero width or height passes.
    if (rect[0] < 0 || rect[1] < 0 || rect[2] < 0 || rect[3] < 0 || rect[0] + rect[2] > float(tex.Width()) ||
        rect[1] + rect[3] > float(tex.Height()))
        return Bad(d, "\"rect\" lies outside its texture (" + std::to_string(tex.Width()) + "x" +
                          std::to_string(tex.Height()) + ")");
    return std::unique_ptr<Object>(std::make_unique<Sprite>(AssetStem(d.path), *texture, glm::vec4(rect[0], rect[1], rect[2], rect[3]),
                                                            glm::vec2(pivot[0], pivot[1]),
                                                            glm::vec4(border[0], border[1], border[2], border[3]), ppu));
}

// The shader comes either as a plain name, handed to the constructor, or as an asset reference,
// set afterwards. Any failure returns early and drops the half-filled material with its
// unique_ptr.
Result<std::unique_ptr<Object>> BuildMaterial(DecodedAsset& d, const ReferenceResolver& resolve) {
    const Value& doc = *d.json;
    std::string shaderName;
    Ref<Shader> shader;
    if (const Value* v = Member(doc, "shader")) {
        if (v->IsString()) {
            shaderName = Text(*v);
        } else {
            // Every value that is not a string lands here, so a number or a list is reported as a
            // bad reference.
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
            // Alpha starts at 1, so [1, 0, 0] gives (1, 0, 0, 1).
            float c[4] = {0, 0, 0, 1};
            if (!ReadNumbers(m.value, c, 4, true)) return Bad(d, "color \"" + Text(m.name) + "\" is not [r, g, b, a]");
            material->SetColor(Text(m.name), glm::vec4(c[0], c[1], c[2], c[3]));
        }
    }
    if (const Value* textures = Member(doc, "textures")) {
        if (!textures->IsObject()) return Bad(d, "\"textures\" is not an object");
        for (const auto& m : textures->GetObject()) {
            // Inside this table null is a value of its own: the slot is set to no texture. It has
            // to be caught before ResolveAs, which expects a reference.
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

// A "name" that is not a string is ignored without an error and the file name is used.
std::string DocumentName(const DecodedAsset& d) {
    const Value* name = Member(*d.json, "name");
    return name && name->IsString() ? Text(*name) : AssetStem(d.path);
}

// Ancillary chunks (text, profiles) are skipped by the decoder but still cached: bound them.
constexpr size_t kMaxChunkBytes = 1u << 20;
// That is 1 MiB for one chunk and 8 MiB for all cached chunks together.
constexpr size_t kMaxChunkCache = 8u << 20;

// The size test comes first, so short or empty input gives false instead of reading past its end.
bool StartsLikePng(std::span<const std::byte> bytes) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return bytes.size() >= 8 && std::memcmp(bytes.data(), kSignature, 8) == 0;
}

// Serves only to give a clearer refusal; a JPEG is not decoded.
bool StartsLikeJpeg(std::span<const std::byte> bytes) {
    return bytes.size() >= 3 && bytes[0] == std::byte{0xff} && bytes[1] == std::byte{0xd8} && bytes[2] == std::byte{0xff};
}

Failure PictureFailure(const DecodedAsset& d, int code) {
    // libspng names every code it returns; an unknown one still says which.
    const char* reason = spng_strerror(code);
    return Bad(d, std::string("cannot decode picture: ") +
                      (reason && *reason ? std::string(reason) : "decoder error " + std::to_string(code)));
}

// Works from cheap to costly: signature, chunk limits, header, pixel limits, and only then the
// buffer and the decode. Width and height are set last, so they stay 0 on failure.
Result<void> DecodePng(DecodedAsset& d, std::span<const std::byte> bytes, const PixelGate& admit) {
    if (!StartsLikePng(bytes)) {
        if (StartsLikeJpeg(bytes)) return Bad(d, "cannot decode picture: a JPEG (content pictures are PNG)");
        return Bad(d, "cannot decode picture: not a PNG (content pictures are PNG)");
    }
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), &spng_ctx_free);
    if (!ctx) return Bad(d, "cannot decode picture: the decoder could not start");
    // Set before the decoder gets its input, so the bounds hold from the first chunk it reads.
    if (int rc = spng_set_chunk_limits(ctx.get(), kMaxChunkBytes, kMaxChunkCache)) return PictureFailure(d, rc);
    // The decoder reads straight from `bytes`, which must outlive the context.
    if (int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size())) return PictureFailure(d, rc);
    spng_ihdr header{};
    if (int rc = spng_get_ihdr(ctx.get(), &header)) return PictureFailure(d, rc);
    // Widened before multiplying: 65536 x 65536 is 4294967296, which would wrap to 0 in 32 bits.
    const uint64_t pixels = uint64_t(header.width) * header.height;
    const uint64_t limit = GetContentLimits().maxPicturePixels;
    const std::string size = std::to_string(header.width) + "x" + std::to_string(header.height);
    if (pixels > limit)
        return Bad(d, "picture of " + size + " (" + std::to_string(pixels) + " pixels) is larger than the limit of " +
                          std::to_string(limit) + " pixels per picture");
    // An empty gate means no further limit. It is asked after the per-picture check, so a picture
    // that is too large on its own is never charged to the bundle.
    if (admit) {
        if (auto admitted = admit(pixels); !admitted) return Bad(d, "picture of " + size + " refused: " + admitted.Error());
    }
    size_t decodedSize = 0;
    if (int rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &decodedSize)) return PictureFailure(d, rc);
    // RGBA8 takes 4 bytes per pixel, so 64x64 must come to 16384 bytes.
    if (decodedSize != pixels * 4) return Bad(d, "cannot decode picture: unexpected decoded size for " + size);
    d.pixels.resize(decodedSize);
    if (int rc = spng_decode_image(ctx.get(), d.pixels.data(), decodedSize, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) {
        // Leaves no partly decoded pixels behind in `d`.
        d.pixels = {};
        return PictureFailure(d, rc);
    }
    d.width = int(header.width);
    d.height = int(header.height);
    return {};
}

}  // namespace

// "ui/play.dark.png" gives "play.dark". The folder goes first, so a dot in a folder name has no
// effect, and a leading dot is kept: ".hidden" stays whole.
std::string AssetStem(std::string_view path) {
    if (auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
    if (auto dot = path.rfind('.'); dot != std::string_view::npos && dot > 0) path = path.substr(0, dot);
    return std::string(path);
}

// Checks go as far as the kind allows: text is taken as it is, a font must look like a font file,
// and a picture is fully decoded. Missing members and wrong references in JSON show up later, in
// Build.
Result<DecodedAsset> Decode(std::string path, std::string bundle, AssetKind kind, std::vector<std::byte> bytes,
                            const PixelGate& admit) {
    DecodedAsset d;
    d.path = std::move(path);
    d.bundle = std::move(bundle);
    d.kind = kind;
    if (kind == AssetKind::TextAsset) {
        d.bytes = std::move(bytes);
        return d;
    }
    if (kind == AssetKind::Font) {
        if (!LooksLikeFontFile(bytes)) return Bad(d, "not a TrueType or OpenType font file");
        d.bytes = std::move(bytes);
        return d;
    }
    if (kind == AssetKind::Texture2D) {
        if (auto decoded = DecodePng(d, bytes, admit); !decoded) return Failure{decoded.Error()};
        return d;
    }
    d.json = std::make_unique<rapidjson::Document>();
    // A template object costs two JSON levels (the object and its children list); the bound leaves
    // room for the instantiator's own object limit, so the parse refuses only what it would not build.
    const unsigned maxJsonDepth = static_cast<unsigned>(GetContentLimits().maxObjectDepth) * 4 + 16;
    // The length is passed along, so the bytes need no terminating NUL. An object limit of 100
    // would allow 416 levels.
    if (auto parsed = Json::Parse(*d.json, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, maxJsonDepth); !parsed)
        return Bad(d, parsed.Error());
    // Member answers null for anything but an object, so without this check a list at the root
    // would look like a document with every member missing.
    if (!d.json->IsObject()) return Bad(d, "the document is not a JSON object");
    return d;
}

// Takes `d` by reference because it moves the bytes, pixels or document into the new object. Path,
// bundle and kind stay readable for error texts.
Result<std::unique_ptr<Object>> Build(DecodedAsset& d, const ReferenceResolver& resolve) {
    switch (d.kind) {
        case AssetKind::TextAsset:
            return std::unique_ptr<Object>(std::make_unique<TextAsset>(AssetStem(d.path), std::move(d.bytes)));
        case AssetKind::Texture2D:
            return std::unique_ptr<Object>(
                std::make_unique<Texture2D>(AssetStem(d.path), d.width, d.height, std::move(d.pixels)));
        case AssetKind::Font:
            return std::unique_ptr<Object>(std::make_unique<FontAsset>(AssetStem(d.path), std::move(d.bytes)));
        case AssetKind::Sprite: return BuildSprite(d, resolve);
        case AssetKind::Material: return BuildMaterial(d, resolve);
        case AssetKind::Shader: return std::unique_ptr<Object>(std::make_unique<Shader>(DocumentName(d)));
        case AssetKind::GameObjectTemplate:
            // std::move is only a cast here and make_unique takes references, so DocumentName has
            // finished reading the document before the constructor can take it.
            return std::unique_ptr<Object>(
                std::make_unique<GameObjectTemplate>(DocumentName(d), d.path, std::move(*d.json)));
        case AssetKind::SceneAsset: {
            // A missing or null "roots" is accepted; only a value of another type is refused.
            if (const Value* roots = Member(*d.json, "roots"); roots && !roots->IsArray())
                return Bad(d, "\"roots\" is not a list");
            return std::unique_ptr<Object>(std::make_unique<SceneAsset>(DocumentName(d), d.path, std::move(*d.json)));
        }
        case AssetKind::AssetBundleManifest: {
            // For path a and bundle b this label reads a' in bundle 'b, the same middle part that
            // Bad puts in its texts.
            auto entries = AssetBundleManifest::Parse(*d.json, d.path + "' in bundle '" + d.bundle);
            if (!entries) return Failure{entries.Error()};
            return std::unique_ptr<Object>(std::make_unique<AssetBundleManifest>("AssetBundleManifest", std::move(*entries)));
        }
        // Not a kind an entry can be built as, so it falls out of the switch to the failure below.
        case AssetKind::Any: break;
    }
    return Bad(d, "no asset kind to build");
}

}  // namespace Engine::detail
