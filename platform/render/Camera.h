#pragma once
// A camera draws the canvases (all of them, or one sub-tree) into a render texture or into a
// screen picture, and converts between screen pixels (origin bottom-left) and world units with an
// orthographic view centred on its object: `orthographicSize` world units from the centre to the
// top edge. Canvases drawn without a camera (overlay) map screen to world one to one.
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/render/RenderTexture.h"
#include "platform/render/RgbaImage.h"

namespace Engine {

class Camera final : public Behaviour {
public:
    std::string_view TypeName() const override { return "Engine.Camera"; }

    Ref<RenderTexture> targetTexture;
    glm::vec4 backgroundColor{0, 0, 0, 1};
    bool clearColor = true;  // false: draw over what the target holds
    float orthographicSize = 5;
    // Draw only the graphics at or below this object (a destroyed one: nothing); none: every canvas.
    void SetRoot(Ref<GameObject> r) { _root = std::move(r); _hasRoot = _root != nullptr; }
    Ref<GameObject> root() const { return _root; }

    // The first enabled camera tagged "MainCamera", else none.
    static Camera* main();

    // Draws into targetTexture. False (nothing drawn) without a live target.
    bool Render();
    // Draws into `screen`, sized to the screen first.
    void RenderToScreen(Render::RgbaImage& screen);

    // The size the camera draws at: its target's, else the screen's.
    int pixelWidth() const;
    int pixelHeight() const;
    glm::vec3 ScreenToWorldPoint(const glm::vec3& screen) const;
    glm::vec3 WorldToScreenPoint(const glm::vec3& world) const;

    void CopyAuthoredFields(const Component& source) override;

private:
    Ref<GameObject> _root;
    bool _hasRoot = false;
    void Draw(Render::RgbaImage& into) const;
};

// Through `camera`, or one to one when it is none (an overlay canvas).
glm::vec3 ScreenToWorldPoint(const Camera* camera, const glm::vec3& screen);
glm::vec3 WorldToScreenPoint(const Camera* camera, const glm::vec3& world);

}  // namespace Engine
