/*
 * Encode has libqrencode build the module grid of a text and scales that grid, with its white
 * margin, to the requested pixel size. CreateQr runs Encode at the fixed picture size, wraps the
 * pixels in a texture and hands that to the engine's loose assets, keeping just a reference to
 * return. An empty pixel buffer is the failure signal between the two.
 */
#include "sdk/QrCode.h"

#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/assets/Resources.h"
#include "platform/engine/Debug.h"

namespace Kelo {

namespace {
constexpr int kQuietModules = 4;
constexpr int kMaxSide = 4096;
}  // namespace

std::vector<uint8_t> QrCode::Encode(std::string_view text, int width, int height) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        Engine::Debug::LogError("[QrCode] Encode: the size " + std::to_string(width) + "x" + std::to_string(height) +
                                " is not from 1x1 to " + std::to_string(kMaxSide) + "x" + std::to_string(kMaxSide));
        return {};
    }
    // Byte mode over the whole text: it is encoded as given (braces, NUL bytes and UTF-8 alike).
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_L),
        &QRcode_free);
    if (!code) {
        // errno is read before the message is built, because the string work could change it.
        int err = errno;
        Engine::Debug::LogError("[QrCode] Encode failed for a text of " + std::to_string(text.size()) + " bytes: " +
                                (err == ERANGE ? std::string("too long for a QR code") : std::string(std::strerror(err))));
        return {};
    }
    const int modules = code->width;
    const int total = modules + 2 * kQuietModules;
    // Starting from opaque white means the loops need to paint dark modules alone; the margin and
    // the alpha bytes stay as filled.
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4, 255);
    for (int y = 0; y < height; ++y) {
        // Scales the pixel row to a module row, margin included. With 21 modules total is 29, so
        // at height 256 row 35 gives 3 - 4 = -1 (margin), row 36 gives module 0, row 220 gives
        // module 20 and row 221 gives 21, margin again.
        int my = static_cast<int>(int64_t(y) * total / height) - kQuietModules;
        if (my < 0 || my >= modules) continue;
        for (int x = 0; x < width; ++x) {
            int mx = static_cast<int>(int64_t(x) * total / width) - kQuietModules;
            if (mx < 0 || mx >= modules) continue;
            if (code->data[size_t(my) * size_t(modules) + size_t(mx)] & 1) {  // bit 0: dark module
                uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
                p[0] = p[1] = p[2] = 0;
            }
        }
    }
    return rgba;
}

Engine::Ref<Engine::Texture2D> QrCode::CreateQr(std::string_view str) {
    std::vector<uint8_t> pixels = Encode(str, kPictureSize, kPictureSize);
    if (pixels.empty()) return {};
    auto texture = std::make_unique<Engine::Texture2D>("QrCode", kPictureSize, kPictureSize, std::move(pixels));
    // Taken before the pointer is moved away; moving a unique_ptr leaves the texture at the same
    // address.
    Engine::Ref<Engine::Texture2D> ref(texture.get());
    std::vector<std::unique_ptr<Engine::Object>> owned;
    owned.push_back(std::move(texture));
    Engine::Resources::AdoptLooseAssets(std::move(owned));
    return ref;
}

}  // namespace Kelo
