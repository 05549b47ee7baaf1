/*
 * Turns one SDL event into at most one window-module event. The output is cleared first, then
 * given a kind and the fields that kind uses; a false result means the event is to be dropped, so
 * a polling caller can reuse the slot. Mouse events share one helper that maps window coordinates
 * onto the frame, using geometry supplied with each call, and nothing is remembered between calls.
 */
#include "apps/host/window/SdlEvents.h"

namespace KeloHost {

namespace {
// An 800x600 window showing a 1600x1200 frame scales by 2, so (100, 50) becomes x 200 and y 1200 -
// 100 = 1100. A window size of zero falls back to a scale of 1 to avoid dividing by it.
void Place(const WindowView& v, int x, int y, KeloWindowEvent& out) {
    const float sx = v.windowWidth > 0 ? float(v.frameWidth) / float(v.windowWidth) : 1.0f;
    const float sy = v.windowHeight > 0 ? float(v.frameHeight) / float(v.windowHeight) : 1.0f;
    out.x = float(x) * sx;
    out.y = float(v.frameHeight) - float(y) * sy;
}
}  // namespace

bool TranslateSdlEvent(const SDL_Event& e, const WindowView& view, KeloWindowEvent& out) {
    out = KeloWindowEvent{};
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // One pointer: the left button. Touch emulated by SDL arrives here as well.
            if (e.button.button != SDL_BUTTON_LEFT) return false;
            out.kind = e.type == SDL_MOUSEBUTTONDOWN ? KeloWindowPointerDown : KeloWindowPointerUp;
            Place(view, e.button.x, e.button.y, out);
            return true;
        case SDL_MOUSEMOTION:
            out.kind = KeloWindowPointerMove;
            Place(view, e.motion.x, e.motion.y, out);
            return true;
        case SDL_TEXTINPUT:
            out.kind = KeloWindowTextInput;
            // SDL_strlcpy terminates the copy within the 32-byte field; empty text is then
            // dropped.
            SDL_strlcpy(out.text, e.text.text, sizeof out.text);
            return out.text[0] != 0;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // Keys not listed are dropped here; typed characters arrive through SDL_TEXTINPUT
            // instead.
            switch (e.key.keysym.sym) {
                case SDLK_BACKSPACE: out.key = KeloWindowKeyBackspace; break;
                case SDLK_RETURN:
                case SDLK_KP_ENTER: out.key = KeloWindowKeyReturn; break;
                case SDLK_ESCAPE: out.key = KeloWindowKeyEscape; break;
                case SDLK_TAB: out.key = KeloWindowKeyTab; break;
                case SDLK_LEFT: out.key = KeloWindowKeyArrowLeft; break;
                case SDLK_RIGHT: out.key = KeloWindowKeyArrowRight; break;
                case SDLK_UP: out.key = KeloWindowKeyArrowUp; break;
                case SDLK_DOWN: out.key = KeloWindowKeyArrowDown; break;
                case SDLK_HOME: out.key = KeloWindowKeyHome; break;
                case SDLK_END: out.key = KeloWindowKeyEnd; break;
                case SDLK_DELETE: out.key = KeloWindowKeyDelete; break;
                case SDLK_F12: out.key = KeloWindowKeyConsole; break;
                default: return false;
            }
            // Held keys repeat as presses; the console key toggles once per press.
            if (e.type == SDL_KEYDOWN && e.key.repeat && out.key == KeloWindowKeyConsole) return false;
            out.kind = e.type == SDL_KEYDOWN ? KeloWindowKeyDown : KeloWindowKeyUp;
            return true;
        case SDL_QUIT:
            out.kind = KeloWindowCloseRequested;
            return true;
        case SDL_WINDOWEVENT:
            // SDL also sends SDL_QUIT when its last window closes, so one click can produce two
            // close requests.
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                out.kind = KeloWindowCloseRequested;
                return true;
            }
            // SIZE_CHANGED covers resizes made by the program as well as by the user.
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && e.window.data1 > 0 && e.window.data2 > 0) {
                out.kind = KeloWindowResized;
                out.width = e.window.data1;
                out.height = e.window.data2;
                return true;
            }
            return false;
        default: return false;
    }
}

}  // namespace KeloHost
