#pragma once
// Arranges an object's children in centred rows: a plain grid, or alternating long and short
// rows (a honeycomb), with one of nine anchors deciding which point of the block sits at the
// object's origin. A layout may move the children over a duration (tweens); a new layout
// interrupts it.
#include <memory>
#include <vector>

#include <glm/vec2.hpp>

#include "platform/engine/Component.h"
#include "platform/engine/Delegate.h"
#include "platform/engine/Transform.h"
#include "platform/tween/Tween.h"

namespace Kelo {

enum class LayoutAnchor {
    UpperLeft = 0, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight
};

struct SpriteLayoutParams {
    glm::vec2 unitSize{0, 0};
    glm::vec2 specing{0, 0};
    int maxCountByLine = 1;        // below 1 acts as 1
    bool isAlternateSort = true;
    bool firstLineIsMax = false;
    bool flipY = false;
    LayoutAnchor textAnchor = LayoutAnchor::MiddleCenter;
};

// Positions of `count` items in order (count is bounded by kMaxItems; more get the last one's).
std::vector<glm::vec2> SpriteLayoutPositions(int count, const SpriteLayoutParams& p);
// Row lengths in order for `count` items.
std::vector<int> SpriteLayoutRows(int count, const SpriteLayoutParams& p);

class SpriteLayoutGroup final : public Engine::Behaviour {
public:
    static constexpr int kMaxItems = 100000;
    using Callback = Engine::Delegate<void()>;
    std::string_view TypeName() const override { return "Kelo.SpriteLayoutGroup"; }

    SpriteLayoutParams params;
    bool autoSort = true;

    void SetLayout() { SetNativeSize(0, nullptr); }
    void SetNativeSize(float tweenDuration, Callback tCallback);
    // Stops running moves where they are, calls the pending callback and stores `tCallback`.
    void BeginSort(Callback tCallback);
    // Child `idx`'s layout position; past the end the last one's, before 0 the first one's,
    // no children (0, 0).
    glm::vec2 GetPos(int idx) const;
    // The last child's position; (0, 0) without children.
    glm::vec2 GetFinPos() const;
    // Lays out again at once when the child count changed since the last check. Always true.
    bool TaskUpdate();
    // Whether a layout's moves are running.
    bool IsMoving() const;
    int lastFrameChildCount() const { return _lastFrameChildCount; }

    // The children a layout takes: active ones not asking to be ignored by layout.
    std::vector<Engine::Transform*> LayoutChildren() const;
    void CopyAuthoredFields(const Engine::Component& source) override;

protected:
    void Start() override;
    // The moves are killed with the group; the pending callback is dropped, not called.
    void OnDestroy() override;

private:
    void StopMoves();
    // Calls and clears the stored callback; false when it destroyed this group.
    bool RunCallback();
    // The children's moves and the layout's own timer, in the tween scheduler.
    std::vector<std::shared_ptr<Engine::Tweening::Tween>> _tweens;
    Callback _callback;
    int _lastFrameChildCount = 0;
};

}  // namespace Kelo
