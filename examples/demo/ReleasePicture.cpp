// Draws the picture that release 2 of the demo content adds: a gold disc with a blue ring on a
// transparent square. Made at build time, so no picture is kept in the repository.
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/render/RgbaImage.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_release_picture OUT.png\n");
        return 2;
    }
    constexpr int kSide = 64;
    Engine::Render::RgbaImage image(kSide, kSide);
    image.Fill({0, 0, 0, 0});
    auto& pixels = image.Pixels();
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const double r = std::hypot(x + 0.5 - kSide / 2.0, y + 0.5 - kSide / 2.0);
            uint8_t* p = &pixels[(size_t(y) * kSide + size_t(x)) * 4];
            if (r < 24) p[0] = 0xF2, p[1] = 0xC1, p[2] = 0x4E, p[3] = 0xFF;
            else if (r < 30) p[0] = 0x3F, p[1] = 0x5A, p[2] = 0x8A, p[3] = 0xFF;
        }
    std::string error;
    if (!Engine::Render::WritePng(image, argv[1], error)) {
        std::fprintf(stderr, "demo_release_picture: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
