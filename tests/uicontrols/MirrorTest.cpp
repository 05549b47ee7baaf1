// Right-to-left mirroring: alignment codes swap both ways, the first UI-layer label fixes the
// roots, mirroring twice restores everything, a label started while mirrored flips at once,
// destroyed roots and listeners are skipped.
#include <gtest/gtest.h>

#include <string>

#include "platform/engine/GameObject.h"
#include "platform/ui/RichText.h"
#include "tests/uicontrols/UiControlsFixture.h"
#include "ui/KeloRichTextUI.h"
#include "ui/Overturn.h"

using namespace Engine;
using namespace Kelo;
namespace A = Engine::TextAlignmentCode;

namespace {

TEST(MirrorCodes, LeftAndRightSwapBothWaysOthersStay) {
    const int cases[][2] = {{A::TopLeft, A::TopRight},         {A::Left, A::Right},
                            {A::BottomLeft, A::BottomRight},   {A::BaselineLeft, A::BaselineRight},
                            {A::MidlineLeft, A::MidlineRight}, {A::CaplineLeft, A::CaplineRight},
                            {A::Top, A::Top},                  {A::Center, A::Center},
                            {A::Bottom, A::Bottom},            {0, 0},
                            {-257, -257},                      {999999, 999999}};
    for (const auto& c : cases) {
        EXPECT_EQ(MirrorAlignmentCode(c[0]), c[1]) << c[0];
        EXPECT_EQ(MirrorAlignmentCode(c[1]), c[0]) << c[1];
    }
}

class Mirror : public KeloTest::UiControlsTest {
protected:
    void SetUp() override {
        UiControlsTest::SetUp();
        Overturn::Instance().Reset();
    }
    void TearDown() override {
        UiControlsTest::TearDown();
        Overturn::Instance().Reset();
    }
    KeloRichTextUI& Label(const std::string& name, GameObject& parent, int code) {
        auto& go = Box(name, parent, {0, 0}, {100, 30});
        go.SetLayer(Overturn::uiLayer);
        auto& l = go.AddComponent<KeloRichTextUI>();
        l.SetAlignmentCode(code);
        return l;
    }
    static float ScaleX(Component& c) { return c.transform().localScale().x; }
};

TEST_F(Mirror, RootsAndLabelsFlipAndComeBack) {
    // Before any UI-layer label registered there are no roots: nothing happens.
    Overturn::Instance().SetMirror(true);
    EXPECT_FALSE(Overturn::Instance().IsMirror());

    auto& panelA = Box("PanelA", *canvasObject, {0, 0}, {200, 100});
    auto& panelB = Box("PanelB", *canvasObject, {0, 0}, {200, 100});
    auto& panelC = Box("PanelC", *canvasObject, {0, 0}, {200, 100});
    auto& left = Label("Left", panelA, A::TopLeft);
    auto& centred = Label("Centred", panelB, A::Center);
    Step();  // the labels start and register; the first decides the roots
    EXPECT_EQ(Overturn::Instance().RootCount(), 3u);
    EXPECT_EQ(Overturn::Instance().ListenerCount(), 2u);

    Overturn::Instance().SetMirror(true);
    EXPECT_TRUE(Overturn::Instance().IsMirror());
    for (auto* p : {&panelA, &panelB, &panelC}) EXPECT_EQ(p->transform().localScale().x, -1) << p->Name();
    EXPECT_EQ(left.alignmentCode(), A::TopRight);
    EXPECT_EQ(ScaleX(left), -1);
    EXPECT_EQ(centred.alignmentCode(), A::Center);  // centred keeps its alignment, still flipped
    EXPECT_EQ(ScaleX(centred), -1);

    // A label started while mirrored flips at once.
    auto& late = Label("Late", panelC, A::BottomRight);
    Step();
    EXPECT_TRUE(late.isMirror);
    EXPECT_EQ(late.alignmentCode(), A::BottomLeft);

    // Two roots destroyed one after the other: both dropped, the third still flipped back.
    DestroyImmediate(&panelA);
    DestroyImmediate(&panelB);
    Overturn::Instance().SetMirror(false);
    EXPECT_EQ(Overturn::Instance().RootCount(), 1u);
    EXPECT_EQ(panelC.transform().localScale().x, 1);
    EXPECT_EQ(late.alignmentCode(), A::BottomRight);
    EXPECT_EQ(ScaleX(late), 1);
    EXPECT_EQ(Overturn::Instance().ListenerCount(), 1u);  // destroyed labels left the list
}

// A listener that destroys another label from its handler.
class Destroyer final : public Behaviour, public IOverturn {
public:
    Ref<GameObject> victim;
    Component& overturnComponent() override { return *this; }
    void OverturnHandler() override { DestroyImmediate(victim.Get()); }
};

TEST_F(Mirror, AHandlerMayDestroyALaterListener) {
    auto& panel = Box("Panel", *canvasObject, {0, 0}, {200, 100});
    auto& first = Label("First", panel, A::Left);
    Step();
    auto& d = panel.AddComponent<Destroyer>();
    auto& victim = Label("Victim", panel, A::Left);
    Step();
    d.victim = &victim.gameObject();
    Overturn::Instance().AddListener(d);
    // Registered after the victim, so the victim's handler runs before; move it last.
    Overturn::Instance().RemoveListener(victim);
    Overturn::Instance().AddListener(victim);
    Overturn::Instance().SetMirror(true);
    EXPECT_EQ(first.alignmentCode(), A::Right);
    EXPECT_FALSE(GameObject::Find("Victim"));
    Overturn::Instance().SetMirror(false);
    EXPECT_EQ(first.alignmentCode(), A::Left);
}

}  // namespace
