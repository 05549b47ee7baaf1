// The registry's factory hands out a new resource updater on every call.
#include "root/App.h"
#include "tests/updater/UpdaterTestSupport.h"

namespace UpdaterTest {
namespace {

class WiringTest : public UpdaterFixture {};

TEST_F(WiringTest, FactoryMakesANewUpdaterEachTime) {
    EXPECT_FALSE(Kelo::RuntimeRef::NewResourceUpdater);
    Kelo::App::InitRuntimeRef();
    ASSERT_TRUE(Kelo::RuntimeRef::NewResourceUpdater);
    auto first = Kelo::RuntimeRef::NewResourceUpdater();
    auto second = Kelo::RuntimeRef::NewResourceUpdater();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(dynamic_cast<Kelo::ResourceUpdater*>(first.get()), nullptr);

    // one made by the factory runs a whole check against the service
    Package(MakeVersion("1.0.0", {}));
    Publish(MakeVersion("1.0.0", {}));
    ServeLogin(LoginJson("1.0.0"));
    bool ok = false;
    first->OnSuccess.Add([&] { ok = true; });
    ASSERT_TRUE(Run(first->CheckUpdate()));
    EXPECT_TRUE(ok);
    EXPECT_EQ(first->TotalSize(), 0);
    Kelo::App::FreeRuntimeRef();
}

}  // namespace
}  // namespace UpdaterTest
