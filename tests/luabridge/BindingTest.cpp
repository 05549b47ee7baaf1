// Class binding: methods, overloads, properties, statics, enums, inheritance, engine objects that
// die under a script, and C++ exceptions turned into Lua errors.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/lua/LuaBridge.h"
#include "tests/luabridge/LuaPrint.h"

using namespace Engine;
using namespace Engine::Lua;

namespace {

// Engine object whose destruction the test controls.
class Unit : public Object {
public:
    explicit Unit(std::string name) : Object(std::move(name)) {}
    std::string_view TypeName() const override { return "Test.Unit"; }
    // The object is flagged destroyed but its memory stays owned by World::units, so a test can
    // look at "destroyed but still allocated" apart from "freed", which happens when the vector is
    // cleared.
    void Kill() { MarkDestroyed(); }
    void SetActive(bool a) { active = a; }
    // Returns the hp left, not the damage dealt: a fresh unit hit for 4 gives 10 - 4 = 6. Nothing
    // stops hp from going below zero.
    int Damage(int amount) { return hp -= amount; }
    int hp = 10;
    bool active = false;
};

// Adds one method to Unit and overrides TypeName with the name it is bound under, so a Hero handed
// out through a Unit pointer can still be told apart from a plain Unit.
class Hero final : public Unit {
public:
    explicit Hero(std::string name) : Unit(std::move(name)) {}
    std::string_view TypeName() const override { return "Test.Hero"; }
    std::string Shout() const { return "for " + Name(); }
};

// The values have gaps on purpose of the checks below: Epic is third in the list but has the value
// 5, so a binding that passed positions instead of values would be caught.
enum class Rarity { Common = 0, Rare = 2, Epic = 5 };

struct Item {
    std::string name;
    Rarity rarity = Rarity::Common;
};

// Plain host object shared with Lua.
class Inventory {
public:
    // Forwards to the counted overload with a count of 1. Both share one name so that Lua's choice
    // by argument count can be tested.
    void Add(const std::string& item) { Add(item, 1); }
    // A count of zero or less adds nothing, since the loop body is not entered.
    void Add(const std::string& item, int count) {
        for (int i = 0; i < count; ++i) _items.push_back(item);
    }
    // Each comparison yields a bool that is added as 0 or 1. An unknown item gives 0.
    int Count(std::string_view item) const {
        int n = 0;
        for (auto& i : _items) n += i == item;
        return n;
    }
    std::vector<std::string> Items() const { return _items; }
    int Capacity() const { return _capacity; }
    // The check comes before the assignment, so a refused negative value leaves the old capacity
    // in place. Zero is accepted.
    void SetCapacity(int c) {
        if (c < 0) throw std::invalid_argument("capacity must not be negative");
        _capacity = c;
    }
    std::string owner = "nobody";
    // Being const, this member can be bound for reading but not written; the error test expects
    // "Inventory.slots is read-only" when a script tries.
    const int slots = 4;

private:
    std::vector<std::string> _items;
    int _capacity = 8;
};

// Counts live instances, to prove C++ destructors run when a bound call fails.
struct Tracker {
    static inline int live = 0;
    Tracker() { ++live; }
    ~Tracker() { --live; }
    // An implicit copy would skip the increment but still run the decrement, so live would drift
    // below the true number. Deleting it keeps the count balanced.
    Tracker(const Tracker&) = delete;
};

// units owns the engine objects that scripts see, so clearing it frees them while userdata may
// still refer to them. lastInventory is a bare address kept for comparison; it owns nothing and
// must not be dereferenced once the inventory may be gone.
struct World {
    static inline std::vector<std::unique_ptr<Unit>> units;
    static inline Inventory* lastInventory = nullptr;
};

// Has the signature LuaBindings::Add takes, and works on whatever state it is given, so it can run
// once for each interpreter. Error texts and listings in the tests repeat these names, types and
// overload orders, so a change here usually needs one there.
void BindTestApi(lua_State* L) {
    // No constructor is bound for Unit or Hero: scripts get them from World.Spawn or from the
    // host, which keeps ownership in World::units.
    LuaClass<Unit>(L, "Test.Unit")
        .Method("SetActive", &Unit::SetActive)
        .Method("Damage", &Unit::Damage)
        .Property("active", [](const Unit& u) { return u.active; })
        .Field("hp", &Unit::hp)
        .Property("name", [](const Unit& u) { return u.Name(); }, [](Unit& u, std::string n) { u.SetName(std::move(n)); });
    LuaClass<Hero>(L, "Test.Hero").Base<Unit>().Method("Shout", &Hero::Shout);
    LuaEnum<Rarity>(L, "Test.Rarity").Value("Common", Rarity::Common).Value("Rare", Rarity::Rare).Value("Epic", Rarity::Epic);
    LuaClass<Item>(L, "Test.Item")
        .Constructor<>()
        .Field("name", &Item::name)
        .Field("rarity", &Item::rarity);
    // Add is overloaded, so &Inventory::Add alone is ambiguous; the casts pick one signature each.
    // The one-argument form is bound first, and the listing test relies on that order.
    LuaClass<Inventory>(L, "Test.Inventory")
        .Constructor<>()
        .Method("Add", static_cast<void (Inventory::*)(const std::string&)>(&Inventory::Add))
        .Method("Add", static_cast<void (Inventory::*)(const std::string&, int)>(&Inventory::Add))
        .Method("Count", &Inventory::Count)
        .Method("Items", &Inventory::Items)
        .Property("Capacity", &Inventory::Capacity, &Inventory::SetCapacity)
        .Field("owner", &Inventory::owner)
        .Field("slots", &Inventory::slots);
    // Spawn returns Ref<Unit> for heroes too, so the bridge has to find the real class by itself.
    // TotalHp counts a null entry as 0, Heal without an amount adds 1, and Fail keeps a Tracker on
    // its stack while it throws, so a skipped destructor would leave live above 0.
    LuaClass<World>(L, "Test.World")
        .Static("Spawn", [](std::string name, bool hero) -> Ref<Unit> {
            if (hero) World::units.push_back(std::make_unique<Hero>(std::move(name)));
            else World::units.push_back(std::make_unique<Unit>(std::move(name)));
            return Ref<Unit>(World::units.back().get());
        })
        .Static("IsNull", [](Ref<Object> o) { return !o; })
        .Static("TotalHp", [](const std::vector<Unit*>& us) {
            int total = 0;
            for (auto* u : us) total += u ? u->hp : 0;
            return total;
        })
        .Static("Heal", [](Unit& u, std::optional<int> amount) { u.hp += amount.value_or(1); })
        .Static("Twice", [](int64_t v) { return v * 2; })
        .Static("Twice", [](double v) { return v * 2; })
        .Static("Twice", [](const std::string& s) { return s + s; })
        .Static("Rare", [](Rarity r) { return r == Rarity::Rare; })
        .Static("Keep", [](std::shared_ptr<Inventory> inv) { World::lastInventory = inv.get(); return inv; })
        .Static("Fail", [](std::string what) {
            Tracker t;
            throw std::runtime_error(what);
        })
        .StaticProperty("Count", [] { return static_cast<int>(World::units.size()); })
        .Constant("Version", std::string("1.2"));
    // Exposes the counter itself to Lua, so a script can read it right after a failed call, before
    // control is back in the test.
    LuaClass<Tracker>(L, "Tracker").StaticProperty("live", [] { return Tracker::live; });
}

struct BindingTest : ::testing::Test {
    void SetUp() override {
        // World::units is static and outlives a fixture, so it is emptied first; tests rely on
        // units[0] and on Count starting from zero.
        World::units.clear();
        LuaBindings::Clear();
        // The binder must be registered before the LuaEnv is made, because nothing afterwards
        // applies it to env.
        LuaBindings::Add(BindTestApi);
        env = std::make_unique<LuaEnv>();
    }
    void TearDown() override {
        // The interpreter goes before the units, so whatever it still refers to exists while it
        // shuts down.
        env.reset();
        LuaBindings::Clear();
        World::units.clear();
    }
    std::vector<LuaValue> Run(std::string_view code) { return env->DoString(code, "@test"); }
    // Code that runs without raising yields "(no error)", so a missing error shows up as a
    // readable mismatch in EXPECT_EQ. Exceptions of other types are not caught and fail the test.
    std::string ErrorOf(std::string_view code) {
        try {
            env->DoString(code, "@test");
        } catch (const LuaException& e) {
            return e.Message();
        }
        return "(no error)";
    }
    std::unique_ptr<LuaEnv> env;
};

// One sword and three arrows make four entries in Items(), while Count tells them apart as 1 and
// 3. Capacity goes through its setter and getter, owner straight to the field.
TEST_F(BindingTest, MethodsPropertiesAndFieldsOfSharedObjects) {
    auto r = Run(R"(
        local inv = Test.Inventory()
        inv:Add("sword")
        inv:Add("arrow", 3)
        inv.owner = "ana"
        inv.Capacity = 12
        return inv:Count("arrow"), inv:Count("sword"), #inv:Items(), inv.owner, inv.Capacity, inv.slots)");
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0], LuaValue(3));
    EXPECT_EQ(r[1], LuaValue(1));
    EXPECT_EQ(r[2], LuaValue(4));
    EXPECT_EQ(r[3], LuaValue("ana"));
    EXPECT_EQ(r[4], LuaValue(12));
    EXPECT_EQ(r[5], LuaValue(4));
}

// Twice has an integer, a float and a string overload. The literal 3 must take the integer one and
// give integer 6, while 1.5 takes the float one and gives 3.0, which must not collapse into
// integer 3.
TEST_F(BindingTest, OverloadsChosenByCountAndKind) {
    auto r = Run(R"(
        local W = Test.World
        return math.type(W.Twice(3)), W.Twice(3), math.type(W.Twice(1.5)), W.Twice(1.5), W.Twice("ab"))");
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0], LuaValue("integer"));
    EXPECT_EQ(r[1], LuaValue(6));
    EXPECT_EQ(r[2], LuaValue("float"));
    EXPECT_EQ(r[3], LuaValue(3.0));
    EXPECT_EQ(r[4], LuaValue("abab"));
    // A table fits none of the three overloads, so the message lists the argument kinds instead of
    // blaming a single argument.
    EXPECT_EQ(ErrorOf("Test.World.Twice({})"), "test:1: no overload of 'World.Twice' takes (table)");
}

// Heal runs once with its default and once with 5, so hp goes 10 + 1 + 5 = 16. Enum values arrive
// in Lua as integers: Rare is 2, and passing 0 means Common, so W.Rare(0) is false.
TEST_F(BindingTest, StaticsEnumsConstantsAndOptionalArguments) {
    auto r = Run(R"(
        local W = Test.World
        local u = W.Spawn("a", false)
        W.Heal(u)
        W.Heal(u, 5)
        return W.Count, W.Version, Test.Rarity.Rare, W.Rare(Test.Rarity.Rare), W.Rare(0), u.hp)");
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0], LuaValue(1));
    EXPECT_EQ(r[1], LuaValue("1.2"));
    EXPECT_EQ(r[2], LuaValue(2));
    EXPECT_EQ(r[3], LuaValue(true));
    EXPECT_EQ(r[4], LuaValue(false));
    EXPECT_EQ(r[5], LuaValue(16));

    // The enum field is written from Lua and read back as its integer value, 5 for Epic.
    auto item = Run("local i = Test.Item() i.name = 'gem' i.rarity = Test.Rarity.Epic return i.name, i.rarity");
    EXPECT_EQ(item[0], LuaValue("gem"));
    EXPECT_EQ(item[1], LuaValue(5));
}

// The hero drops to 10 - 4 = 6 through Unit's Damage, and the new plain unit has 10, so TotalHp
// over both is 16. Shout is declared on Hero alone, so finding it proves the value was not treated
// as a mere Unit.
TEST_F(BindingTest, InheritanceReachesBaseMembersAndPassesDerivedAsBase) {
    auto r = Run(R"(
        local h = Test.World.Spawn("kai", true)     -- returned as Ref<Unit>, seen as its bound class
        h:Damage(4)
        return h:Shout(), h.hp, Test.World.TotalHp({h, Test.World.Spawn("b", false)}), h.name)");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0], LuaValue("for kai"));
    EXPECT_EQ(r[1], LuaValue(6));
    EXPECT_EQ(r[2], LuaValue(16));
    EXPECT_EQ(r[3], LuaValue("kai"));
}

// Lua compares userdata by identity, so scripts can use host objects as table keys or with == only
// if the same object always comes back as the same userdata.
TEST_F(BindingTest, OneObjectIsOneUserdata) {
    World::units.push_back(std::make_unique<Hero>("h"));
    Hero* hero = static_cast<Hero*>(World::units.back().get());
    // The same address goes in once as Ref<Unit> and once as Hero*. rawequal skips metamethods, so
    // it passes for one shared userdata and not for two that merely compare equal; Shout then
    // works through the global set as Ref<Unit>.
    env->SetGlobal("asUnit", Ref<Unit>(hero));
    env->SetGlobal("asHero", hero);
    auto r = Run("return rawequal(asUnit, asHero), asUnit:Shout()");
    EXPECT_EQ(r[0], LuaValue(true));
    EXPECT_EQ(r[1], LuaValue("for h"));
    auto inv = std::make_shared<Inventory>();
    env->SetGlobal("inv", inv);
    env->SetGlobal("inv2", inv);
    EXPECT_EQ(Run("return rawequal(inv, inv2)")[0], LuaValue(true));
    // Sends the shared_ptr from Lua to the host and back. The address check that follows shows the
    // host received the original inventory, not a copy.
    EXPECT_EQ(Run("return Test.World.Keep(inv) == inv")[0], LuaValue(true));
    EXPECT_EQ(World::lastInventory, inv.get());
}

TEST_F(BindingTest, DestroyedEngineObjectsRaiseClearErrors) {
    Run("unit = Test.World.Spawn('ghost', false)");
    // Marks the unit destroyed without freeing it, so the messages below still name its class and
    // member.
    World::units[0]->Kill();
    struct Case { const char* code; const char* message; };
    // A method call, a property read, a property write and use as an argument each have their own
    // wording; the last also reports the position and the expected type.
    const Case cases[] = {
        {"unit:SetActive(true)", "test:1: attempt to call Unit.SetActive on a destroyed object"},
        {"return unit.active", "test:1: attempt to read Unit.active on a destroyed object"},
        {"unit.name = 'x'", "test:1: attempt to write Unit.name on a destroyed object"},
        {"Test.World.Heal(unit)", "test:1: bad argument #1 to 'World.Heal' (Test.Unit expected, got destroyed Unit)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ErrorOf(c.code), c.message);
    }
    // Index 0 looks at the destroyed unit alone: converting it to Ref<Object> must give a null Ref
    // even though its memory is still there.
    EXPECT_EQ(Run("return Test.World.IsNull(unit), Test.World.IsNull(nil)")[0], LuaValue(true));
    // The object itself is gone: the Ref held by the userdata reads null, nothing dangles.
    World::units.clear();
    // Index 1 is the tostring result. With the object freed, the text can come only from what the
    // userdata still knows, its bound type name.
    EXPECT_EQ(Run("return Test.World.IsNull(unit), tostring(unit)")[1], LuaValue("null (Test.Unit)"));
}

TEST_F(BindingTest, ArgumentAndMemberErrors) {
    Run("inv = Test.Inventory()");
    struct Case { const char* code; const char* message; };
    // Covers a wrong argument, a wrong self, a wrong property type, a lossy number, read-only
    // members, an unknown member and a setter that throws. Messages use the short class name,
    // while expected types use the full one.
    const Case cases[] = {
        {"inv:Count({})", "test:1: bad argument #1 to 'Inventory.Count' (string expected, got table)"},
        {"inv.Count(5, 'x')", "test:1: calling 'Inventory.Count' on bad self (Test.Inventory expected, got integer)"},
        {"inv.Capacity = 'big'", "test:1: bad value for 'Inventory.Capacity' (integer expected, got string)"},
        {"inv.Capacity = 1.5", "test:1: bad value for 'Inventory.Capacity' (number has no integer representation)"},
        {"inv.slots = 3", "test:1: Inventory.slots is read-only"},
        {"inv.nothing = 3", "test:1: Inventory has no member 'nothing' to set"},
        {"Test.World.Count = 3", "test:1: World.Count is read-only"},
        {"inv.Capacity = -1", "test:1: Inventory.Capacity: capacity must not be negative"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ErrorOf(c.code), c.message);
    }
    // Reading an unknown member gives nil, as with a plain Lua table, whereas writing one raises,
    // as the cases above show.
    EXPECT_EQ(Run("return inv.nothing")[0], LuaValue());
    // The float 3.0 has an exact integer value and is accepted, unlike 1.5 in the cases above; it
    // reads back as integer 3.
    EXPECT_EQ(Run("inv.Capacity = 3.0 return inv.Capacity")[0], LuaValue(3));
}

TEST_F(BindingTest, CppExceptionBecomesLuaErrorAfterDestructorsRan) {
    auto r = Run(R"(
        local ok, err = pcall(Test.World.Fail, "disk full")
        return ok, err, Tracker.live)");
    EXPECT_EQ(r[0], LuaValue(false));
    // There is no "test:1:" in front, as there is in the other error tests: here pcall calls Fail
    // directly, not a line of the chunk.
    EXPECT_EQ(r[1], LuaValue("World.Fail: disk full"));
    EXPECT_EQ(r[2], LuaValue(0));
    EXPECT_EQ(Tracker::live, 0);
}

TEST_F(BindingTest, BindersRunOnEveryNewInterpreter) {
    // The binder was added once in SetUp, yet both fresh interpreters must have the classes and
    // enums, while the fixture's own env is open too.
    for (int i = 0; i < 2; ++i) {
        LuaEnv fresh;
        auto r = fresh.DoString("local i = Test.Inventory() i:Add('a') return i:Count('a'), Test.Rarity.Epic");
        EXPECT_EQ(r[0], LuaValue(1));
        EXPECT_EQ(r[1], LuaValue(5));
    }
}

TEST_F(BindingTest, ListsWhatIsBound) {
    BindingList list = ListBindings(env->State());
    // Both pointers refer to elements of list.classes, so list must stay alive and unchanged while
    // they are used.
    const ClassDesc* hero = nullptr;
    const ClassDesc* inv = nullptr;
    for (const auto& c : list.classes) {
        if (c.fullName == "Test.Hero") hero = &c;
        if (c.fullName == "Test.Inventory") inv = &c;
    }
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(inv, nullptr);
    EXPECT_EQ(hero->baseName, "Test.Unit");
    const MemberDesc* add = nullptr;
    for (const auto& m : inv->members)
        if (m.name == "Add") add = &m;
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->kind, MemberKind::Method);
    // The two Add bindings are folded into one member with two overloads, kept in the order they
    // were bound: the single string first, then string and integer.
    ASSERT_EQ(add->overloads.size(), 2u);
    EXPECT_EQ(add->overloads[0].params, std::vector<std::string>{"string"});
    EXPECT_EQ(add->overloads[1].params, (std::vector<std::string>{"string", "integer"}));
    ASSERT_EQ(list.enums.size(), 1u);
    EXPECT_EQ(list.enums[0].values.size(), 3u);
    // The checks below look for whole lines with indentation and line breaks, so a change to the
    // text layout breaks them even if the data is right.
    std::string text = DescribeBindings(env->State());
    EXPECT_NE(text.find("class Test.Hero : Test.Unit\n  method Shout() -> string\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  property Capacity: integer (get, set)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  static Twice(number) -> number\n"), std::string::npos) << text;
}

// Signatures are written when listed: a property bound again describes the type of its last
// getter, even once the one it replaced has been collected, and a method's overloads stay in order.
TEST_F(BindingTest, ListingAfterABindingIsReplacedDescribesTheLastOne) {
    // Opens a class that SetUp has already bound and adds members to it in the live interpreter.
    // Binding a property twice replaces it, while binding a method twice adds an overload.
    lua_State* L = env->State();
    LuaClass<Item>(L, "Test.Item")
        .Property("Weight", [](const Item&) { return 1; })
        .Property("Weight", [](const Item&) { return std::string("heavy"); })
        .Method("Use", [](Item&) {})
        .Method("Use", [](Item&, int) {});
    // A full collection gets rid of the replaced getter before the listing is made, so a
    // description that still leaned on it would fail here.
    lua_gc(L, LUA_GCCOLLECT, 0);
    const ClassDesc* item = nullptr;
    BindingList list = ListBindings(L);
    for (const auto& c : list.classes)
        if (c.fullName == "Test.Item") item = &c;
    ASSERT_NE(item, nullptr);
    const MemberDesc* weight = nullptr;
    const MemberDesc* use = nullptr;
    for (const auto& m : item->members) {
        if (m.name == "Weight") weight = &m;
        if (m.name == "Use") use = &m;
    }
    ASSERT_NE(weight, nullptr);
    // The first getter returned an int and would be listed as "integer"; "string" proves the
    // second one is described.
    EXPECT_EQ(weight->type, "string");
    ASSERT_NE(use, nullptr);
    ASSERT_EQ(use->overloads.size(), 2u);
    EXPECT_TRUE(use->overloads[0].params.empty());
    EXPECT_EQ(use->overloads[1].params, std::vector<std::string>{"integer"});
}

}  // namespace
