/*
 * Exposes stored bytes as text through a view, without copying, so the view must not outlive the
 * asset.
 */
#include "platform/assets/TextAsset.h"

namespace Engine {

TextAsset::TextAsset(std::string name, std::vector<std::byte> bytes) : Object(std::move(name)), _bytes(std::move(bytes)) {}

std::string_view TextAsset::Text() const {
    std::string_view text(reinterpret_cast<const char*>(_bytes.data()), _bytes.size());
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

}  // namespace Engine
