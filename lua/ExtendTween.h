#pragma once
// Tween starters for scripts: each starts a tween of the tween layer on its first argument and
// returns it, so the script configures it further (ease, delay, callbacks) through the tween
// bindings. The tween dies with its target. Main thread only.
#include <memory>
#include <string>

#include "platform/assets/Material.h"
#include "platform/tween/Tween.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RichText.h"

namespace Kelo {

class TweenShortcutExt final {
public:
    TweenShortcutExt() = delete;

    // Types `endValue` into the label over `duration` seconds, rich-text tags written whole, no
    // scrambling.
    static std::shared_ptr<Engine::Tweening::Tween> DoTextExt(Engine::RichText& target, std::string endValue,
                                                              float duration);
    // The graphic's alpha to `endValue`. (Takes the graphic: the canvas has no group alpha.)
    static std::shared_ptr<Engine::Tweening::Tween> DOFadeExt(Engine::Graphic& target, float endValue, float duration);
    // The material's float `property` to `endValue`.
    static std::shared_ptr<Engine::Tweening::Tween> DOFloatExt(Engine::Material& target, float endValue,
                                                               std::string property, float duration);
};

}  // namespace Kelo
