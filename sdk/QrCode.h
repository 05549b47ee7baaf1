#pragma once
// QR code pictures of a text, through libqrencode (its default: error correction level L, the
// smallest version that holds the text), with the standard quiet zone of four modules.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/assets/Texture2D.h"
#include "platform/engine/Object.h"

namespace Kelo {

class QrCode {
public:
    static constexpr int kPictureSize = 256;

    // A new 256 x 256 picture of the QR code of `str`, its bytes exactly as given. The engine's
    // store of loose assets owns it (it goes once nothing refers to it and unused assets are
    // unloaded). None, with an error line, when the text does not fit in a QR code.
    static Engine::Ref<Engine::Texture2D> CreateQr(std::string_view str);
    // The code drawn at width x height: RGBA bytes, rows from the top (the picture's order),
    // black modules on white. Empty, with an error line, when the text does not fit or the size
    // is not from 1 to 4096.
    static std::vector<uint8_t> Encode(std::string_view textForEncoding, int width, int height);
};

}  // namespace Kelo
