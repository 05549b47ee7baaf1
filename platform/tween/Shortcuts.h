#pragma once
// Tweens of engine objects, each bound to its target (it dies with it) and scheduled at once:
// moves (world, local, anchored), paths, scales, rotations, fades and colours of UI graphics,
// material floats and typed text. Every setter re-reads its target through a Ref as well.
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/Material.h"
#include "platform/engine/Transform.h"
#include "platform/tween/Path.h"
#include "platform/tween/Tweens.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Text.h"

namespace Engine::Tweening {

// Fast: each Euler angle turns the short way (at most 180 degrees); FastBeyond360: the angles are
// tweened as given, so 0 -> 720 turns twice.
enum class RotateMode { Fast = 0, FastBeyond360 = 1 };

std::shared_ptr<Tweener<Vector3>> DOMove(Transform& t, const Vector3& end, float duration);
std::shared_ptr<Tweener<Vector3>> DOLocalMove(Transform& t, const Vector3& end, float duration);
// One axis (0 x, 1 y, 2 z) of the world position, local position or local scale; the other axes
// are left as they are while it runs.
std::shared_ptr<Tweener<float>> DOMoveAxis(Transform& t, int axis, float end, float duration);
std::shared_ptr<Tweener<float>> DOLocalMoveAxis(Transform& t, int axis, float end, float duration);
std::shared_ptr<Tweener<float>> DOScaleAxis(Transform& t, int axis, float end, float duration);
std::shared_ptr<Tweener<float>> DOAnchorPosAxis(RectTransform& t, int axis, float end, float duration);
std::shared_ptr<Tweener<Vector2>> DOAnchorPos(RectTransform& t, const Vector2& end, float duration);
std::shared_ptr<Tweener<Vector2>> DOSizeDelta(RectTransform& t, const Vector2& end, float duration);
std::shared_ptr<Tweener<Vector3>> DOScale(Transform& t, const Vector3& end, float duration);
std::shared_ptr<Tweener<Vector3>> DORotate(Transform& t, const Vector3& eulerDegrees, float duration,
                                           RotateMode mode = RotateMode::Fast);
std::shared_ptr<Tweener<Vector3>> DOLocalRotate(Transform& t, const Vector3& eulerDegrees, float duration,
                                                RotateMode mode = RotateMode::Fast);
// World rotation by quaternion, along the shorter arc.
std::shared_ptr<Tween> DORotateQuaternion(Transform& t, const Quaternion& end, float duration);
// Walks from where the object stands through `waypoints` (world or local positions).
std::shared_ptr<Tween> DOPath(Transform& t, std::vector<Vector3> waypoints, float duration,
                              PathType type = PathType::Linear, int resolution = 10);
std::shared_ptr<Tween> DOLocalPath(Transform& t, std::vector<Vector3> waypoints, float duration,
                                   PathType type = PathType::Linear, int resolution = 10);

std::shared_ptr<Tweener<float>> DOFade(Graphic& g, float alpha, float duration);
std::shared_ptr<Tweener<Color>> DOColor(Graphic& g, const Color& end, float duration);
std::shared_ptr<Tweener<float>> DOFloat(Material& m, float end, std::string property, float duration);
// Types `end` into the label: at fraction f the first f of its visible characters are shown (with
// `richText`, a tag is written whole as soon as the text reaches it and counts as no character),
// followed by what remains of the label's former text past that many characters. Never scrambles.
std::shared_ptr<Tween> DOText(Text& label, std::string end, float duration, bool richText = true);

// The text DOText shows at eased fraction `f`; public for tests.
std::string TypeText(const std::string& from, const std::string& to, float f, bool richText = true);

}  // namespace Engine::Tweening
