// Text entry: a click focuses the field, typed text and the editing keys reach the focused one in
// the input stage, the character limit counts characters, and handlers may destroy the field.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lua/bindings/HostBindings.h"
#include "platform/lua/LuaEnv.h"
#include "platform/lua/LuaError.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "tests/ui/UiFixture.h"

using namespace Engine;

namespace {

// A limit of 0 means no limit, so "hello" comes back whole, while 3 gives "hel". The limit counts
// characters, not bytes: 2 keeps "日本", which is six bytes in UTF-8, and a multi-byte character is
// kept whole or left out entirely. Invalid bytes are dropped even when no limit applies.
TEST(Utf8Cut, KeepsWholeCharactersUpToTheLimit) {
    struct Case { std::string text; int limit; std::string expected; };
    const Case cases[] = {
        {"hello", 0, "hello"},
        {"hello", 3, "hel"},
        {"日本語テキスト", 2, "日本"},
        {"a\xC3\xA9z", 2, "a\xC3\xA9"},
        {"a\xFF\xFE" "b", 0, "ab"},           // bytes that begin no character are dropped
        {"ab\xE6\x97", 0, "ab"},              // a character cut short at the end
        {"\xF0\x9F\x98\x80x", 1, "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(CutUtf8(c.text, c.limit), c.expected) << c.text << " / " << c.limit;
}

// Gives each test a fresh field in the middle of the canvas, with a label for its text and a
// placeholder. Both events write to one log, so a test can check the order of value changes and
// the end of an edit together.
class InputFields : public KeloTest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        auto& go = Box("Field", *canvasObject, {0, 0}, {200, 40});
        // A graphic on the field's own object gives pointer raycasts something to hit; they return
        // graphics.
        go.AddComponent<Image>();
        field = &go.AddComponent<InputField>();
        label = &Box("Label", go, {0, 0}, {200, 40}).AddComponent<Text>();
        hint = &Box("Hint", go, {0, 0}, {200, 40}).AddComponent<Text>();
        field->SetTextComponent(label);
        field->SetPlaceholder(hint);
        // Registered before a test adds handlers of its own, so this one has already run when a
        // later handler destroys the field.
        field->onValueChanged.Add([this](std::string v) { log.push_back("value " + v); });
        field->onEndEdit.Add([this](std::string v) { log.push_back("end " + v); });
    }
    InputField* field = nullptr;
    Text* label = nullptr;
    Text* hint = nullptr;
    std::vector<std::string> log;
};

// With a limit of 4, "ab" leaves room for two of the three characters in "日本語", giving "ab日本";
// Backspace then removes one whole character, giving "ab日". Each queued item raises its own value
// notice, though all are handled in one step.
TEST_F(InputFields, TypingReachesOnlyTheFocusedField) {
    InputField::QueueText("lost");
    // The step uses up text that has no focused field to go to. Were it kept in the queue, "lost"
    // would turn up in the field after the click below.
    Step();
    EXPECT_EQ(field->text(), "") << "nothing is focused yet";
    EXPECT_TRUE(hint->gameObject().activeSelf());
    // The field is centred on the 400x200 screen. Click processes its own input, so the focus can
    // be checked without another Step.
    Click({200, 100});
    EXPECT_TRUE(field->isFocused());
    field->SetCharacterLimit(4);
    InputField::QueueText("ab");
    InputField::QueueText("日本語");
    InputField::QueueKey(InputField::Key::Backspace);
    Step();
    EXPECT_EQ(field->text(), "ab日");
    EXPECT_EQ(label->text(), "ab日");
    EXPECT_FALSE(hint->gameObject().activeSelf()) << "the placeholder hides while there is text";
    InputField::QueueKey(InputField::Key::Return);
    // Queued behind Return in the same step, so it arrives after the focus has gone and must be
    // dropped.
    InputField::QueueText("after");
    Step();
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(field->text(), "ab日");
    EXPECT_EQ(log, (std::vector<std::string>{"value ab", "value ab日本", "value ab日", "end ab日"}));
}

// Being read-only blocks editing but not focus. Turning interactable off leaves an existing focus
// alone too, whereas deactivating the object clears it at once, without a step.
TEST_F(InputFields, ReadOnlyAndDisabledFieldsTakeNothing) {
    field->readOnly = true;
    Click({200, 100});
    InputField::QueueText("x");
    InputField::QueueKey(InputField::Key::Backspace);
    Step();
    EXPECT_EQ(field->text(), "");
    field->SetInteractable(false);
    EXPECT_TRUE(field->isFocused());
    field->gameObject().SetActive(false);
    EXPECT_FALSE(field->isFocused()) << "a disabled field loses the focus";
    EXPECT_EQ(InputField::focused(), nullptr);
}

// The first character destroys the field while "b" and Return are still queued. The rest of the
// queue must not reach the dead field, and `field` dangles after the step, so the checks go
// through the Ref.
TEST_F(InputFields, AHandlerThatDestroysTheFieldEndsTheInput) {
    Ref<InputField> ref(field);
    field->onValueChanged.Add([this](std::string) { DestroyImmediate(&field->gameObject()); });
    Click({200, 100});
    InputField::QueueText("a");
    InputField::QueueText("b");
    InputField::QueueKey(InputField::Key::Return);
    Step();
    EXPECT_FALSE(ref);
    EXPECT_EQ(InputField::focused(), nullptr);
}

class InputFieldLua : public KeloTest::UiTest {
protected:
    // The bindings are registered before the interpreter is created, and it is prepared before any
    // chunk runs.
    void SetUp() override {
        UiTest::SetUp();
        Kelo::RegisterHostBindings();
        env = std::make_unique<Lua::LuaEnv>();
        Kelo::PrepareInterpreter(*env);
    }
    // Scripts attach Lua functions to components as listeners, so the UI objects must go while the
    // interpreter still exists.
    void TearDown() override {
        UiTest::TearDown();
        env.reset();
    }
    // Returns the Lua error's message, or an empty string on success, so one helper serves both
    // chunks that must pass and chunks that must fail.
    std::string Run(const std::string& chunk) {
        try {
            env->DoString(chunk, "test");
        } catch (const Lua::LuaException& e) {
            return e.Message();
        }
        return {};
    }
    std::unique_ptr<Lua::LuaEnv> env;
};

// Pointer and key input from a script is only queued, hence a Step after each chunk that sends
// some. `field` and `ended` are Lua globals because locals would not outlive their chunk. The
// limit of 5 cuts "Kelo rocks" to "Kelo ", the space included.
TEST_F(InputFieldLua, ScriptsBuildAFieldAndHearTheEdit) {
    ASSERT_EQ(Run(R"lua(
local canvas = Engine.GameObject.Find("Canvas")
local go = Engine.GameObject("Name")
go:AddComponent("Engine.RectTransform"):SetParent(canvas.transform, false)
go.transform.sizeDelta = Engine.Vector2(200, 40)
go:AddComponent("Engine.UI.Image")
field = go:AddComponent("Engine.UI.InputField")
local label = Engine.GameObject("Label")
label:AddComponent("Engine.RectTransform"):SetParent(go.transform, false)
field.textComponent = label:AddComponent("Engine.UI.Text")
field.characterLimit = 5
ended = nil
field:AddEndEditListener(function(text) ended = text end)
Engine.UI.PointerInput.Click(200, 100)
)lua"), "");
    Step();
    ASSERT_EQ(Run(R"lua(
assert(field.isFocused)
Engine.UI.PointerInput.Type("Kelo rocks")
Engine.UI.PointerInput.Key("Return")
)lua"), "");
    Step();
    EXPECT_EQ(Run(R"lua(
assert(ended == "Kelo ", tostring(ended))
assert(field.text == "Kelo " and field.textComponent.text == "Kelo " and not field.isFocused)
)lua"), "");
    std::string bad = Run("Engine.UI.PointerInput.Key('Tab')");
    // Searches for the text instead of comparing the whole message, which may carry more around
    // it.
    EXPECT_NE(bad.find("'Tab' is not a key (Backspace, Return, Escape)"), std::string::npos) << bad;
}

}  // namespace
