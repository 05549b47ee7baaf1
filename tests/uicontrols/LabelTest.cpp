// The localised canvas label: authored keys and placeholders, parameters looked up as keys, a
// translation that cannot be formatted failing its own label only, and the language-change
// order (manual action, text, style).
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "locale/Locale.h"
#include "tests/support/LogCapture.h"
#include "tests/uicontrols/UiControlsFixture.h"
#include "ui/KeloRichTextUI.h"

using namespace Engine;
using namespace Kelo;
using Strings = std::vector<std::string>;

namespace {

class Labels : public KeloTest::UiControlsTest {
protected:
    void SetUp() override {
        UiControlsTest::SetUp();
        Overturn::Instance().Reset();
        Locale::Instance().handlerList.clear();
        Locale::Instance().langCfgDict = {{"common_ok", "OK"}, {"greet", "Hello {0}, you have {1}"}, {"bad", "{0} and {1}"},
                                          {"hero", "Hero"}, {"title", "Title"}};
    }
    void TearDown() override {
        UiControlsTest::TearDown();
        Locale::Instance().langCfgDict.clear();
        Locale::Instance().handlerList.clear();
        Overturn::Instance().Reset();
    }
    // A label whose authored text is `authored` (set on a template, then cloned: it wakes with it).
    KeloRichTextUI& Authored(const std::string& name, const std::string& authored) {
        auto& tmpl = GameObject::Create(name + "Template");
        tmpl.SetActive(false);
        tmpl.AddComponent<RectTransform>();
        tmpl.AddComponent<KeloRichTextUI>().SetText(authored);
        auto& go = Instantiate(tmpl, canvasObject);
        go.SetName(name);
        go.SetActive(true);
        DestroyImmediate(&tmpl);
        auto* label = go.GetComponent<KeloRichTextUI>();
        if (!label) throw std::runtime_error("the clone of " + name + " has no label");
        return *label;
    }
    // What a language switch does: every listener, in order.
    static void LanguageChanged() {
        auto snapshot = Locale::Instance().handlerList;
        for (auto& h : snapshot) if (h) h();
    }
};

TEST_F(Labels, AuthoredKeysPlaceholdersAndParameters) {
    EXPECT_EQ(Authored("Ok", "common_ok").text(), "OK");
    EXPECT_EQ(Authored("Placeholder", "@Title").text(), "");

    auto& l = Authored("L", "title");
    struct Case {
        const char* name;
        std::optional<std::string> content;
        std::vector<LocaleParamValue> params;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"plain values are looked up as keys", "greet", {std::string("hero"), int64_t(5)}, "Hello Hero, you have 5"},
        {"typed parameters, translated or not", "greet",
         {LocaleTextParam{"hero", true}, LocaleTextParam{"hero", false}}, "Hello Hero, you have hero"},
        {"more placeholders than parameters: unformatted", "bad", {int64_t(1)}, "{0} and {1}"},
        {"a mixed list after a typed parameter: unformatted", "greet", {LocaleTextParam{"hero", true}, int64_t(2)},
         "Hello {0}, you have {1}"},
        {"an empty content clears", "", {}, ""},
    };
    for (const auto& c : cases) {
        l.SetLocaleText(c.content, c.params);
        EXPECT_EQ(l.text(), c.shown) << c.name;
    }
    l.SetLocaleText("common_ok");
    l.SetLocaleText(std::nullopt);  // not managed: left as it is
    EXPECT_EQ(l.text(), "OK");
    l.SetLocaleText("greet", std::vector<LocaleParamValue>(KeloRichTextUI::kMaxParams + 1, int64_t(1)));
    EXPECT_EQ(l.text(), "OK");  // refused
}

TEST_F(Labels, ABadTranslationFailsItsOwnLabelNotTheLanguageSwitch) {
    auto& first = Authored("First", "title");
    auto& broken = Authored("Broken", "title");
    auto& last = Authored("Last", "title");
    broken.SetLocaleText("bad", {int64_t(1)});
    last.SetLocaleText("greet", {std::string("hero"), int64_t(3)});
    Strings order;
    first.manualAction = [&] { order.push_back("manual:" + first.text()); };
    first.languageStyle = "serif";
    lua.style = [&] {
        return TextStyleCallback([&](Component* c, const std::string& style) {
            if (c == &first) order.push_back("style:" + style + ":" + first.text());
        });
    };
    Locale::Instance().langCfgDict = {{"title", "Titre"}, {"bad", "{0} et {1}"}, {"greet", "Salut {0}, {1}"}, {"hero", "Héros"}};
    KeloTest::LogCapture log;
    LanguageChanged();
    EXPECT_EQ(first.text(), "Titre");
    EXPECT_EQ(broken.text(), "{0} et {1}");
    EXPECT_EQ(last.text(), "Salut Héros, 3");
    EXPECT_EQ(order, (Strings{"manual:Title", "style:serif:Titre"}));  // before and after the new text
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("Broken"), std::string::npos) << log.Errors()[0];

    // A manual action that destroys its label stops that label alone.
    first.manualAction = [&] { DestroyImmediate(&first.gameObject()); };
    LanguageChanged();
    EXPECT_FALSE(GameObject::Find("First"));
    EXPECT_EQ(last.text(), "Salut Héros, 3");
}

}  // namespace

namespace {

TEST_F(Labels, TextSizeOfOneLineOrWrappedAndTheShownTextKept) {
    auto& l = Authored("Sized", "common_ok");
    auto& rt = dynamic_cast<RectTransform&>(l.transform());
    rt.SetSizeDelta({120, 200});
    l.SetFontSize(20);
    Vector2 one = l.GetTextSize();
    const auto& line = l.layout().lines.at(0);
    EXPECT_GT(one.x, 0);
    EXPECT_EQ(one.x, line.width);
    EXPECT_NEAR(one.y, line.ascender - line.descender, 1e-4);

    // Another text, wrapped over several lines: the available width, the height per line.
    Vector2 wrapped = l.GetTextSize("many words that cannot fit in one short line");
    EXPECT_EQ(l.text(), "OK");  // the shown text is back
    EXPECT_EQ(wrapped.x, 120);
    EXPECT_GT(wrapped.y, 2 * one.y - 1e-3);
    EXPECT_EQ(l.GetTextSize("OK"), one);
}

}  // namespace
