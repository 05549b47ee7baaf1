// The buffers, serializer and keys from Lua through the real bindings, errors included.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "lua/bindings/HostBindings.h"
#include "platform/lua/LuaEnv.h"
#include "platform/lua/LuaError.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/net/WebSocketConnection.h"
#include "tests/hostnet/WsPeers.h"
#include "tests/support/LogCapture.h"

namespace {

using Engine::Lua::LuaValue;

class NetLua : public ::testing::Test {
protected:
    // The bindings are registered before the interpreter is created and prepared. Each test gets
    // its own fixture object and so its own interpreter, which keeps Lua globals of one test out
    // of the next.
    void SetUp() override {
        Kelo::RegisterHostBindings();
        env = std::make_unique<Engine::Lua::LuaEnv>();
        Kelo::PrepareInterpreter(*env);
    }
    // Runs a chunk and returns its first result, which must be a string; a number, no result or a
    // Lua error counts as a test failure and gives "". Chunks run for their effect therefore end
    // in return ''.
    std::string Text(const std::string& chunk) {
        try {
            auto out = env->DoString(chunk, "test");
            if (out.empty() || !out[0].IsString()) {
                ADD_FAILURE() << "no text from " << chunk;
                return {};
            }
            return *out[0].ToString();
        } catch (const Engine::Lua::LuaException& e) {
            ADD_FAILURE() << e.FullText();
            return {};
        }
    }
    // The message of the error a chunk raises.
    std::string Error(const std::string& chunk) {
        try {
            env->DoString(chunk, "test");
        } catch (const Engine::Lua::LuaException& e) {
            return e.what();
        }
        ADD_FAILURE() << "no error from " << chunk;
        return {};
    }
    std::unique_ptr<Engine::Lua::LuaEnv> env;
};

TEST_F(NetLua, KeysAndCrc) {
    KeloTest::LogCapture log;  // the collision below is expected
    EXPECT_EQ(Text("return Kelo.HashKey.GetKey('abc') .. ' ' .. Kelo.HashKey.GetKeyUint('abc') .. ' ' .. "
                   "Kelo.HashKey.GetKeyCrc32('abc') .. ' ' .. string.format('%X', Kelo.HashKey.GetCRC32('abc')) .. ' ' .."
                   "Kelo.HashKey.UintToString(91) .. ' [' .. Kelo.HashKey.GetKey('') .. ']'"),
              "qc[E[ 1099313834 Mc+X^ 9B73448C ba [fMP>C]");
    // GetKey with one list returns a new table, while with a table and a list it fills the table
    // it was given. The text "x!x shares its key with !xBx, so the held entry stays. The empty
    // text is stored too, which leaves nothing between the first two bars.
    EXPECT_EQ(Text(R"(
        local m = Kelo.HashKey.GetKey({'abc', 'abc', ''})
        local held = {}
        held[Kelo.HashKey.GetKey('!xBx')] = '!xBx'
        Kelo.HashKey.GetKey(held, {'"x!x', 'abc'})
        return m['qc[E['] .. '|' .. m['fMP>C'] .. '|' .. held[Kelo.HashKey.GetKey('!xBx')] .. '|' .. held['qc[E['])"),
              "abc||!xBx|abc");
}

TEST_F(NetLua, CollisionInAScriptTableIsLogged) {
    KeloTest::LogCapture log;
    // The table is filled by hand first, so the collision is found against an entry the script
    // wrote and not one GetKey put there.
    Text(R"(local t = {}; t[Kelo.HashKey.GetKey('!xBx')] = '!xBx'; Kelo.HashKey.GetKey(t, {'"x!x'}); return '')");
    EXPECT_EQ(log.Errors(), std::vector<std::string>{"哈希Key冲突：{True, \"x!x}"});
}

TEST_F(NetLua, SerializerWritesIntoAByteArray) {
    // Later writes cover earlier ones: the rectangle takes four ints from byte 8 to byte 23, so
    // the 258 and the bytes set at 12 to 14 are gone from the result. Ints are stored lowest byte
    // first, -2 being FEFFFFFF, and -1.7 is cut toward zero to -1. Bools fill an int from the
    // lowest bit, so true, false, true gives 1 + 4 = 5. The inner function turns booleans into
    // text because table.concat refuses them.
    EXPECT_EQ(Text(R"(
        local BS = Kelo.BinarySerializer
        local a = Kelo.ByteArray(24)
        BS.SetIntToByte(a, 0, -2)
        BS.SetIntToByte(a, 4, {1, 258})
        BS.SeByte(a, 12, 171)
        BS.SeByte(a, 13, BS.StrToByte('0aFF'))
        BS.SetRectToByte(a, 8, Engine.Rect(-1.7, 2, 3, 4))
        local r = BS.GetRectFromByte(a, 8)
        local ints = BS.GetIntFromByte(a, 0, 2)
        return BS.ByteToStr(a) .. ' ' .. BS.GetIntFromByte(a, 0) .. ' ' .. ints[2] .. ' ' .. r.x .. ',' .. r.height ..
               ' ' .. BS.LogBinary16(-1) .. ' ' .. BS.LogBinary16(10) .. ' ' .. BS.BinaryStrToInt('0101') ..
               ' ' .. tostring(BS.boolGetter(BS.boolSetter(0, 31, true), 31)) .. ' ' .. BS.TransformBoolsToInt({true, false, true}) ..
               ' ' .. table.concat((function() local t = {} for i, b in ipairs(BS.TransformIntBackBools(5, 4)) do t[i] = tostring(b) end return t end)(), ','))"),
              "FEFFFFFF01000000FFFFFFFF020000000300000004000000 -2 1 -1.0,4.0 FFFFFFFF 0A 5 true 5 true,false,true,false");
}

TEST_F(NetLua, BufferAppendsStringsAndArrays) {
    // The first append needs 1024 bytes and gets exactly that; one byte more takes the capacity to
    // 1280. Size 1 takes just the y of 'yz', hence 121 at index 1024, counted from zero. Clear
    // resets Len but keeps the same array, so a script may hold on to it.
    EXPECT_EQ(Text(R"(
        local b = Kelo.WSBuffer(512)
        local caps = {b.Cap}
        b:Append(string.rep('x', 1024), 1024); caps[#caps + 1] = b.Cap
        b:Append(Kelo.ByteArray('yz'), 1); caps[#caps + 1] = b.Cap
        local arr = b.Array
        local last = arr:Get(1024)
        b:Clear()
        return table.concat(caps, ',') .. ' ' .. b.Len .. ' ' .. arr.Length .. ' ' .. last .. ' ' .. tostring(b.Array == arr))"),
              "512,1024,1280 0 1280 121 true");
}

TEST_F(NetLua, BadArgumentsRaiseClearErrors) {
    struct Case { const char* chunk; const char* part; };
    // The position named is the first byte that falls outside: an int written at 4 covers bytes 4
    // to 7, so in a 6-byte array the message says 6. A plain string is accepted where a byte array
    // is read, and then its length sets the limit.
    constexpr Case kCases[] = {
        {"Kelo.BinarySerializer.SetIntToByte(Kelo.ByteArray(6), 4, 1)", "SetIntToByte: position 6 is outside a 6-byte array"},
        {"Kelo.BinarySerializer.GetIntFromByte('abc', 0)", "GetIntFromByte: position 3 is outside a 3-byte array"},
        {"Kelo.BinarySerializer.SeByte(Kelo.ByteArray(2), -1, 5)", "SeByte: position -1 is outside a 2-byte array"},
        {"Kelo.BinarySerializer.SeByte(Kelo.ByteArray(2), 0, 300)", "SeByte: value 300 is not a byte"},
        {"Kelo.BinarySerializer.StrToByte('abc')", "StrToByte: odd length 3"},
        {"Kelo.BinarySerializer.StrToByte('zz')", "StrToByte: no hex digit at position 0"},
        {"Kelo.BinarySerializer.boolGetter(1, 0, -3)", "boolGetter: count -3"},
        {"Kelo.WSBuffer(8):Append('abc', -1)", "WSBuffer.Append: negative size -1"},
        {"Kelo.ByteArray(-1)", "ByteArray: negative length -1"},
        {"Kelo.ByteArray(4):Get(4)", "ByteArray.Get: index 4 outside a 4-byte array"},
        {"Kelo.HashKey.UintToString(-1)", "HashKey.UintToString: -1 is not an unsigned 32-bit value"},
    };
    // Part of the message is matched, which leaves room for what Lua puts around it.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.chunk);
        EXPECT_NE(Error(c.chunk).find(c.part), std::string::npos) << Error(c.chunk);
    }
}

}  // namespace

namespace {

// A script's socket against our echo server: callbacks in order, a message callback that frees
// the socket, and the state numbers.
TEST_F(NetLua, ScriptTalksThroughAWebSocket) {
    KeloTest::LogCapture log;
    HostnetTest::FaultServer server(HostnetTest::FaultServer::Mode::Echo);
    // uri, events and ws are globals on purpose: the callbacks and the later chunks that read
    // events run after this chunk has returned. The close callback frees the socket, drops the
    // script's last name for it and collects garbage while it is still running.
    Text("uri = '" + server.Uri() + "'" + R"(
        events = {}
        ws = Kelo.WebSocket.Create(uri)
        ws:OnOpen(function() events[#events + 1] = 'open ' .. ws:State(); ws:Send('ping'); ws:Send(Kelo.ByteArray('pong')) end)
        ws:OnMessage(function(buf)
            events[#events + 1] = 'message ' .. buf:ToString() .. ' ' .. buf.Len
            if buf:ToString() == 'pong' then ws:Close() end
        end)
        ws:OnClose(function(code) events[#events + 1] = 'close ' .. code .. ' ' .. ws:State(); ws:Free(); ws = nil; collectgarbage() end)
        ws:Connect()
        return '')");
    auto joined = [&] { return Text("return table.concat(events, ',')"); };
    // Callbacks run on this thread inside Drain, so without this loop none would arrive. The bound
    // gives at least 4 seconds of sleeping (20000 times 200 microseconds) before the comparison
    // below fails.
    for (int i = 0; i < 20000 && joined().find("close") == std::string::npos; ++i) {
        Engine::MainThreadQueue::Drain();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // State 2 is open and 5 is closed. The closing handshake hands over one empty message first,
    // which reads as "message", an empty text and 0.
    EXPECT_EQ(joined(), "open 2,message ping 4,message pong 4,message  0,close 0 5");
    // The fixture has no tear-down of its own, so the connections are ended and the queue emptied
    // here, while the interpreter the callbacks belong to still exists.
    Engine::WebSocketConnection::Shutdown();
    Engine::MainThreadQueue::Drain();
    EXPECT_EQ(Engine::WebSocketConnection::LiveCount(), 0u);
}

}  // namespace
