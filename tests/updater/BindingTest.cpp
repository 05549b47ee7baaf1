// The hot-update helpers as scripts call them: the size text and both forms of the file writer,
// whose callbacks come back on the main thread.
#include "lua/bindings/HostBindings.h"
#include "platform/lua/LuaEnv.h"
#include "tests/updater/UpdaterTestSupport.h"

namespace UpdaterTest {
namespace {

// Each test gets its own interpreter with the host functions in it, so globals such as result do
// not pass from one test to the next. The bindings are registered before the interpreter is
// prepared, and the interpreter is let go before the base fixture is torn down.
class UpdateBindingTest : public UpdaterFixture {
protected:
    void SetUp() override {
        UpdaterFixture::SetUp();
        Kelo::RegisterHostBindings();
        env = std::make_shared<Engine::Lua::LuaEnv>();
        Kelo::PrepareInterpreter(*env);
    }
    void TearDown() override {
        env.reset();
        UpdaterFixture::TearDown();
    }
    // Runs a chunk and returns its first result as text. A chunk with no result, or one that has
    // no text form, gives a marker string, so the comparison fails readably instead of
    // dereferencing an empty value.
    std::string Text(const std::string& chunk) {
        auto values = env->DoString(chunk, "test");
        if (values.empty() || !values[0].ToString()) return "<not a string>";
        return *values[0].ToString();
    }
    std::shared_ptr<Engine::Lua::LuaEnv> env;
};

TEST_F(UpdateBindingTest, SizeTexts) {
    // Units step by 1024 and show two decimals: 1536 / 1024 = 1.50. A negative size gives a bare
    // "0" without a unit.
    EXPECT_EQ(Text("return Kelo.Utilities.GetFileSize(1536)"), "1.50 KB");
    EXPECT_EQ(Text("return Kelo.Utilities.GetFileSize(1048576)"), "1.00 MB");
    EXPECT_EQ(Text("return Kelo.Utilities.GetFileSize(512)"), "512.00 bytes");
    EXPECT_EQ(Text("return Kelo.Utilities.GetFileSize(-1)"), "0");
    EXPECT_EQ(Text("return Kelo.Utilities.GetFileSize(3 * 1073741824)"), "3.00 GB");  // past 32 bits
}

TEST_F(UpdateBindingTest, WriterCallsBackOnTheMainThread) {
    const std::string text = Persistent("notes/a.txt").string();
    const std::string bytes = Persistent("notes/b.bin").string();
    const std::string blocked = Persistent("blocked").string();
    // A regular file sits where the third write needs a folder, so that write has to fail.
    WriteText(Persistent("blocked"), "a file, not a folder");
    // With an encoding argument the failure callback gets only the error; the byte form passes the
    // path first and then the error.
    env->DoString("result = {}\n"
                  "Kelo.Utilities.WriteAsync('" + text + "', 'hello', 'utf-8', function() result.text = 'done' end,"
                  " function(e) result.text = e end)\n"
                  "Kelo.Utilities.WriteAsync('" + bytes + "', '\\0\\1\\2', function() result.bytes = 'done' end,"
                  " function(f, e) result.bytes = e end)\n"
                  "Kelo.Utilities.WriteAsync('" + blocked + "/c.bin', 'x', function() result.blocked = 'done' end,"
                  " function(f, e) result.blocked = f end)\n",
                  "write");
    // The writes finish later, so the test waits until all three results are set. A failure sets
    // its result too, and then shows up in the comparisons below.
    ASSERT_TRUE(UntilReal([&] {
        return Text("return tostring(result.text)") != "nil" && Text("return tostring(result.bytes)") != "nil" &&
               Text("return tostring(result.blocked)") != "nil";
    }));
    EXPECT_EQ(Text("return result.text"), "done");
    EXPECT_EQ(Text("return result.bytes"), "done");
    EXPECT_EQ(Text("return result.blocked"), blocked + "/c.bin");
    EXPECT_EQ(ReadText(text), "hello");
    // The explicit length is needed because the data starts with a zero byte, which would end a
    // plain C string at once.
    EXPECT_EQ(ReadText(bytes), std::string("\0\1\2", 3));
}

}  // namespace
}  // namespace UpdaterTest
