// One asset kind decoded and built from an entry's bytes; references to other assets resolve to
// nothing, as in a bundle whose dependencies are missing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/assets/detail/AssetDecoder.h"

namespace {
#if defined(KELO_FUZZ_KIND_texture)
constexpr const char* kPath = "assets/fuzz/input.png";
#elif defined(KELO_FUZZ_KIND_sprite)
constexpr const char* kPath = "assets/fuzz/input.sprite";
#elif defined(KELO_FUZZ_KIND_material)
constexpr const char* kPath = "assets/fuzz/input.mat";
#elif defined(KELO_FUZZ_KIND_shader)
constexpr const char* kPath = "assets/fuzz/input.shader";
#elif defined(KELO_FUZZ_KIND_template)
constexpr const char* kPath = "assets/fuzz/input.prefab";
#elif defined(KELO_FUZZ_KIND_scene)
constexpr const char* kPath = "assets/fuzz/input.scene";
#elif defined(KELO_FUZZ_KIND_manifest)
constexpr const char* kPath = "assets/fuzz/assetbundlemanifest";
#else
#error "define one KELO_FUZZ_KIND_<kind>"
#endif
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::byte> bytes(reinterpret_cast<const std::byte*>(data), reinterpret_cast<const std::byte*>(data) + size);
    auto decoded = Engine::detail::Decode(kPath, "fuzz.pack", Engine::KindOfAssetPath(kPath), std::move(bytes));
    if (!decoded) return 0;
    auto built = Engine::detail::Build(*decoded, [](const std::string& path, Engine::AssetKind) {
        return Engine::Result<Engine::Ref<Engine::Object>>(Engine::Fail("no asset '" + path + "' while fuzzing"));
    });
    (void)built;
    return 0;
}
