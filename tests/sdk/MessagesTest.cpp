// Named messages to a scene object found by name: the engine's delivery the SDK's answers use.
#include <gtest/gtest.h>

#include <thread>

#include "platform/engine/GameObject.h"
#include "platform/engine/Messages.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/LogCapture.h"

namespace {

using Strings = std::vector<std::string>;

// Accepts only "Ping" and answers false to other methods, which delivery counts as not received.
// The log is held by reference and must outlive the listener; here it belongs to the fixture.
class Listener final : public Engine::Behaviour, public Engine::MessageReceiver {
public:
    Listener(std::string tag, Strings& log) : _tag(std::move(tag)), _log(log) {}
    std::function<void(Listener&)> onPing;
    bool ReceiveMessage(std::string_view method, const std::string& text) override {
        if (method != "Ping") return false;
        // Recorded before onPing runs, because onPing may destroy this listener; after that call
        // no member is read.
        _log.push_back(_tag + " " + text);
        if (onPing) onPing(*this);
        return true;
    }

private:
    std::string _tag;
    Strings& _log;
};

class Messages : public KeloTest::EngineTest {
protected:
    KeloTest::LogCapture log{true};
    Strings got;
};

}  // namespace

TEST_F(Messages, EveryReceiverOfTheNamedObjectRunsTheMethodInComponentOrder) {
    auto& go = Engine::GameObject::Create("Target");
    go.AddComponent<Listener>("a", got);
    go.AddComponent<Listener>("b", got);
    EXPECT_TRUE(Engine::DeliverMessage("Target", "Ping", "1"));
    EXPECT_EQ(got, (Strings{"a 1", "b 1"}));
    // The object is found, but both listeners decline the method. An unknown or inactive target
    // also gives false, with a different warning.
    EXPECT_FALSE(Engine::DeliverMessage("Target", "Pong", "2"));
    EXPECT_FALSE(Engine::DeliverMessage("Nobody", "Ping", "3"));
    go.SetActive(false);  // found among active objects only, as by name
    EXPECT_FALSE(Engine::DeliverMessage("Target", "Ping", "4"));
    EXPECT_EQ(got, (Strings{"a 1", "b 1"}));
    EXPECT_EQ(log.Texts(Engine::LogType::Warning),
              (Strings{"[SendMessage] \"Target\" has no receiver for Pong: dropped",
                       "[SendMessage] No object named \"Nobody\" for Ping: dropped",
                       "[SendMessage] No object named \"Target\" for Ping: dropped"}));
}

// The first listener destroys the object during delivery, so "b" must not be called. The result is
// still true because "a" took the message, and the cut-off leaves no warning.
TEST_F(Messages, AReceiverThatDestroysItsObjectEndsTheDelivery) {
    auto& go = Engine::GameObject::Create("Target");
    go.AddComponent<Listener>("a", got).onPing = [](Listener& l) { Engine::DestroyImmediate(&l.gameObject()); };
    go.AddComponent<Listener>("b", got);
    EXPECT_TRUE(Engine::DeliverMessage("Target", "Ping", "x"));
    EXPECT_EQ(got, (Strings{"a x"}));
    EXPECT_EQ(Engine::GameObject::Find("Target"), nullptr);
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_TRUE(log.Texts(Engine::LogType::Warning).empty());
}

TEST_F(Messages, SentFromAnyThreadItArrivesAtTheNextFrameOnTheMainThread) {
    auto& go = Engine::GameObject::Create("Target");
    std::thread::id deliveredOn;
    go.AddComponent<Listener>("a", got).onPing = [&](Listener&) { deliveredOn = std::this_thread::get_id(); };
    std::thread sender([] { Engine::SendMessage("Target", "Ping", "from a thread"); });
    // Joining first makes sure the message has been sent when the next line checks that nothing
    // has arrived; without it, an empty list would prove nothing.
    sender.join();
    EXPECT_TRUE(got.empty());
    Step();
    EXPECT_EQ(got, (Strings{"a from a thread"}));
    // The test body and Step run on the main thread, so its id is the one to expect, not the
    // sender's.
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}
