/*
 * Draws the UI's draw list in software into an image, for a render texture or for the screen, and
 * maps points between pixels and world units. Render and RenderToScreen each prepare an image and
 * pass it to Draw, which gets the list from UISystem, scales it to the image and rasterises it.
 * The conversions take their size from pixelWidth and pixelHeight, so they follow a live target
 * and fall back to the screen.
 */
#include "platform/render/Camera.h"

#include <algorithm>
#include <cstring>

#include "platform/engine/Transform.h"
#include "platform/render/SoftwareRenderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UISystem.h"

namespace Engine {

Camera* Camera::main() {
    for (Camera* c : GameObject::FindObjectsOfType<Camera>())
        if (c->isActiveAndEnabled() && c->gameObject().tag == "MainCamera") return c;
    return nullptr;
}

int Camera::pixelWidth() const {
    if (RenderTexture* t = targetTexture.Get()) return t->width();
    return std::max(Screen::width(), 1);
}

int Camera::pixelHeight() const {
    if (RenderTexture* t = targetTexture.Get()) return t->height();
    return std::max(Screen::height(), 1);
}

void Camera::Draw(Render::RgbaImage& into) const {
    if (clearColor) into.Fill(backgroundColor);
    Render::DrawList list;
    const Transform* only = nullptr;
    if (_hasRoot) {
        GameObject* r = _root.Get();
        // The background fill above has already happened, so a camera whose root is destroyed
        // still clears its image.
        if (!r) return;  // the sub-tree is gone: nothing of it to draw, not everything
        only = &r->transform();
    }
    UISystem::BuildDrawList(list, only);
    // The canvases are laid out for the screen; a target of another size gets the same picture
    // scaled.
    const float sx = float(into.Width()) / float(std::max(Screen::width(), 1));
    // With an 800x600 screen and a 400x300 target both factors are 0.5, so a vertex at (200, 100)
    // lands on (100, 50). Clip rectangles must scale with the vertices or they would cut the
    // picture in the wrong place.
    const float sy = float(into.Height()) / float(std::max(Screen::height(), 1));
    if (sx != 1 || sy != 1) {
        for (auto& v : list.vertices) v.position *= glm::vec2(sx, sy);
        for (auto& c : list.commands) c.clip = {c.clip.x0 * sx, c.clip.y0 * sy, c.clip.x1 * sx, c.clip.y1 * sy};
    }
    Render::SoftwareRenderer().Render(list, into);
}

bool Camera::Render() {
    RenderTexture* t = targetTexture.Get();
    if (!t) return false;
    Render::RgbaImage frame(t->width(), t->height());
    Render::PixelTarget target = t->Target();
    // Without a clear, the new frame has to start from the target's present pixels, because the
    // whole frame is copied back over them at the end.
    if (!clearColor) std::memcpy(frame.Pixels().data(), target.rgba, frame.Pixels().size());
    Draw(frame);
    // Drawing lays out and rebuilds meshes, which may run component code: look the target up again.
    t = targetTexture.Get();
    // The copy below takes its byte count from the frame, so a target that vanished or changed
    // size during Draw is left untouched.
    if (!t || t->width() != frame.Width() || t->height() != frame.Height()) return false;
    std::memcpy(t->Target().rgba, frame.Pixels().data(), frame.Pixels().size());
    return true;
}

void Camera::RenderToScreen(Render::RgbaImage& screen) {
    const int w = std::max(Screen::width(), 1), h = std::max(Screen::height(), 1);
    if (screen.Width() != w || screen.Height() != h) screen.Reset(w, h, backgroundColor);
    Draw(screen);
}

glm::vec3 Camera::ScreenToWorldPoint(const glm::vec3& s) const {
    // The view is 2 * orthographicSize units high: with size 5 and 600 pixels a pixel is 1/60
    // unit, so y = 600 lies 5 units above the centre.
    const float unitsPerPixel = 2 * orthographicSize / float(pixelHeight());
    const glm::vec3 centre = transform().position();
    return {centre.x + (s.x - float(pixelWidth()) * 0.5f) * unitsPerPixel,
            centre.y + (s.y - float(pixelHeight()) * 0.5f) * unitsPerPixel, centre.z + s.z};
}

glm::vec3 Camera::WorldToScreenPoint(const glm::vec3& w) const {
    // A zero size would divide by zero; with a factor of 0 every point maps to the middle of the
    // picture instead.
    const float pixelsPerUnit = orthographicSize != 0 ? float(pixelHeight()) / (2 * orthographicSize) : 0;
    const glm::vec3 centre = transform().position();
    return {(w.x - centre.x) * pixelsPerUnit + float(pixelWidth()) * 0.5f,
            (w.y - centre.y) * pixelsPerUnit + float(pixelHeight()) * 0.5f, w.z - centre.z};
}

void Camera::CopyAuthoredFields(const Component& source) {
    if (auto* o = dynamic_cast<const Camera*>(&source)) {
        targetTexture = o->targetTexture;
        backgroundColor = o->backgroundColor;
        clearColor = o->clearColor;
        orthographicSize = o->orthographicSize;
        _root = o->_root;
        // Copied along with the reference, so that a copy of a camera whose root was destroyed
        // draws nothing rather than every canvas.
        _hasRoot = o->_hasRoot;
    }
}

glm::vec3 ScreenToWorldPoint(const Camera* camera, const glm::vec3& screen) {
    return camera ? camera->ScreenToWorldPoint(screen) : screen;
}

glm::vec3 WorldToScreenPoint(const Camera* camera, const glm::vec3& world) {
    return camera ? camera->WorldToScreenPoint(world) : world;
}

}  // namespace Engine
