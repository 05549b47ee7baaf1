#pragma once
// Easing curves: a pure function from the normalised time of a tween (0..1) to its eased
// fraction. Numbered as scripts name them, so a script's `Ease.OutQuad` (number 6) means the same
// here. Every curve is tweeny's; Unset means "the default ease of the settings".
#include <optional>
#include <string_view>

namespace Engine::Tweening {

enum class Ease {
    Unset = 0,
    Linear = 1,
    InSine, OutSine, InOutSine,
    InQuad, OutQuad, InOutQuad,
    InCubic, OutCubic, InOutCubic,
    InQuart, OutQuart, InOutQuart,
    InQuint, OutQuint, InOutQuint,
    InExpo, OutExpo, InOutExpo,
    InCirc, OutCirc, InOutCirc,
    InElastic, OutElastic, InOutElastic,
    InBack, OutBack, InOutBack,
    InBounce, OutBounce, InOutBounce,  // 31
};
constexpr int kLastEase = static_cast<int>(Ease::InOutBounce);

// t outside 0..1 is clamped. The ends are exact (0 gives 0, 1 gives 1) for every curve, so a
// tween always finishes on its end value: tweeny's exponential curves alone miss them by 2^-10.
float Evaluate(Ease ease, float t);

// "OutQuad" -> Ease::OutQuad; none for an unknown name.
std::optional<Ease> EaseFromName(std::string_view name);
std::string_view EaseName(Ease ease);

}  // namespace Engine::Tweening
