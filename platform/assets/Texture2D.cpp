#include "platform/assets/Texture2D.h"

#include <cassert>

namespace Engine {

Texture2D::Texture2D(std::string name, int width, int height, std::vector<uint8_t> rgba)
    : Object(std::move(name)), _width(width), _height(height), _pixels(std::move(rgba)) {
    assert(width >= 0 && height >= 0 && _pixels.size() == size_t(width) * size_t(height) * 4);
}

}  // namespace Engine
