/*
 * Forwards each call to the matching starter of the tween layer and returns the shared tween that
 * it hands back.
 */
#include "lua/ExtendTween.h"

#include "platform/tween/Shortcuts.h"

namespace Kelo {

using namespace Engine::Tweening;

std::shared_ptr<Tween> TweenShortcutExt::DoTextExt(Engine::RichText& target, std::string endValue, float duration) {
    // The fixed true turns on rich text, so a tag is never shown half typed.
    return DOText(target, std::move(endValue), duration, true);
}

std::shared_ptr<Tween> TweenShortcutExt::DOFadeExt(Engine::Graphic& target, float endValue, float duration) {
    return DOFade(target, endValue, duration);
}

std::shared_ptr<Tween> TweenShortcutExt::DOFloatExt(Engine::Material& target, float endValue, std::string property,
                                                    float duration) {
    return DOFloat(target, endValue, std::move(property), duration);
}

}  // namespace Kelo
