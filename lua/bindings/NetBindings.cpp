// The networking classes as scripts see them: Kelo.ByteArray (a mutable byte array; Lua strings
// cannot be written in place), Kelo.WSBuffer, Kelo.BinarySerializer, Kelo.HashKey, Kelo.WebSocket,
// Kelo.NetworkManager and Kelo.Utilities.GetSplit.
// Offsets and indices are 0-based, as on the wire. Operations that only read bytes also take a
// Lua string. Out parameters come back as results.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lua/bindings/HostBindings.h"
#include "net/BinarySerializer.h"
#include "net/ByteArray.h"
#include "net/HashKey.h"
#include "net/GetSplit.h"
#include "net/NetworkManager.h"
#include "net/WSBuffer.h"
#include "net/WebSocket.h"
#include "platform/engine/GameObject.h"
#include "resources/Utilities.h"
#include "platform/engine/Transform.h"
#include "platform/lua/LuaTable.h"
#include "platform/lua/binding/LuaClass.h"

namespace Kelo::detail {

using Engine::Rect;
using Engine::Lua::LuaClass;
using Engine::Lua::LuaTable;
using Array = std::shared_ptr<ByteArray>;

namespace {

// Reinterprets the characters as unsigned bytes without copying them. The span points into the
// string's own memory, so it is good only while that string lives; the bindings below use it
// inside a single call and never store it.
std::span<const uint8_t> View(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Turns the shared pointer from a script into a reference, and throws invalid_argument with the
// operation's name when the pointer is empty. The reference does not keep the array alive; the
// caller's shared pointer does, for the length of the call.
ByteArray& Need(const Array& a, const char* op) {
    if (!a) throw std::invalid_argument(std::string(op) + ": the byte array is nil");
    return *a;
}

// Checks the range while the value is still 64 bits wide, since the cast keeps just the low eight
// bits: 256 would turn into 0 and -1 into 255 without any error. 0 and 255 themselves pass.
uint8_t ToByte(int64_t b, const char* op) {
    if (b < 0 || b > 255) throw ByteRangeError(std::string(op) + ": value " + std::to_string(b) + " is not a byte");
    return static_cast<uint8_t>(b);
}

// A number passed to the constructor is taken as a length, a string as the contents. Get widens
// the byte so that it reaches Lua as a number. Set passes its value on in 64 bits, so an input
// such as 256 arrives at ByteArray::Set as 256 and has not been cut to 0 on the way.
void BindByteArray(lua_State* L) {
    LuaClass<ByteArray>(L, "Kelo.ByteArray")
        .Constructor([](int32_t length) { return std::make_shared<ByteArray>(length); })
        .Constructor([](std::string bytes) { return std::make_shared<ByteArray>(ByteArray::FromString(bytes)); })
        .Property("Length", &ByteArray::Length)
        .Method("Get", [](const ByteArray& a, int32_t i) { return static_cast<int64_t>(a.Get(i)); })
        .Method("Set", [](ByteArray& a, int32_t i, int64_t v) { a.Set(i, v); })
        .Method("ToString", &ByteArray::ToString);
}

// Both Append overloads end in the same WSBuffer::Append, one with the span of a byte array and
// one with a view of a Lua string. The size travels beside the span as its own argument and is not
// derived from the length of the data.
void BindBuffer(lua_State* L) {
    LuaClass<WSBuffer>(L, "Kelo.WSBuffer")
        .Constructor([](int32_t bufsize) { return std::make_shared<WSBuffer>(bufsize); })
        .Constant("RESIZE_CHUNK_SIZE", WSBuffer::RESIZE_CHUNK_SIZE)
        .Property("Len", &WSBuffer::Len)
        .Property("Cap", &WSBuffer::Cap)
        .Property("Array", [](const WSBuffer& b) { return b.Array(); })
        .Method("Append", [](WSBuffer& b, const Array& buf, int32_t size) { b.Append(Need(buf, "WSBuffer.Append").Span(), size); })
        .Method("Append", [](WSBuffer& b, std::string_view buf, int32_t size) { b.Append(View(buf), size); })
        .Method("Clear", &WSBuffer::Clear)
        // The valid bytes as a Lua string (a copy that outlives the next message).
        .Method("ToString", [](const WSBuffer& b) { return std::string(b.Data().begin(), b.Data().end()); });
}

// Overloads share one Lua name and differ in the types or number of their arguments, so a new
// overload must be distinguishable from the present ones by those. Array arguments pass through
// Need under the name the script called, which puts that name into the error text.
void BindSerializer(lua_State* L) {
    using BS = BinarySerializer;
    LuaClass<BS>(L, "Kelo.BinarySerializer")
        .Static("LogBinary16", [](int32_t v) { return BS::LogBinary16(v); })
        .Static("LogBinary16", [](const Array& a) { return BS::LogBinary16(Need(a, "BinarySerializer.LogBinary16").Span()); })
        .Static("LogBinary16", [](std::string_view s) { return BS::LogBinary16(View(s)); })
        .Static("ByteToStr", [](const Array& a) { return BS::ByteToStr(Need(a, "BinarySerializer.ByteToStr").Span()); })
        .Static("ByteToStr", [](std::string_view s) { return BS::ByteToStr(View(s)); })
        .Static("StrToByte", [](std::string_view s) { return std::make_shared<ByteArray>(BS::StrToByte(s)); })
        .Static("BinaryStrToInt", [](std::string_view s) { return BS::BinaryStrToInt(s); })
        .Static("SeByte", [](const Array& a, int32_t offset, int64_t b) {
            // Both checks run before SeByte is entered, so a nil array or a bad value leaves the
            // destination unchanged. C++ does not fix the order in which arguments are evaluated,
            // so when both are wrong either error may be the one thrown.
            BS::SeByte(Need(a, "BinarySerializer.SeByte").Span(), offset, ToByte(b, "BinarySerializer.SeByte"));
        })
        .Static("SeByte", [](const Array& a, int32_t offset, const Array& bs) {
            // a copy first: the source may be the destination itself
            std::vector<uint8_t> src = Need(bs, "BinarySerializer.SeByte").Bytes();
            // The copy is a local vector and lives until the call returns. The source has passed
            // its nil check by now, so a nil destination is noticed second, still before a byte is
            // written.
            BS::SeByte(Need(a, "BinarySerializer.SeByte").Span(), offset, src);
        })
        .Static("SeByte", [](const Array& a, int32_t offset, std::string_view bs) {
            // No copy is needed here, unlike in the array overload: a Lua string has its own
            // immutable storage and cannot be the destination.
            BS::SeByte(Need(a, "BinarySerializer.SeByte").Span(), offset, View(bs));
        })
        .Static("SetIntToByte", [](const Array& a, int32_t offset, int32_t v) {
            BS::SetIntToByte(Need(a, "BinarySerializer.SetIntToByte").Span(), offset, v);
        })
        .Static("SetIntToByte", [](const Array& a, int32_t offset, std::vector<int32_t> vs) {
            // The numbers arrive as a vector of their own, separate from the destination's bytes,
            // so writing cannot disturb values that are still to be read.
            BS::SetIntToByte(Need(a, "BinarySerializer.SetIntToByte").Span(), offset, vs);
        })
        .Static("GetIntFromByte", [](const Array& a, int32_t offset) {
            return BS::GetIntFromByte(Need(a, "BinarySerializer.GetIntFromByte").Span(), offset);
        })
        .Static("GetIntFromByte", [](std::string_view s, int32_t offset) { return BS::GetIntFromByte(View(s), offset); })
        .Static("GetIntFromByte", [](const Array& a, int32_t offset, int32_t count) {
            // The count selects the BinarySerializer overload with three arguments; without it the
            // call goes to the one above that takes just an offset. The string version below
            // mirrors this pair.
            return BS::GetIntFromByte(Need(a, "BinarySerializer.GetIntFromByte").Span(), offset, count);
        })
        .Static("GetIntFromByte", [](std::string_view s, int32_t offset, int32_t count) {
            return BS::GetIntFromByte(View(s), offset, count);
        })
        .Static("boolSetter", [](int32_t v, int32_t i, bool flag) { return BS::boolSetter(v, i, flag); })
        .Static("boolGetter", [](int32_t v, int32_t i) { return BS::boolGetter(v, i); })
        .Static("boolGetter", [](int32_t v, int32_t i, int32_t count) { return BS::boolGetter(v, i, count); })
        .Static("TransformBoolsToInt", [](std::vector<bool> args) { return BS::TransformBoolsToInt(args); })
        .Static("TransformIntBackBools", [](int32_t v, int32_t count) {
            // Starts empty on each call, so no flags are carried over from an earlier one.
            // TransformIntBackBools receives it as its last argument, and the script gets it as
            // the return value.
            std::vector<bool> ret;
            BS::TransformIntBackBools(v, count, ret);
            return ret;
        })
        .Static("SetRectToByte", [](const Array& a, int32_t offset, const Rect& r) {
            BS::SetRectToByte(Need(a, "BinarySerializer.SetRectToByte").Span(), offset, r);
        })
        .Static("GetRectFromByte", [](const Array& a, int32_t offset) {
            return BS::GetRectFromByte(Need(a, "BinarySerializer.GetRectFromByte").Span(), offset);
        })
        .Static("GetRectFromByte", [](std::string_view s, int32_t offset) { return BS::GetRectFromByte(View(s), offset); })
        .Static("WriteByte", [](const Array& stream, int32_t v) { BS::WriteByte(Need(stream, "BinarySerializer.WriteByte"), v); })
        .Static("WriteByte", [](const Array& stream, std::vector<int32_t> vs) {
            // WriteByte is given the ByteArray itself, where the setters above get a span. A span
            // has a fixed length and could not make the array longer; the object can be changed as
            // a whole, and every holder of the shared pointer sees the result.
            BS::WriteByte(Need(stream, "BinarySerializer.WriteByte"), vs);
        });
}

// GetKeyUint and GetCRC32 widen their results to 64 bits, so an unsigned value such as 4294967295
// reaches Lua as that positive number and not as -1. UintToString takes the same wide form back
// and narrows it after a check.
void BindHashKey(lua_State* L) {
    LuaClass<HashKey>(L, "Kelo.HashKey")
        .Static("GetKeyUint", [](std::string_view text) { return static_cast<int64_t>(HashKey::GetKeyUint(text)); })
        .Static("GetKey", [](std::string_view text) { return HashKey::GetKey(text); })
        .Static("GetKey", [](std::vector<std::string> textList) { return HashKey::GetKey(textList); })
        .Static("GetKey", [](LuaTable dic, std::vector<std::string> textList) {
            // The script's own table is filled: its entries take part in the collision check.
            HashKey::KeyMap held;
            // Copies the table's entries into a native map, as GetKey works on a KeyMap and not on
            // a Lua table. Because of emplace, the first value stays if two entries should arrive
            // under the same key.
            dic.ForEach<std::string, std::string>([&](const std::string& k, const std::string& v) { held.emplace(k, v); });
            // A second copy is handed to GetKey while the first stays as it was; comparing the two
            // afterwards shows which entries are new.
            HashKey::KeyMap filled = held;
            // If this throws, the script's table is still untouched, because nothing is written to
            // it before the loop below.
            HashKey::GetKey(filled, textList);
            // Writes back just the keys that were not there before. With a table holding key A,
            // and GetKey adding B, only B is set; A keeps the script's own value.
            for (const auto& [k, v] : filled)
                if (!held.contains(k)) dic.Set(k, v);
        })
        .Static("GetKeyCrc32", [](std::string_view text) { return HashKey::GetKeyCrc32(text); })
        .Static("UintToString", [](int64_t value) {
            // The check has to come before the cast, which would wrap silently: 4294967296 would
            // become 0 and -1 would become 4294967295. Both ends, 0 and 4294967295, are accepted.
            if (value < 0 || value > UINT32_MAX)
                throw std::out_of_range("HashKey.UintToString: " + std::to_string(value) + " is not an unsigned 32-bit value");
            return HashKey::UintToString(static_cast<uint32_t>(value));
        })
        .Static("GetCRC32", [](std::string_view bytes) { return static_cast<int64_t>(HashKey::GetCRC32(View(bytes))); })
        .Static("GetCRC32", [](const Array& a) { return static_cast<int64_t>(HashKey::GetCRC32(Need(a, "HashKey.GetCRC32").Span())); });
}

// Field maps cross as Lua tables; a table has no order, so its fields go in key order.
OrderedFields FieldsOf(const LuaTable& t) {
    // The map sorts its keys as plain strings, character by character, so "B" comes before "a" and
    // "10" before "9". The same table therefore gives the same field order on each call, whatever
    // order ForEach visits it in.
    std::map<std::string, std::string> sorted;
    t.ForEach<std::string, std::string>([&](const std::string& k, const std::string& v) { sorted.emplace(k, v); });
    // Copies the sorted pairs into the ordered list; an empty table gives an empty list.
    return {sorted.begin(), sorted.end()};
}

// CaFile reads and writes the settings returned by WS::DefaultSettings, not those of one socket,
// so it is a property of the class. The string form of Send copies the text into a vector of its
// own, so the bytes passed on do not depend on the Lua string staying alive. The array form
// rejects nil through Need first.
void BindWebSocket(lua_State* L) {
    using WS = Kelo::WebSocket;
    LuaClass<WS>(L, "Kelo.WebSocket")
        .Constant("RECV_CHUNK_SIZE", WS::RECV_CHUNK_SIZE)
        .Static("Create", [](std::string uri) { return WS::Create(uri); })
        .StaticProperty("CaFile", [] { return WS::DefaultSettings().caFile; },
                        [](std::string path) { WS::DefaultSettings().caFile = std::move(path); })
        .Method("OnOpen", [](WS& ws, WS::OpenCallback cb) { ws.OnOpen(std::move(cb)); })
        .Method("OnClose", [](WS& ws, WS::CloseCallback cb) { ws.OnClose(std::move(cb)); })
        .Method("OnMessage", [](WS& ws, WS::MessageCallback cb) { ws.OnMessage(std::move(cb)); })
        .Method("OnError", [](WS& ws, WS::ErrorCallback cb) { ws.OnError(std::move(cb)); })
        .Method("Connect", &WS::Connect)
        .Method("State", &WS::State)
        .Method("Send", [](WS& ws, const Array& data) { ws.Send(Need(data, "WebSocket.Send").Bytes()); })
        .Method("Send", [](WS& ws, std::string_view data) { ws.Send(std::vector<uint8_t>(data.begin(), data.end())); })
        .Method("Close", &WS::Close)
        .Method("Free", &WS::Free)
        .Property("Uri", [](const WS& ws) { return ws.Uri(); });
}

// HTTPPost has two forms, a ready body as text or a table of fields. The callbacks are taken by
// value and moved on, so the manager receives them without a further copy. Instance hands out a
// Ref to the single manager and creates no object of its own for the script.
void BindNetworkManager(lua_State* L) {
    using NM = NetworkManager;
    using CB = NM::TextCallback;
    LuaClass<NM>(L, "Kelo.NetworkManager")
        .Base<Engine::Behaviour>()
        .StaticProperty("Instance", [] { return Engine::Ref<NM>(&NM::Instance()); })
        .Method("Init", [](NM& m, Engine::GameObject& parent) { m.Init(parent); })
        .Method("Free", &NM::Free)
        .Method("HTTPRequest", [](NM& m, std::string url, std::string method, std::optional<std::string> postData, CB ok,
                                  CB failed) { m.HTTPRequest(std::move(url), std::move(method), std::move(postData), std::move(ok), std::move(failed)); })
        .Method("HTTPGet", [](NM& m, std::string url, CB ok, CB failed) { m.HTTPGet(std::move(url), std::move(ok), std::move(failed)); })
        .Method("HTTPPost", [](NM& m, std::string url, std::optional<std::string> postData, CB ok, CB failed) {
            // The body is optional, so a request without one stays distinct from a request with an
            // empty string.
            m.HTTPPost(std::move(url), std::move(postData), std::move(ok), std::move(failed));
        })
        .Method("HTTPPost", [](NM& m, std::string url, LuaTable data, CB ok, CB failed) {
            // The table is turned into an ordered list before the call, so the manager never sees
            // the Lua table and later changes to it do not affect this request.
            m.HTTPPost(std::move(url), FieldsOf(data), std::move(ok), std::move(failed));
        })
        .Method("WebSocket", [](NM& m, std::string uri) { return m.WebSocket(uri); })
        .Method("WebSocketClose", [](NM& m, std::shared_ptr<Kelo::WebSocket> ws) { m.WebSocketClose(ws); });
    LuaClass<Utilities>(L, "Kelo.Utilities").Static("GetSplit", [](std::string str) {
        // The fields come back as a sequence of pairs; turning them into a map gives the script a
        // table it can index by name. The original order is lost, and if a key occurs twice just
        // one of its values remains.
        auto fields = GetSplit(str);
        return std::map<std::string, std::string>(fields.begin(), fields.end());
    });
}

}  // namespace

// Registers all the networking classes on one Lua state. WebSocket comes before NetworkManager,
// whose WebSocket method returns such objects. To add a class, write its own Bind function and
// call it here.
void BindNet(lua_State* L) {
    BindByteArray(L);
    BindBuffer(L);
    BindSerializer(L);
    BindHashKey(L);
    BindWebSocket(L);
    BindNetworkManager(L);
}

}  // namespace Kelo::detail
