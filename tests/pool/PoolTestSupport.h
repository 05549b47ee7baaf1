#pragma once
// A clean engine with the resource manager on the fixture content (built by kelo-pack at build
// time) and a pool manager under a root, both registered; a component that destroys its own
// object from its callbacks; and a recorder of pool events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/GameObject.h"
#include "pool/Pool.h"
#include "pool/PoolManager.h"
#include "resources/ResourceManager.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/LogCapture.h"

namespace PoolTest {

inline constexpr const char* kBullet = "Assets/Game/Prefabs/Bullet.prefab";
inline constexpr const char* kCrate = "Assets/Game/Prefabs/Crate.prefab";      // stored switched off
inline constexpr const char* kHostile = "Assets/Game/Prefabs/Hostile.prefab";  // carries a Hostile
inline constexpr const char* kItem = "Assets/Game/UI/Item.prefab";             // a user-interface template
inline constexpr const char* kReadme = "Assets/Game/Prefabs/Readme.txt";       // not a template
inline constexpr const char* kMissing = "Assets/Game/Prefabs/Missing.prefab";  // in a bundle that exists
inline constexpr const char* kNoBundle = "Assets/Nowhere/Ghost.prefab";        // no bundle at all

// Destroys its own object at once from the callback that is armed.
class Hostile final : public Engine::Behaviour {
public:
    std::string_view TypeName() const override { return "Test.Hostile"; }
    static inline bool onEnable = false;
    static inline bool onDisable = false;
    void OnEnable() override;
    void OnDisable() override;
    static void Register();
};

// Pool events as text lines, "Spawn Bullet(Clone)#2", in the order they came.
struct Recorder {
    std::vector<std::string> lines;
    std::vector<Engine::GameObject*> created;
    void Watch(Kelo::Pool& pool);
};

class PoolTestBase : public KeloTest::EngineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    Engine::Object* Template(const char* asset);
    Kelo::Pool& PoolFor(Engine::Object* prefab);
    // Runs a routine on `owner` until it ends or the real-time bound passes.
    bool Run(Engine::Behaviour& owner, Engine::Routine routine);
    // Texts of warnings, resp. errors, that start with `prefix`.
    std::vector<std::string> Warnings(std::string_view prefix = "") const;
    std::vector<std::string> ErrorLines(std::string_view prefix = "") const;

    KeloTest::LogCapture log;
    Engine::GameObject* root = nullptr;
    Kelo::ResourceManager* rm = nullptr;
    Kelo::PoolManager* pm = nullptr;
};

}  // namespace PoolTest
