#pragma once
// Layout elements and groups: a group places its active children in a row or a column, sized by
// their layout elements (minimum, preferred, flexible) inside the group's padding, before the
// canvas draws.
#include "platform/engine/Component.h"
#include "platform/engine/Transform.h"

namespace Engine {

class LayoutElement final : public Behaviour {
public:
    std::string_view TypeName() const override { return "Engine.UI.LayoutElement"; }
    bool ignoreLayout = false;
    // -1: not set (the child's own size counts as preferred).
    float minWidth = -1, minHeight = -1;
    float preferredWidth = -1, preferredHeight = -1;
    float flexibleWidth = -1, flexibleHeight = -1;
    void CopyAuthoredFields(const Component& source) override;
};

struct RectOffset {
    float left = 0, right = 0, top = 0, bottom = 0;
};

class LayoutGroup : public Behaviour {
public:
    RectOffset padding;
    float spacing = 0;
    // Children fill the cross axis (else they keep their size there and sit at the start).
    bool childForceExpandWidth = true;
    bool childForceExpandHeight = true;
    bool childControlWidth = true;
    bool childControlHeight = true;
    // Places the children now (the UI system does it before every draw).
    virtual void SetLayout() = 0;
    void CopyAuthoredFields(const Component& source) override;

protected:
    void Arrange(bool horizontal);
};

class HorizontalLayoutGroup final : public LayoutGroup {
public:
    std::string_view TypeName() const override { return "Engine.UI.HorizontalLayoutGroup"; }
    void SetLayout() override { Arrange(true); }
};

class VerticalLayoutGroup final : public LayoutGroup {
public:
    std::string_view TypeName() const override { return "Engine.UI.VerticalLayoutGroup"; }
    void SetLayout() override { Arrange(false); }
};

}  // namespace Engine
