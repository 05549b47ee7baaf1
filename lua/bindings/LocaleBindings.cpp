// The locale service and its components as scripts see them: Kelo.Locale (Kelo.Locale.Instance),
// Kelo.LocaleTextParam and the six locale components. Records come back as tables
// ({l = {{k = ..., v = ...}, ...}}); format arguments are a table of plain values or of
// LocaleTextParam. Listeners are Lua functions; adding and removing the same function matches.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "locale/Locale.h"
#include "locale/LocaleComponents.h"
#include "lua/bindings/ComponentLookup.h"
#include "lua/bindings/HostBindings.h"
#include "platform/lua/LuaTable.h"
#include "platform/lua/binding/LuaClass.h"

namespace Kelo::detail {

using Engine::Lua::LuaClass;
using Engine::Lua::LuaTable;
using Engine::Lua::LuaValue;

namespace {

using Param = std::shared_ptr<LocaleTextParam>;

// Keeps the order of the items, numbering them from 1 as Lua lists expect. An empty vector gives
// an empty table, so callers that need to tell "no items" from "nothing loaded" must test for that
// before calling.
LuaTable ItemsTable(lua_State* L, const std::vector<ConfigTextItem>& items) {
    LuaTable list = LuaTable::New(L);
    int64_t i = 0;
    for (const auto& item : items) {
        LuaTable t = LuaTable::New(L);
        t.Set("k", item.k);
        t.Set("v", item.v);
        list.Set(++i, t);
    }
    return list;
}

// Bounded like every script argument: a format takes at most this many.
constexpr int64_t kMaxFormatArguments = 256;

// Turns a script's argument list into typed values, one output per index from 1 to the table's
// length, so the position of each argument is kept. A nil inside that range becomes an empty
// string instead of being dropped, which would shift the later arguments. Values of other kinds,
// such as a nested table, are passed as their Describe text.
std::vector<LocaleParamValue> ValueParams(const LuaTable& table) {
    const int64_t n = table.Length();
    // Checked before anything is converted: 256 arguments pass, 257 throw.
    if (n > kMaxFormatArguments)
        throw std::invalid_argument("SetText: " + std::to_string(n) + " format arguments, at most " +
                                    std::to_string(kMaxFormatArguments));
    std::vector<LocaleParamValue> out;
    for (int64_t i = 1; i <= n; ++i) {
        Param p;
        // The test of p guards the dereference below, since a successful TryGet alone does not
        // show that the pointer is set.
        if (table.TryGet(i, p) && p) {
            // The parameter object is copied into the vector, so a script that edits its
            // LocaleTextParam afterwards does not alter the arguments already handed over.
            out.emplace_back(*p);
            continue;
        }
        LuaValue v = table.Get<LuaValue>(i);
        // The first matching test wins. Integers are tested before floats, so 3 is passed on as an
        // integer and 2.5 as a floating-point number.
        if (auto b = v.ToBool()) out.emplace_back(*b);
        else if (v.IsInteger()) out.emplace_back(*v.ToInteger());
        else if (v.IsFloat()) out.emplace_back(*v.ToNumber());
        else if (auto* s = v.ToString()) out.emplace_back(*s);
        else out.emplace_back(v.IsNil() ? std::string() : v.Describe());
    }
    return out;
}

// For components whose SetText takes only LocaleTextParam. It builds on ValueParams, so the limit
// of 256 and the handling of nil hold here too. Entries that already are LocaleTextParam keep
// their needTranslate flag; the others are turned into text and wrapped, so the list {5, p}
// becomes a new parameter with the text of 5 followed by a copy of p.
std::vector<LocaleTextParam> TypedParams(const LuaTable& table) {
    std::vector<LocaleTextParam> out;
    for (const auto& v : ValueParams(table)) {
        if (auto* p = std::get_if<LocaleTextParam>(&v)) out.push_back(*p);
        else out.emplace_back(LocaleParamText(v));
    }
    return out;
}

// Binds what the three text components share; C is the component and Label the widget type its
// SetComponent accepts. mContent and mText get no setter, so scripts change the text through
// SetText. The class object is returned so that the caller can chain what differs, such as the
// SetText that takes a parameter table.
template <class C, class Label>
LuaClass<C> BindTextComponent(lua_State* L, const char* name) {
    LuaClass<C> c(L, name);
    c.template Base<Engine::Component>()
        .Property("manualAction", [](const C& t) { return t.manualAction; },
                  [](C& t, Engine::Delegate<void()> a) { t.manualAction = std::move(a); })
        .Property("mContent", [](const C& t) { return t.mContent; })
        .Property("mText", [](const C& t) { return t.mText; })
        .Method("SetComponent", [](C& t, Label* label) { t.SetComponent(label); })
        .Method("SetText", [](C& t, std::string content) { t.SetText(std::move(content)); })
        .Method("UpdateText", &C::UpdateText)
        .Method("Handler", &C::Handler)
        .Method("Awake", &C::Awake)
        .Method("OnDestroy", &C::OnDestroy);
    return c;
}

}  // namespace

// Runs for each interpreter, as part of BindHost. The class bindings belong to L and are made
// again for each state, while the component kinds are registered once per process. Methods that
// build tables capture L, so their results are created in the state they were bound for.
void BindLocale(lua_State* L) {
    RegisterLocaleComponents();
    static std::once_flag once;
    // The flag is shared by all interpreters, so binding a second one skips this block. These full
    // names also appear in the class bindings below and in kCatalogue in HostBindings.cpp; a
    // rename has to change all three, or the start-up chunk may no longer find the type.
    std::call_once(once, [] {
        RegisterComponentKind<TextLocale>("Kelo.TextLocale");
        RegisterComponentKind<RichTextLocale>("Kelo.RichTextLocale");
        RegisterComponentKind<TextMeshLocale>("Kelo.TextMeshLocale");
        RegisterComponentKind<ImageLocale>("Kelo.ImageLocale");
        RegisterComponentKind<RawImageLocale>("Kelo.RawImageLocale");
        RegisterComponentKind<GameObjectLocale>("Kelo.GameObjectLocale");
    });

    // Both constructors return a shared_ptr, the same holder type that ValueParams asks for when
    // it looks for a LocaleTextParam in an argument table.
    LuaClass<LocaleTextParam>(L, "Kelo.LocaleTextParam")
        .Constructor([](std::string content) { return std::make_shared<LocaleTextParam>(std::move(content)); })
        .Constructor([](std::string content, bool needTranslate) {
            return std::make_shared<LocaleTextParam>(std::move(content), needTranslate);
        })
        .Field("content", &LocaleTextParam::content)
        .Field("needTranslate", &LocaleTextParam::needTranslate);

    LuaClass<Locale>(L, "Kelo.Locale")
        .StaticProperty("Instance", [] { return Locale::InstancePtr(); })
        .Static("initDefaultLanguage", [] { return Locale::initDefaultLanguage(); })
        .Property("language", &Locale::language, &Locale::setLanguage)
        .Property("languageName", [](const Locale& l) { return l.languageName; },
                  [](Locale& l, std::optional<std::string> name) { l.languageName = std::move(name); })
        .Property("getPrefabLanguageName", [](const Locale& l) { return l.getPrefabLanguageName; },
                  [](Locale& l, std::function<std::optional<std::string>(std::string, std::string, std::string)> f) {
                      // The stored function takes three strings and returns an optional one, so a
                      // resolver may decline to give a name. Assigning a new function replaces the
                      // former one.
                      l.getPrefabLanguageName = std::move(f);
                  })
        .Method("SetLanguage", &Locale::SetLanguage)
        .Method("GetText", [](const Locale& l, std::string content) { return l.GetText(content); })
        .Method("GetImagePath", [](const Locale& l, std::string path) { return l.GetImagePath(path); })
        .Method("GetPrefabPath", [](const Locale& l, std::string path) { return l.GetPrefabPath(path); })
        .Method("GetLanguageName", [](Locale& l, int32_t language) { return l.GetLanguageName(language); })
        .Method("FindLanguageIndex", [](const Locale& l, std::string match) { return l.FindLanguageIndex(match); })
        .Method("GetLanguageConfig", [L](Locale& l) -> std::optional<LuaTable> {
            const auto& config = l.GetLanguageConfig();
            // A missing config gives an empty optional, which differs from a config without
            // languages: that one gives {l = {}}.
            if (!config) return std::nullopt;
            LuaTable list = LuaTable::New(L);
            int64_t i = 0;
            for (const auto& item : config->l) {
                LuaTable t = LuaTable::New(L);
                t.Set("k", static_cast<int64_t>(item.k));
                t.Set("v", item.v);
                list.Set(++i, t);
            }
            // The list is wrapped under "l" to keep the shape of the C++ record, so a script reads
            // the first entry as config.l[1].k and config.l[1].v.
            LuaTable record = LuaTable::New(L);
            record.Set("l", list);
            return record;
        })
        .Method("GetLanguageDict", [L](const Locale& l, int32_t index) {
            LuaTable t = LuaTable::New(L);
            // Here the key indexes the table directly, unlike the lists of k/v records above, so a
            // script reads dict[k]. Iterating it with pairs follows no fixed order.
            for (const auto& [k, v] : l.GetLanguageDict(index)) t.Set(k, v);
            return t;
        })
        .Method("LoadDefineText", [L](Locale& l) -> std::optional<LuaTable> {
            auto items = l.LoadDefineText();
            // Tested before ItemsTable dereferences the items. On success the script gets the bare
            // list, without the "l" wrapper that GetLanguageConfig adds.
            if (!items) return std::nullopt;
            return ItemsTable(L, *items);
        })
        .Method("AddListener", [](Locale& l, Locale::Handler action) { l.AddListener(std::move(action)); })
        .Method("RemoveListener", [](Locale& l, Locale::Handler action) { l.RemoveListener(action); })
        .Method("OnDestroy", &Locale::OnDestroy);

    BindTextComponent<TextLocale, Engine::Text>(L, "Kelo.TextLocale")
        .Method("SetText", [](TextLocale& t, std::string content, LuaTable param) {
            // The table is converted in full before SetText is entered, so a list that is too long
            // throws and leaves the component untouched. Numbers and booleans keep their types on
            // this path.
            t.SetText(std::move(content), ValueParams(param));
        })
        .Property("_mText", [](TextLocale& t) { return Engine::Ref<Engine::Text>(t._mText()); },
                  [](TextLocale& t, Engine::Text* label) { t.Set_mText(label); });
    // Differs from TextLocale only in the widget type. In both, mText reads the field directly,
    // whereas _mText goes through the _mText() and Set_mText() methods; keep the two apart when
    // changing either.
    BindTextComponent<RichTextLocale, Engine::RichText>(L, "Kelo.RichTextLocale")
        .Method("SetText", [](RichTextLocale& t, std::string content, LuaTable param) {
            t.SetText(std::move(content), ValueParams(param));
        })
        .Property("_mText", [](RichTextLocale& t) { return Engine::Ref<Engine::RichText>(t._mText()); },
                  [](RichTextLocale& t, Engine::RichText* label) { t.Set_mText(label); });
    // Its label is an Engine::RichText too, but its SetText takes LocaleTextParam entries, hence
    // TypedParams instead of ValueParams. No _mText property is bound here, so scripts set the
    // label through SetComponent.
    BindTextComponent<TextMeshLocale, Engine::RichText>(L, "Kelo.TextMeshLocale")
        .Method("SetText", [](TextMeshLocale& t, std::string content, LuaTable param) {
            t.SetText(std::move(content), TypedParams(param));
        });

    // mPath is bound without a setter; scripts change the path through the component's methods, so
    // its own code runs on each change instead of a bare assignment.
    LuaClass<ImageLocale>(L, "Kelo.ImageLocale")
        .Base<Engine::Component>()
        .Property("mPath", [](const ImageLocale& c) { return c.mPath; })
        .Method("SetComponent", [](ImageLocale& c, Engine::Image* image) { c.SetComponent(image); })
        .Method("GetImage", [](const ImageLocale& c) { return c.mImage; })
        .Method("SetSprite", [](ImageLocale& c, std::string path) { c.SetSprite(std::move(path)); })
        .Method("SetSpritePath", [](ImageLocale& c, std::string path) { c.SetSpritePath(std::move(path)); })
        .Method("GetSpritePath", [](const ImageLocale& c) { return c.GetSpritePath(); })
        .Method("ResetPath", &ImageLocale::ResetPath)
        .Method("Handler", &ImageLocale::Handler)
        .Method("Awake", &ImageLocale::Awake)
        .Method("OnDestroy", &ImageLocale::OnDestroy);

    // Follows ImageLocale with textures in place of sprites, and mPath is again bound without a
    // setter. GetImage and ResetPath have no counterpart here, so a script written for both kinds
    // cannot rely on them.
    LuaClass<RawImageLocale>(L, "Kelo.RawImageLocale")
        .Base<Engine::Component>()
        .Property("mPath", [](const RawImageLocale& c) { return c.mPath; })
        .Method("SetComponent", [](RawImageLocale& c, Engine::RawImage* image) { c.SetComponent(image); })
        .Method("SetTexture", [](RawImageLocale& c, std::string path) { c.SetTexture(std::move(path)); })
        .Method("SetTexturePath", [](RawImageLocale& c, std::string path) { c.SetTexturePath(std::move(path)); })
        .Method("GetTexturePath", [](const RawImageLocale& c) { return c.GetTexturePath(); })
        .Method("Handler", &RawImageLocale::Handler)
        .Method("Awake", &RawImageLocale::Awake)
        .Method("OnDestroy", &RawImageLocale::OnDestroy);

    // Unlike in the two image components, mPath can be written here. The setter only stores the
    // string and does not call Handler, so the assignment by itself triggers no update. preAction
    // and afterAction each hold one delegate, and assigning another replaces it.
    LuaClass<GameObjectLocale>(L, "Kelo.GameObjectLocale")
        .Base<Engine::Component>()
        .Property("mPath", [](const GameObjectLocale& c) { return c.mPath; },
                  [](GameObjectLocale& c, std::string path) { c.mPath = std::move(path); })
        .Property("preAction", [](const GameObjectLocale& c) { return c.preAction; },
                  [](GameObjectLocale& c, Engine::Delegate<void()> a) { c.preAction = std::move(a); })
        .Property("afterAction", [](const GameObjectLocale& c) { return c.afterAction; },
                  [](GameObjectLocale& c, Engine::Delegate<void()> a) { c.afterAction = std::move(a); })
        .Method("SetComponent", [](GameObjectLocale& c, Engine::GameObject* go) { c.SetComponent(go); })
        .Method("Handler", &GameObjectLocale::Handler)
        .Method("Awake", &GameObjectLocale::Awake)
        .Method("OnDestroy", &GameObjectLocale::OnDestroy);
}

}  // namespace Kelo::detail
