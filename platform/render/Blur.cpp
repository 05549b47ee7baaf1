/*
 * Runs the blur on the CPU, one pass per call, from a source picture into a separate target. A
 * caller goes through DownSample, Horizontal and Vertical in turn, feeding each result to the
 * next; the two blur passes together give a two-dimensional blur for 14 taps per texel instead of
 * 49. Reads outside the picture repeat its edge, and source and target must not share memory,
 * since later texels still read what earlier ones would have overwritten.
 */
#include "platform/render/Blur.h"

#include <algorithm>
#include <cmath>

namespace Engine::Render {

int DownSampledSize(int size, int downSample) {
    // Shifting an int by a negative count or by its full width is undefined, hence the clamp.
    const int shift = std::clamp(downSample, 0, 30);
    // Each halving rounds down, so 5 halved once is 2; 3 halved twice would be 0 and is raised to
    // 1.
    return std::max(1, std::max(size, 0) >> shift);
}

namespace {

// Needs a picture of at least one texel, or the clamp bounds would be reversed; RunBlurPass checks
// this first.
const uint8_t* Texel(const TextureView& t, int x, int y) {
    x = std::clamp(x, 0, t.width - 1);
    y = std::clamp(y, 0, t.height - 1);
    return t.rgba + (size_t(y) * size_t(t.width) + size_t(x)) * 4;
}

// Linear interpolation between the two texels around `pos` along one axis (texel centres at
// integer positions), edges repeated.
void SampleAxis(const TextureView& t, float pos, int fixed, bool alongX, float out[4]) {
    // Floor rather than a cast keeps the weight within 0..1 left of the border: -0.25 gives texel
    // -1 and weight 0.75, where a cast would give 0 and -0.25.
    const float f = std::floor(pos);
    const float w = pos - f;
    const int i0 = int(f);
    const uint8_t* a = alongX ? Texel(t, i0, fixed) : Texel(t, fixed, i0);
    const uint8_t* b = alongX ? Texel(t, i0 + 1, fixed) : Texel(t, fixed, i0 + 1);
    for (int c = 0; c < 4; ++c) out[c] = float(a[c]) * (1 - w) + float(b[c]) * w;
}

uint8_t ToByte(float v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

bool RunBlurPass(BlurPass pass, const TextureView& src, const PixelTarget& dst, float spread) {
    if (!src.rgba || !dst.rgba || src.width < 1 || src.height < 1 || dst.width < 1 || dst.height < 1) return false;
    if (pass == BlurPass::DownSample) {
        const float sx = float(src.width) / float(dst.width), sy = float(src.height) / float(dst.height);
        for (int y = 0; y < dst.height; ++y) {
            // The half-texel shifts line up texel centres: going from 4 rows to 2, row 0 lands at
            // 0.5 and averages source rows 0 and 1 equally.
            const float v = (float(y) + 0.5f) * sy - 0.5f;
            const float fy = std::floor(v), wy = v - fy;
            for (int x = 0; x < dst.width; ++x) {
                const float u = (float(x) + 0.5f) * sx - 0.5f;
                const float fx = std::floor(u), wx = u - fx;
                const uint8_t* p00 = Texel(src, int(fx), int(fy));
                const uint8_t* p10 = Texel(src, int(fx) + 1, int(fy));
                const uint8_t* p01 = Texel(src, int(fx), int(fy) + 1);
                const uint8_t* p11 = Texel(src, int(fx) + 1, int(fy) + 1);
                uint8_t* o = dst.rgba + (size_t(y) * size_t(dst.width) + size_t(x)) * 4;
                for (int c = 0; c < 4; ++c) {
                    const float top = float(p00[c]) * (1 - wx) + float(p10[c]) * wx;
                    const float bottom = float(p01[c]) * (1 - wx) + float(p11[c]) * wx;
                    o[c] = ToByte(top * (1 - wy) + bottom * wy);
                }
            }
        }
        return true;
    }
    if (src.width != dst.width || src.height != dst.height) return false;
    const bool alongX = pass == BlurPass::Horizontal;
    // With a spread of 0 all seven taps hit the same texel, and as the weights sum to 1 the pass
    // becomes a copy.
    if (!std::isfinite(spread)) spread = 0;
    for (int y = 0; y < dst.height; ++y) {
        for (int x = 0; x < dst.width; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (int k = 0; k < int(kBlurKernel.size()); ++k) {
                // k runs from 0 to 6, so the taps sit at -3 to +3 spreads; with a spread of 1.5
                // the outermost are 4.5 texels away, halfway between two texels.
                const float offset = float(k - 3) * spread;
                float s[4];
                if (alongX) SampleAxis(src, float(x) + offset, y, true, s);
                else SampleAxis(src, float(y) + offset, x, false, s);
                for (int c = 0; c < 4; ++c) sum[c] += kBlurKernel[size_t(k)] * s[c];
            }
            uint8_t* o = dst.rgba + (size_t(y) * size_t(dst.width) + size_t(x)) * 4;
            for (int c = 0; c < 4; ++c) o[c] = ToByte(sum[c]);
        }
    }
    return true;
}

}  // namespace Engine::Render
