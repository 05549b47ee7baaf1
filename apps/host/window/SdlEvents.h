#pragma once
// SDL's mouse and window events as the window module's events. Kept apart from the window so
// the translation is a plain function of an event and the window's geometry.
#include <SDL.h>

#include "apps/host/window/WindowApi.h"

namespace KeloHost {

struct WindowView {
    int windowWidth, windowHeight;  // SDL's window coordinates (mouse positions come in these)
    int frameWidth, frameHeight;    // the rendered frame shown in the window
};

// Fills `out` and returns true for the events the host cares about: left-button presses and
// releases, mouse motion, typed text, the editing and console keys pressed and released, size changes and close requests. Mouse positions are scaled from window
// coordinates to frame pixels and flipped to a bottom-left origin.
bool TranslateSdlEvent(const SDL_Event& event, const WindowView& view, KeloWindowEvent& out);

}  // namespace KeloHost
