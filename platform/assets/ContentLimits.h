#pragma once
// Bounds on what reading content may cost. Bundles come from outside (a content server, a studio's
// pipeline), so a damaged or hostile file must end in an error that names it, never in a crash or a
// memory blow-up. One process-wide setting: set it before content opens (it is read on workers).
#include <cstdint>

namespace Engine {

struct ContentLimits {
    // One decoded picture: 4096x4096 (64 MiB of RGBA), the largest atlas a phone draws.
    uint64_t maxPicturePixels = 4096ull * 4096;
    // Every picture decoded from one bundle, added up: four such atlases (256 MiB of RGBA).
    uint64_t maxBundlePixels = 4ull * 4096 * 4096;
    // One entry inflated; scripts and documents stay far below.
    uint64_t maxEntryBytes = 64ull << 20;
    // Every entry read from one bundle, inflated and added up.
    uint64_t maxBundleBytes = 512ull << 20;
    // Deflate cannot go past about 1032:1, so a larger claim is a forged or damaged header.
    uint64_t maxInflateRatio = 1100;
    // Nesting of objects in a template or scene; authored content stays below 30.
    int maxObjectDepth = 256;
    // Length of a chain of bundle dependencies; the builder writes full lists, so real chains are short.
    int maxDependencyDepth = 256;
};

ContentLimits GetContentLimits();
void SetContentLimits(const ContentLimits& limits);

}  // namespace Engine
