// The pool from Lua through the real bindings: the manager's methods, the template methods of
// objects and templates, script callbacks (one that fails, ones that destroy what they are
// called about) and a shared asynchronous load.
#include <memory>

#include "lua/bindings/HostBindings.h"
#include "platform/lua/LuaEnv.h"
#include "platform/lua/LuaError.h"
#include "tests/pool/PoolTestSupport.h"

namespace PoolTest {
namespace {

using Engine::Lua::LuaValue;
using Strings = std::vector<std::string>;

// Runs Lua chunks against the pool manager of the base fixture and checks the results from C++.
// Scripts leave their results in globals or return them; Lua() runs a chunk and Global() reads a
// variable back. Answers to asynchronous loads arrive on later frames, so those tests step frames
// until a script flag or list shows them. The interpreter must outlive every pool that holds one
// of its functions, which fixes the order of the teardown.
class PoolLua : public PoolTestBase {
protected:
    void SetUp() override {
        PoolTestBase::SetUp();
        Kelo::RegisterHostBindings();
        env = std::make_unique<Engine::Lua::LuaEnv>();
        Kelo::PrepareInterpreter(*env);
    }
    void TearDown() override {
        // the pools hold the scripts' callbacks: they go before the interpreter does
        if (pm) pm->Free();
        // Destruction that Free leaves for the end of a frame happens here, while the interpreter
        // still exists.
        Frames(2);
        env.reset();
        PoolTestBase::TearDown();
    }
    // A script error becomes a test failure with its full text, and the test goes on with an empty
    // result; check the size before indexing where the chunk might fail.
    std::vector<LuaValue> Lua(const std::string& chunk) {
        try {
            return env->DoString(chunk, "test");
        } catch (const Engine::Lua::LuaException& e) {
            ADD_FAILURE() << e.FullText();
            return {};
        }
    }
    // A global without a value reads as T{}, that is false, 0 or an empty string, so a flag can be
    // polled before any callback has set it.
    template <class T>
    T Global(const char* name) {
        return env->GetGlobal<T>(name).value_or(T{});
    }
    // Held by pointer so that TearDown can destroy it at a chosen point, after the pools are freed
    // and before the base fixture goes.
    std::unique_ptr<Engine::Lua::LuaEnv> env;
};

TEST_F(PoolLua, ScriptsSpawnRecycleAndReleaseThroughObjectMethods) {
    auto out = Lua(R"(
        local pm = Kelo.PoolManager.Instance
        local tmpl = pm:LoadPrefab("Assets/Game/Prefabs/Bullet.prefab")
        events = {}
        tmpl:SetPoolEvents(function(go) events[#events + 1] = "spawn " .. go.name end,
                           function(go) events[#events + 1] = "recycle " .. go.name end)
        local a = tmpl:Spawn()
        local b = tmpl:Spawn()
        a.name, b.name = "A", "B"
        first = a.transform:Recycle()
        second = a:Recycle()
        reused = tmpl:Spawn() == a
        b:Recycle(true)
        stranger = Engine.GameObject("Stranger"):Recycle()
        pre = tmpl:PreCreate(3)
        counts = string.format("%d/%d/%d/%d", pm.PoolSize, pm.AssetPoolSize, pm.ActiveGOSize, pm.InactiveGOSize)
        released = tmpl:Release(2)
        return table.concat(events, ",")
    )");
    ASSERT_EQ(out.size(), 1u);
    // Handlers see the name at the time of the call: both first spawns come before the renaming,
    // while the reused instance still carries "A".
    EXPECT_EQ(*out[0].ToString(), "spawn Bullet(Clone),spawn Bullet(Clone),recycle A,spawn A,recycle B,"
              "recycle Bullet(Clone),recycle Bullet(Clone),recycle Bullet(Clone)")
        << "instances made in advance are recycled into the reserve";
    EXPECT_TRUE(Global<bool>("first"));
    EXPECT_TRUE(Global<bool>("second")) << "its pool answers; the pool refuses the second recycle";
    EXPECT_TRUE(Global<bool>("reused"));
    EXPECT_FALSE(Global<bool>("stranger"));
    EXPECT_EQ(Global<int64_t>("pre"), 3);
    // In order: one pool, one asset entry, the reused A as the only active instance, and the three
    // made in advance.
    EXPECT_EQ(Global<std::string>("counts"), "1/1/1/3") << "B left at once, its object goes at the end of the frame";
    EXPECT_EQ(Global<int64_t>("released"), 2);
    EXPECT_EQ(Warnings(), (Strings{"[Pool] Inactive: try to recycle a GameObject that is already inactive, A",
                                   "[PoolManager] Recycle can not find pool for gameobject Stranger"}));
    Step();
    // A and the one instance left in the reserve, 3 made in advance less 2 released.
    EXPECT_EQ(pm->AllGOSize(), 2);
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(PoolLua, ScriptCallbacksMayFailOrDestroyWhatTheyAreCalledAbout) {
    // The second SetPoolEvents call adds handlers and keeps the first pair, so each Bullet spawn
    // meets the failing handler. There are four such spawns: x, y, y again from the reserve, and
    // the instance of LoadAsync. The Crate template has no handlers.
    Lua(R"(
        local pm = Kelo.PoolManager.Instance
        crates = pm:LoadPrefab("Assets/Game/Prefabs/Bullet.prefab")
        crates:SetPoolEvents(function(go) if go.name == "doomed" then Engine.Object.DestroyImmediate(go) end end,
                             function(go) if killOnRecycle then Engine.Object.DestroyImmediate(go) end end)
        crates:SetPoolEvents(function(go) error("spawn handler fails") end, nil)
        local x = crates:Spawn()
        killOnRecycle = true
        x:Recycle()
        killOnRecycle = false
        local y = crates:Spawn()
        y.name = "doomed"
        y:Recycle()
        afterDoomed = crates:Spawn()     -- reuses y, whose spawn handler destroys it
        pm:LoadAsync("Assets/Game/Prefabs/Bullet.prefab", function(go)
            Engine.Object.DestroyImmediate(go)
            asyncDone = true
        end)
        pm:LoadPrefabAsync("Assets/Game/Prefabs/Crate.prefab", function(t)
            t:Spawn()
            prefabDone = t:Destroy()    -- its own pool, from inside the answer
        end)
    )");
    EXPECT_TRUE(Global<LuaValue>("afterDoomed").IsNil()) << "destroyed by its own spawn handler";
    ASSERT_TRUE(UntilReal([&] { return Global<bool>("asyncDone") && Global<bool>("prefabDone"); }));
    Frames(2);
    // The Bullet pool stays although all its instances are gone; the Crate pool was removed by
    // t:Destroy() in its own callback.
    EXPECT_EQ(pm->PoolSize(), 1);
    EXPECT_EQ(pm->AllGOSize(), pm->ActiveGOSize() + pm->InactiveGOSize());
    EXPECT_EQ(pm->AllGOSize(), 0);
    // the failing handler is reported once per spawn and the spawn goes on
    EXPECT_EQ(log.Texts(Engine::LogType::Exception).size(), 4u);
    for (auto& e : log.Errors()) EXPECT_NE(e.find("spawn handler fails"), std::string::npos) << e;
}

TEST_F(PoolLua, ConcurrentScriptLoadsOfOnePathShareOneLoad) {
    Lua(R"(
        local pm = Kelo.PoolManager.Instance
        got = {}
        for i = 1, 3 do
            pm:LoadAsync("Assets/Game/UI/Item.prefab", function(go) got[#got + 1] = go end)
        end
        insideCall = #got
    )");
    EXPECT_EQ(Global<int64_t>("insideCall"), 0);
    // A nil answer would not lengthen the list, so reaching 3 also shows that each request got an
    // object.
    ASSERT_TRUE(UntilReal([&] { return Lua("return #got")[0].ToInteger().value_or(0) == 3; }));
    // The requests share the load but not the result: each gets an instance of its own.
    auto distinct = Lua("return got[1] ~= got[2] and got[2] ~= got[3] and got[1] ~= got[3]");
    EXPECT_TRUE(distinct[0].ToBool().value_or(false));
    EXPECT_EQ(log.WithPrefix("[ResourceManager] LoadAssetBundle : ").size(), 1u);
    EXPECT_EQ(pm->ActiveGOSize(), 3);
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(PoolLua, FreeDropsEveryScriptCallbackSoTheInterpreterCanClose) {
    // The count is compared with this starting value, not with zero, so callbacks already
    // registered by the setup do not matter.
    const int before = env->CallbackCount();
    Lua(R"(
        local pm = Kelo.PoolManager.Instance
        local tmpl = pm:LoadPrefab("Assets/Game/Prefabs/Bullet.prefab")
        tmpl:SetPoolEvents(function(go) end, function(go) end)
        pm:LoadAsync("Assets/Game/Prefabs/Bullet.prefab", function(go) late = true end)      -- next frame
        pm:LoadAsync("Assets/Game/UI/Item.prefab", function(go) late = true end)             -- a real load
        pm:LoadPrefabAsync("Assets/Game/UI/Item.prefab", function(t) late = true end)        -- waits for it
        pm:LoadAsync("Assets/Nowhere/Ghost.prefab", function(go) late = true end)            -- fails
    )");
    // Without this check the comparison after Free would also pass if no callback had been
    // registered.
    EXPECT_GT(env->CallbackCount(), before);
    pm->Free();
    EXPECT_EQ(env->CallbackCount(), before);
    Frames(5);
    EXPECT_FALSE(Global<bool>("late")) << "nothing is answered after Free";
    EXPECT_NO_THROW(env->Dispose());
}

}  // namespace
}  // namespace PoolTest
