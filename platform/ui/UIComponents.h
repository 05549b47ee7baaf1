#pragma once
// Registers the UI components with the component registry under their type names
// ("Engine.UI.Image", ...) with readers of their authored fields, so object templates can hold
// them and scripts can add them by name. Once per process; later calls do nothing.
#include <optional>
#include <string>

#include "platform/ui/Graphic.h"

namespace Engine {

void RegisterUIComponents();

// "RRGGBB" or "RRGGBBAA", with or without '#'; none when malformed.
std::optional<Color> ParseHexColor(const std::string& text);
std::string FormatHexColor(const Color& c);

}  // namespace Engine
