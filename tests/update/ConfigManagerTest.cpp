// The manager that holds the login-information record.
#include <gtest/gtest.h>

#include "platform/engine/GameObject.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/LogCapture.h"
#include "update/ConfigManager.h"

namespace Kelo {
namespace {

// Follows one shared ConfigManager and the login record it holds: a readable JSON answer replaces
// the record, an unreadable one returns false, logs an error and leaves it alone. The manager
// lives on a game object, so TearDown releases it while the engine is still up, and the next test
// starts without a record.
class ConfigManagerTest : public KeloTest::EngineTest {
protected:
    void TearDown() override {
        ConfigManager::Release();
        EngineTest::TearDown();
    }
};

TEST_F(ConfigManagerTest, InitAndFreeReparentUnderTheRoot) {
    auto& root = Engine::GameObject::Create("AppRoot");
    KeloTest::LogCapture log;
    ConfigManager& mgr = ConfigManager::Instance();
    EXPECT_EQ(mgr.gameObject().Name(), "Kelo.ConfigManager");
    mgr.Init(root);
    EXPECT_EQ(mgr.gameObject().parent(), &root);
    mgr.Free();
    // Free only detaches the object from the root. The instance survives it, as the last check
    // shows; Release is what ends it.
    EXPECT_EQ(mgr.gameObject().parent(), nullptr);
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"[ConfigManager] Init", "[ConfigManager] Free"}));
    EXPECT_EQ(&ConfigManager::Instance(), &mgr);
}

// The whitelist flag is tested both ways: true from the service is dropped, and true set by the
// host outlives a later false from the service.
TEST_F(ConfigManagerTest, OnlyTheHostWhitelists) {
    ConfigManager& mgr = ConfigManager::Instance();
    EXPECT_FALSE(mgr.GetServerBaseInfo());
    ASSERT_TRUE(mgr.UpdateServerInfo(R"({"resUrl": "http://cdn", "isInWhiteList": true, "frontWhite": 0})"));
    ASSERT_TRUE(mgr.GetServerBaseInfo());
    EXPECT_FALSE(mgr.GetServerBaseInfo()->isInWhiteList);  // the service's value never sticks
    EXPECT_EQ(mgr.GetServerBaseInfo()->resUrl, "http://cdn");

    mgr.GetServerBaseInfo()->isInWhiteList = true;  // as the updater does for frontWhite 1
    ASSERT_TRUE(mgr.UpdateServerInfo(R"({"resUrl": "http://next", "isInWhiteList": false})"));
    EXPECT_TRUE(mgr.GetServerBaseInfo()->isInWhiteList);  // inherited from the previous record
    // Only the flag carries over; the address comes from the new answer.
    EXPECT_EQ(mgr.GetServerBaseInfo()->resUrl, "http://next");
}

TEST_F(ConfigManagerTest, BadAnswerKeepsTheCurrentRecord) {
    ConfigManager& mgr = ConfigManager::Instance();
    ASSERT_TRUE(mgr.UpdateServerInfo(R"({"resUrl": "http://cdn"})"));
    KeloTest::LogCapture log;
    // The text opens with '<', which no JSON value can, so parsing stops at offset 0.
    EXPECT_FALSE(mgr.UpdateServerInfo("<html>Bad Gateway</html>"));
    EXPECT_EQ(mgr.GetServerBaseInfo()->resUrl, "http://cdn");
    EXPECT_EQ(log.Errors(), std::vector<std::string>{"[ConfigManager] UpdateServerInfo failed : login information: "
                                                     "invalid JSON at offset 0: Invalid value."});
}

TEST_F(ConfigManagerTest, DeeplyNestedAnswerIsRefusedAndKeepsTheRecord) {
    ConfigManager& mgr = ConfigManager::Instance();
    ASSERT_TRUE(mgr.UpdateServerInfo(R"({"resUrl": "http://cdn"})"));
    KeloTest::LogCapture log;
    // Each '[' opens one level, so offsets 0 to 255 use up the 256 allowed and the bracket at
    // offset 256 is refused, long before the end of the input.
    EXPECT_FALSE(mgr.UpdateServerInfo(std::string(100000, '[')));
    EXPECT_EQ(mgr.GetServerBaseInfo()->resUrl, "http://cdn");
    EXPECT_EQ(log.Errors(), std::vector<std::string>{"[ConfigManager] UpdateServerInfo failed : login information: "
                                                     "JSON nested deeper than 256 levels at offset 256"});
}

}  // namespace
}  // namespace Kelo
