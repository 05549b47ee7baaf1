#pragma once
// The screenshot blur as three passes over RGBA pictures: 0 copies into a smaller picture
// (bilinear), 1 and 2 blur along x and then y with a 7-tap kernel whose taps sit `spread` texels
// apart. Each pass writes a whole picture of its own; none works in place.
#include <array>
#include <cstdint>

#include "platform/render/DrawList.h"

namespace Engine::Render {

// A writable picture the passes fill: rows from the top, width * height * 4 bytes.
struct PixelTarget {
    uint8_t* rgba = nullptr;
    int width = 0;
    int height = 0;
};

// Weights of the taps at -3 ... +3 spreads; they sum to 1.
inline constexpr std::array<float, 7> kBlurKernel{0.0205f, 0.0855f, 0.232f, 0.324f, 0.232f, 0.0855f, 0.0205f};

// The size a picture of `size` texels has after `downSample` halvings: never below 1, and a
// negative count or one past 30 halvings is clamped into 0..30.
int DownSampledSize(int size, int downSample);

enum class BlurPass { DownSample = 0, Horizontal = 1, Vertical = 2 };

// Runs one pass from `src` into `dst`. Down-sampling samples `src` bilinearly at each target
// texel's centre (any sizes); the blur passes need equal sizes and read edge texels past the
// border. Returns false (nothing written) for an empty picture or mismatched blur sizes.
bool RunBlurPass(BlurPass pass, const TextureView& src, const PixelTarget& dst, float spread);

}  // namespace Engine::Render
