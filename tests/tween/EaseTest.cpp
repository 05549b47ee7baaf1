// Easing curves as numbers: each curve's closed form at a few points, and exact ends.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/tween/Ease.h"

using namespace Engine::Tweening;

namespace {

// Checks the easing functions as plain numbers, without a scheduler or a clock. A table of cases
// pins single points of the curves, a loop over the enum checks the ends, the clamping and the
// names, and the last test compares in and out curves with each other.
struct EaseCase {
    Ease ease;
    float t;
    float expected;
};

const double kPi = 3.14159265358979323846;
// The expected values are worked out by hand from the formulas. InCirc at 0.6 is 1 - sqrt(1 -
// 0.36) = 0.2, and InExpo at 0.5 is 2 to the power -5 = 0.03125. Unset is expected to behave like
// Linear.
const EaseCase kCases[] = {
    {Ease::Linear, 0.3f, 0.3f},
    {Ease::Unset, 0.3f, 0.3f},
    {Ease::InSine, 0.5f, float(1 - std::cos(kPi / 4))},
    {Ease::OutSine, 0.5f, float(std::sin(kPi / 4))},
    {Ease::InOutSine, 0.25f, float((1 - std::cos(kPi / 4)) / 2)},
    {Ease::InQuad, 0.5f, 0.25f},
    {Ease::OutQuad, 0.5f, 0.75f},
    {Ease::InOutQuad, 0.25f, 0.125f},
    {Ease::InOutQuad, 0.75f, 0.875f},
    {Ease::InCubic, 0.5f, 0.125f},
    {Ease::OutCubic, 0.5f, 0.875f},
    {Ease::InOutCubic, 0.25f, 0.0625f},
    {Ease::InQuart, 0.5f, 0.0625f},
    {Ease::OutQuart, 0.5f, 0.9375f},
    {Ease::InQuint, 0.5f, 0.03125f},
    {Ease::OutQuint, 0.5f, 0.96875f},
    {Ease::InExpo, 0.5f, 0.03125f},
    {Ease::OutExpo, 0.5f, 0.96875f},
    {Ease::InCirc, 0.6f, 0.2f},
    {Ease::OutCirc, 0.4f, 0.8f},
    {Ease::InBack, 0.5f, -0.0876975f},
    {Ease::OutBack, 0.5f, 1.0876975f},
    {Ease::OutBounce, 0.5f, 0.765625f},
    {Ease::InBounce, 0.5f, 0.234375f},
    {Ease::OutBounce, 0.2f, 7.5625f * 0.04f},
};

TEST(Ease, CurvesMatchTheirClosedForms) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(EaseName(c.ease)) + " at " + std::to_string(c.t));
        EXPECT_NEAR(Evaluate(c.ease, c.t), c.expected, 1e-4f);
    }
}

TEST(Ease, EveryCurveStartsAtZeroAndEndsAtOneExactly) {
    // The enum values must run from 0 to kLastEase without gaps, since each number is cast to an
    // Ease.
    for (int i = 0; i <= kLastEase; ++i) {
        Ease e = static_cast<Ease>(i);
        SCOPED_TRACE(std::string(EaseName(e)));
        EXPECT_EQ(Evaluate(e, 0), 0.0f);
        EXPECT_EQ(Evaluate(e, 1), 1.0f);
        EXPECT_EQ(Evaluate(e, -3), 0.0f);  // clamped
        EXPECT_EQ(Evaluate(e, 7), 1.0f);
        // NaN compares false with everything, so clamping by comparisons alone could let it
        // through.
        EXPECT_EQ(Evaluate(e, std::nanf("")), 0.0f);
        EXPECT_EQ(EaseFromName(EaseName(e)), e);
    }
    EXPECT_FALSE(EaseFromName("Wobble").has_value());
}

TEST(Ease, InAndOutMirrorEachOther) {
    const Ease pairs[][2] = {{Ease::InQuad, Ease::OutQuad}, {Ease::InCubic, Ease::OutCubic}, {Ease::InSine, Ease::OutSine},
                             {Ease::InBounce, Ease::OutBounce}, {Ease::InBack, Ease::OutBack}};
    for (auto& p : pairs)
        for (float t : {0.1f, 0.37f, 0.8f}) {
            SCOPED_TRACE(std::string(EaseName(p[0])) + " " + std::to_string(t));
            // For InQuad at 0.1 the left side is 0.01, and OutQuad at 0.9 is 0.99, which leaves
            // 0.01 on the right.
            EXPECT_NEAR(Evaluate(p[0], t), 1 - Evaluate(p[1], 1 - t), 1e-5f);
        }
}

}  // namespace
