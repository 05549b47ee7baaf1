// The SDK manager against the desktop simulator: requests reach the helper with their texts,
// answers come back on later frames as named messages and reach the callback of their kind.
#include <functional>
#include <stdexcept>

#include "platform/engine/Messages.h"
#include "platform/java/Java.h"
#include "sdk/AndroidSdkProxy.h"
#include "tests/sdk/SdkFixture.h"

using namespace Kelo;
using KeloTest::SdkTest;
using Strings = std::vector<std::string>;

namespace {
// The param of the login answer is itself JSON text, so a callback gets {"uid":"42"} as one
// string. The delays differ (2 frames and 1), which lets a test tell the wait for initialisation
// from the wait for the login.
constexpr const char* kInitThenLogin = R"({
  "initSdk": [{"answer": "OnInitCallback", "param": "ok", "frames": 2}],
  "login": [{"answer": "OnLoginCallback", "param": "{\"uid\":\"42\"}", "frames": 1}]
})";
}  // namespace

TEST_F(SdkTest, WithoutTheHelperClassNothingHappensButTheInformationLine) {
    SdkManager& sdk = Attach();
    // The whole log is compared, so an extra line during Attach would fail here, and both texts
    // are fixed word for word.
    EXPECT_EQ(log.Texts(), (Strings{"[SdkManager] Init", "Don't have java SdkHelper class, java.lang.ClassNotFoundException: " +
                                                            AndroidSdkProxy::HelperClassName() +
                                                            " (no Java runtime on this platform)"}));
    EXPECT_FALSE(sdk.HasSdk());
    Strings answers;
    sdk.Login(Record(answers));
    sdk.Pay("order", Record(answers));
    sdk.Share("wx", "data", Record(answers));
    sdk.UserCenter();
    Frames(5);
    // A message that does reach the object still finds no SDK behind it, and nobody answers.
    EXPECT_TRUE(answers.empty());
    // Still the two lines from Attach: four requests and five frames have added nothing to the
    // log.
    EXPECT_EQ(log.Texts().size(), 2u);
    EXPECT_FALSE(sdk.IsSdkInitFinish());
}

TEST_F(SdkTest, LoginBeforeInitialisationWaitsForIt) {
    Simulate(kInitThenLogin);
    SdkManager& sdk = Attach();
    EXPECT_TRUE(sdk.HasSdk());
    EXPECT_TRUE(log.Contains("[SdkSim] initSdk(activity@sim, \"Kelo.SdkManager\")"));
    Strings answers;
    sdk.Login(Record(answers));
    // A login made too early is parked as the callback registered under "Init". The test
    // registered nothing there itself, so this shows that the request is waiting.
    EXPECT_TRUE(sdk.HasCallback("Init"));
    // "frames": 2 lets two whole frames pass, so the answer is due on the third. Nothing may have
    // gone out to Java before that.
    Frames(2);
    EXPECT_EQ(log.Count("[SdkSim] login()"), 0u);
    EXPECT_FALSE(sdk.IsSdkInitFinish());
    Step();  // the initialisation answer arrives: the deferred login goes out
    EXPECT_TRUE(sdk.IsSdkInitFinish());
    EXPECT_EQ(log.Count("[SdkSim] login()"), 1u);
    // The parked login removes itself once it has run. If it stayed, a later initialisation answer
    // could send the login again.
    EXPECT_FALSE(sdk.HasCallback("Init"));
    EXPECT_TRUE(answers.empty());
    Step();  // one whole frame passes without the login answer ("frames": 1)
    EXPECT_TRUE(answers.empty());
    Step();
    EXPECT_EQ(answers, (Strings{"{\"uid\":\"42\"}"}));
    // Once initialised, a login goes out at once.
    sdk.Login(Record(answers));
    // The count rises from 1 to 2 without a Step in between, so this request did not pass through
    // the "Init" callback.
    EXPECT_EQ(log.Count("[SdkSim] login()"), 2u);
    EXPECT_FALSE(sdk.HasCallback("Init"));
}

TEST_F(SdkTest, TwoLoginsBeforeInitialisationSendOneRequestToTheSecondCallback) {
    Simulate(kInitThenLogin);
    SdkManager& sdk = Attach();
    Strings first, second;
    sdk.Login(Record(first));
    // Both logins use the one "Init" slot, so this one overwrites the first, whose callback is
    // lost along with its request.
    sdk.Login(Record(second));
    // Initialisation is answered on frame 3 and sends the login, which is answered on frame 5. Six
    // frames leave one spare in which a wrong second answer would show up.
    Frames(6);
    EXPECT_EQ(log.Count("[SdkSim] login()"), 1u);
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second, (Strings{"{\"uid\":\"42\"}"}));
}

TEST_F(SdkTest, AScriptsInitCallbackIsReplacedByTheDeferredLoginAndRemoved) {
    Simulate(kInitThenLogin);
    SdkManager& sdk = Attach();
    Strings own, login;
    // This takes the same slot that an early Login uses. The order matters: the Login below must
    // come second to replace this callback.
    sdk.SetCallback("Init", Record(own));
    EXPECT_TRUE(log.Contains("[SdkSim] setCallback(\"Init\")"));
    sdk.Login(Record(login));
    Frames(6);
    // The script's own callback gets no initialisation answer, because the deferred login took its
    // place before the answer was due.
    EXPECT_TRUE(own.empty());
    EXPECT_FALSE(sdk.HasCallback("Init"));
    EXPECT_EQ(login.size(), 1u);
}

TEST_F(SdkTest, ExitDoesNotRegisterItsCallback) {
    Simulate(R"({"exit": [{"answer": "OnExitCallback", "param": "bye"}]})");
    SdkManager& sdk = Attach();
    Strings viaExit, viaSet;
    // The callback given to Exit is not stored. The answer "bye" comes back within the two frames
    // and finds nobody registered under "Exit".
    sdk.Exit(Record(viaExit));
    Frames(2);
    EXPECT_EQ(log.Count("[SdkSim] exit()"), 1u);
    EXPECT_FALSE(sdk.HasCallback("Exit"));
    // SetCallback is the way to hear about an exit. The first "bye" has been used up by now, so
    // viaSet ends with one entry, from the second Exit.
    sdk.SetCallback("Exit", Record(viaSet));
    sdk.Exit(Record(viaExit));
    Frames(2);
    EXPECT_TRUE(viaExit.empty());
    EXPECT_EQ(viaSet, (Strings{"bye"}));
}

TEST_F(SdkTest, ASecondPayReplacesTheFirstCallbackSoBothAnswersReachIt) {
    Simulate(R"({"pay": [{"answer": "OnPayCallback", "param": "fail:3", "frames": 1}]})");
    SdkManager& sdk = Attach();
    Strings first, second;
    sdk.Pay("order-1", Record(first));
    // There is one slot for each kind of answer, not one for each request. With "frames": 1 the
    // first answer is still on its way when this replaces the callback.
    sdk.Pay("order-2", Record(second));
    // Replacing the callback does not cancel a request: both orders reach Java, in the order they
    // were made.
    EXPECT_EQ(log.WithPrefix("[SdkSim] pay"), (Strings{"[SdkSim] pay(\"order-1\")", "[SdkSim] pay(\"order-2\")"}));
    Frames(3);
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second, (Strings{"fail:3", "fail:3"}));
}

TEST_F(SdkTest, NoneCallbacksAreNotCallbacks) {
    Simulate(R"({"pay": [{"answer": "OnPayCallback", "param": "ok"}],
                 "getInfo": [{"answer": "OnGetInfoCallback", "param": "v"}]})");
    SdkManager& sdk = Attach();
    // Registering null is allowed, but HasCallback then answers as if the key had not been
    // registered.
    sdk.RegisterCallback("Pay", nullptr);
    EXPECT_FALSE(sdk.HasCallback("Pay"));
    EXPECT_FALSE(sdk.HasCallback("Nothing"));
    // Both requests are still answered by the simulator. The checks below require those answers to
    // be passed over without an error or a warning.
    sdk.Pay("order", nullptr);
    sdk.GetInfo("name", nullptr);
    EXPECT_FALSE(sdk.HasCallback("GetInfo"));
    Frames(2);
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_TRUE(log.Texts(Engine::LogType::Warning).empty());
    // The newest registration wins, a none one too.
    Strings got;
    sdk.RegisterCallback("Pay", Record(got));
    EXPECT_TRUE(sdk.HasCallback("Pay"));
    sdk.RegisterCallback("Pay", nullptr);
    // The handler is called directly, without the simulator. The null registered just before has
    // overwritten Record(got), so the text goes nowhere.
    sdk.OnPayCallback("x");
    EXPECT_TRUE(got.empty());
}

// Every request: the Java call it makes (logged by the simulator) and the answer that comes
// back to the callback it registered.
struct RequestCase {
    const char* name;
    // One signature serves all rows of the table; requests that take no callback ignore the second
    // argument.
    std::function<void(SdkManager&, SdkManager::Callback)> request;
    const char* javaCall;
    const char* key;  // registered under; empty when the request registers nothing
};

TEST_F(SdkTest, EveryRequestCallsItsJavaMethodAndItsAnswerReachesItsCallback) {
    // "setCallback" is scripted with an exit answer, so that row can be checked like the others:
    // registering under "Exit" brings the answer "exit" to the callback just registered.
    Simulate(R"({
      "initSdk": [{"answer": "OnInitCallback", "param": "init"}],
      "login": [{"answer": "OnLoginCallback", "param": "login"}],
      "logout": [{"answer": "OnLogoutCallback", "param": "logout"}],
      "switchAccount": [{"answer": "OnSwitchAccountCallback", "param": "switch"}],
      "bindAccount": [{"answer": "OnBindAccountCallback", "param": "bind"}],
      "pay": [{"answer": "OnPayCallback", "param": "pay"}],
      "share": [{"answer": "OnShareCallback", "param": "share"}],
      "plugin": [{"answer": "OnPluginCallback", "param": "plugin"}],
      "getInfo": [{"answer": "OnGetInfoCallback", "param": "info"}],
      "setCallback": [{"answer": "OnExitCallback", "param": "exit"}]
    })");
    SdkManager& sdk = Attach();
    // Without this step the "Login" row would be deferred, and its Java call would be missing from
    // the log when the row compares it.
    Step();  // initialised
    ASSERT_TRUE(sdk.IsSdkInitFinish());
    const RequestCase cases[] = {
        {"Login", [](SdkManager& m, SdkManager::Callback cb) { m.Login(cb); }, "[SdkSim] login()", "Login"},
        {"Logout", [](SdkManager& m, SdkManager::Callback cb) { m.Logout(cb); }, "[SdkSim] logout()", "Logout"},
        {"SwitchAccount", [](SdkManager& m, SdkManager::Callback cb) { m.SwitchAccount(cb); }, "[SdkSim] switchAccount()", "SwitchAccount"},
        {"BindAccount", [](SdkManager& m, SdkManager::Callback cb) { m.BindAccount("google", cb); }, "[SdkSim] bindAccount(\"google\")", "BindAccount"},
        {"Pay", [](SdkManager& m, SdkManager::Callback cb) { m.Pay("{\"id\":7}", cb); }, "[SdkSim] pay(\"{\\\"id\\\":7}\")", "Pay"},
        {"Share", [](SdkManager& m, SdkManager::Callback cb) { m.Share("wechat", "text", cb); }, "[SdkSim] share(\"wechat\", \"text\")", "Share"},
        {"Plugin", [](SdkManager& m, SdkManager::Callback cb) { m.Plugin("survey", "d", cb); }, "[SdkSim] plugin(\"survey\", \"d\")", "Plugin"},
        {"GetInfo", [](SdkManager& m, SdkManager::Callback cb) { m.GetInfo("channel", cb); }, "[SdkSim] getInfo(\"channel\")", "GetInfo"},
        {"SetCallback", [](SdkManager& m, SdkManager::Callback cb) { m.SetCallback("Exit", cb); }, "[SdkSim] setCallback(\"Exit\")", "Exit"},
        {"UserCenter", [](SdkManager& m, SdkManager::Callback) { m.UserCenter(); }, "[SdkSim] userCenter()", ""},
        {"Help", [](SdkManager& m, SdkManager::Callback) { m.Help(); }, "[SdkSim] help()", ""},
        {"Report", [](SdkManager& m, SdkManager::Callback) { m.Report("lv=3"); }, "[SdkSim] report(\"lv=3\")", ""},
        {"SetLanguage", [](SdkManager& m, SdkManager::Callback) { m.SetLanguage("en"); }, "[SdkSim] setLanguage(\"en\")", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Strings got;
        // Clearing the log for each row lets the next comparison demand exactly one simulator
        // line, made by this request and no other.
        log.Clear();
        c.request(sdk, Record(got));
        EXPECT_EQ(log.WithPrefix("[SdkSim]"), (Strings{c.javaCall}));
        Step();
        // This looks at the first character of the key, which is the terminator for a request that
        // registers nothing. For such a request the callback must stay silent.
        if (*c.key) {
            EXPECT_TRUE(sdk.HasCallback(c.key));
            ASSERT_EQ(got.size(), 1u);
        } else {
            EXPECT_TRUE(got.empty());
        }
        EXPECT_TRUE(log.Texts(Engine::LogType::Warning).empty());
    }
}

TEST_F(SdkTest, AnswersTheManagerLacksOrThatComeBeforeInitSdkAreLoggedAndDropped) {
    Simulate(R"({"help": [{"answer": "OnHelpCallback", "param": "x"}],
                 "getInstance": [{"answer": "OnInitCallback", "param": "early"}]})");
    SdkManager& sdk = Attach();
    sdk.Help();
    Step();
    // The warnings are compared in order. The answer to getInstance fails first, during Attach,
    // because initSdk has not yet named an object to send to. The answer to help does find the
    // object, but the manager has no method of that name.
    EXPECT_EQ(log.Texts(Engine::LogType::Warning),
              (Strings{"[SdkSim] getInstance answers OnInitCallback, but no initSdk named the receiving object yet: dropped",
                       "[SendMessage] \"Kelo.SdkManager\" has no receiver for OnHelpCallback: dropped"}));
    // The early OnInitCallback was dropped and not kept for later, so it does not count as
    // initialisation.
    EXPECT_FALSE(sdk.IsSdkInitFinish());
}

TEST_F(SdkTest, AnAnswerArrivingWhenNoManagerIsInitialisedIsDropped) {
    Simulate(R"({"pay": [{"answer": "OnPayCallback", "param": "late", "frames": 2}],
                 "initSdk": [{"answer": "OnInitCallback", "param": "ok", "frames": 2}]})");
    SdkManager& sdk = Attach();
    Strings got;
    sdk.Pay("order", Record(got));
    // Free comes while the answers to pay and initSdk are both under way. It clears the callbacks,
    // but the object stays, and so both messages can still be delivered to it.
    sdk.Free();
    EXPECT_FALSE(sdk.HasCallback("Pay"));
    // Both answers are due on the third frame, so four frames cover their arrival.
    Frames(4);
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(sdk.IsSdkInitFinish());
    // A manager that was never initialised takes an answer as nothing too.
    SdkManager::Release();
    Step();
    SdkManager& fresh = Sdk();
    // True means that a receiver took the message, not that the manager acted on it: the state
    // checked next does not change.
    EXPECT_TRUE(Engine::DeliverMessage("Kelo.SdkManager", "OnInitCallback", "ok"));
    EXPECT_FALSE(fresh.IsSdkInitFinish());
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(SdkTest, ACallbackThatThrowsIsLoggedAndStaysRegistered) {
    // One request has two answers, and both are due on the same frame. That shows whether an
    // exception from the first keeps the second from being delivered.
    Simulate(R"({"pay": [{"answer": "OnPayCallback", "param": "a"}, {"answer": "OnPayCallback", "param": "b"}]})");
    SdkManager& sdk = Attach();
    Strings got;
    sdk.Pay("order", [&](const std::string& p) {
        got.push_back(p);
        throw std::runtime_error("declined " + p);
    });
    Step();
    EXPECT_EQ(got, (Strings{"a", "b"}));
    // Each failure is logged with the name of the handler and the text of the exception, and the
    // exception does not leave the handler.
    EXPECT_EQ(log.Errors(), (Strings{"[SdkManager] OnPayCallback callback failed: declined a",
                                     "[SdkManager] OnPayCallback callback failed: declined b"}));
    EXPECT_TRUE(sdk.HasCallback("Pay"));
}

// Callbacks that take the manager away under its own answer.
struct HostileCase {
    const char* name;
    // This runs inside the pay callback, while the manager is still handling the message.
    std::function<void(SdkManager&)> act;
};

TEST_F(SdkTest, ACallbackThatDestroysOrFreesTheManagerDoesNotBreakTheAnswer) {
    const HostileCase cases[] = {
        {"DestroyImmediate of its object", [](SdkManager& m) { Engine::DestroyImmediate(&m.gameObject()); }},
        {"Destroy of its object", [](SdkManager& m) { Engine::Destroy(&m.gameObject()); }},
        {"Free", [](SdkManager& m) { m.Free(); }},
        {"Free and Release", [](SdkManager& m) {
             m.Free();
             SdkManager::Release();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Simulate(R"({"pay": [{"answer": "OnPayCallback", "param": "1"}, {"answer": "OnPayCallback", "param": "2"}]})");
        SdkManager& sdk = Attach();
        // The plain reference sdk may dangle once a case has destroyed the object. The Ref can be
        // asked again and gives null when the object is gone.
        Engine::Ref<SdkManager> ref(&sdk);
        int calls = 0;
        // ref is captured by value, so the callback has its own handle; calls and c are captured
        // by reference and outlive the frames below.
        sdk.Pay("order", [&, ref](const std::string&) {
            ++calls;
            if (SdkManager* m = ref.Get()) c.act(*m);
        });
        Frames(2);
        // Destroy takes effect later than the call, so the second answer of the same frame still
        // arrives and the count is 2. The other three cases cut the manager off at once, which
        // leaves 1. The name is turned into a std::string so that the texts are compared and not
        // the pointers.
        EXPECT_EQ(calls, c.name == std::string("Destroy of its object") ? 2 : 1) << "answers after the manager went";
        EXPECT_TRUE(log.Errors().empty());
        // In the "Free" case the object still exists and is freed a second time here, which Free
        // has to tolerate.
        if (SdkManager* m = ref.Get()) m->Free();
        // The shared instance has to go before the next case, or its Attach would meet the manager
        // that this case left behind.
        SdkManager::Release();
        Step();
    }
}
