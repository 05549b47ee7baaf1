/*
 * Implements two Lua userdata classes for handling wire bytes by hand: a growable buffer that
 * packs values and a slice that reads them back. Each userdata block holds a C++ object built in
 * place and destroyed by its __gc. A buffer writes through PackValue, using one format letter per
 * value, and a slice reads the matching letters through UnpackValue. A slice keeps its bytes as a
 * Lua string in its user value and has a stack of nested views: the last level is the current one,
 * entering pushes a level and leaving pops one. Other code gets at both classes through
 * TestBuffer, TestSlice and NewBuffer.
 */
#include "platform/lua/modules/detail/PbBuffers.h"

#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/lua/modules/detail/PbCodec.h"
#include "platform/lua/modules/detail/PbWire.h"

namespace Engine::Lua::detail {
namespace {
// These are the registry names of the two metatables. The type checks compare against them, so a
// slice passed where a buffer is expected is rejected before its memory is cast.
const char* const kBufferMeta = "pb.Buffer";
const char* const kSliceMeta = "pb.Slice";
// Nesting of "(" in one buffer:pack format.
constexpr int kMaxPackNesting = 100;

// 1-based inclusive [i, j] of a `len`-byte range, negative from the end as string.sub counts,
// turned into a 0-based half-open [from, to).
void Range(lua_State* L, int arg, size_t len, size_t& from, size_t& to) {
    auto n = static_cast<lua_Integer>(len);
    lua_Integer i = luaL_optinteger(L, arg, 1);
    lua_Integer j = luaL_optinteger(L, arg + 1, n);
    // With 5 bytes, (-3, -1) becomes i = 5 - 3 + 1 = 3 and j = 5, which ends as [2, 5), the last
    // three bytes.
    if (i < 0) i = n + i + 1;
    if (j < 0) j = n + j + 1;
    if (i < 1) i = 1;
    if (j > n) j = n;
    // Covers crossed ends, an empty range and a start past the end. With from and to both 0, the
    // caller's pointer plus from stays inside the data and the length is 0.
    if (i > j) {
        from = to = 0;
        return;
    }
    from = static_cast<size_t>(i - 1);
    to = static_cast<size_t>(j);
}

void PushHex(lua_State* L, const char* p, size_t n) {
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < n; ++i) {
        // Unsigned, because a negative char would index outside the digit table. Bytes 0x0A 0xFF
        // give "0A FF".
        auto c = static_cast<unsigned char>(p[i]);
        if (i) luaL_addchar(&b, ' ');
        luaL_addchar(&b, digits[c >> 4]);
        luaL_addchar(&b, digits[c & 15]);
    }
    luaL_pushresult(&b);
}

// ---- buffer ----

PbBuffer* CheckBuffer(lua_State* L, int idx) { return static_cast<PbBuffer*>(luaL_checkudata(L, idx, kBufferMeta)); }

// Appends each argument from `from` up to the top of the stack. Numbers are accepted too, since
// luaL_checklstring converts them to strings.
void AppendArgs(lua_State* L, PbBuffer* b, int from) {
    for (int i = from, top = lua_gettop(L); i <= top; ++i) {
        size_t n = 0;
        const char* s = luaL_checklstring(L, i, &n);
        b->data.append(s, n);
    }
}

int BufferNew(lua_State* L) {
    // Counted before NewBuffer pushes the userdata. AppendArgs reads up to the current top, so
    // here it would reach the buffer itself and reject it.
    int top = lua_gettop(L);
    PbBuffer* b = NewBuffer(L);
    for (int i = 1; i <= top; ++i) {
        size_t n = 0;
        const char* s = luaL_checklstring(L, i, &n);
        b->data.append(s, n);
    }
    return 1;
}

int BufferGc(lua_State* L) {
    // Runs the destructor only; the block that holds the object belongs to Lua, which frees it.
    CheckBuffer(L, 1)->~PbBuffer();
    return 0;
}

int BufferReset(lua_State* L) {
    PbBuffer* b = CheckBuffer(L, 1);
    b->data.clear();
    AppendArgs(L, b, 2);
    lua_settop(L, 1);
    return 1;
}

int BufferDelete(lua_State* L) {
    PbBuffer* b = CheckBuffer(L, 1);
    // Swapping with an empty string gives the memory back now, where clear() may keep the
    // capacity. The object stays alive, so the buffer can still be used and __gc still has
    // something valid to destroy.
    std::string().swap(b->data);
    return 0;
}

int BufferLen(lua_State* L) {
    lua_pushinteger(L, static_cast<lua_Integer>(CheckBuffer(L, 1)->data.size()));
    return 1;
}

int BufferToString(lua_State* L) {
    lua_pushfstring(L, "pb.Buffer: %p", static_cast<void*>(CheckBuffer(L, 1)));
    return 1;
}

int BufferResult(lua_State* L) {
    PbBuffer* b = CheckBuffer(L, 1);
    size_t from = 0, to = 0;
    Range(L, 2, b->data.size(), from, to);
    lua_pushlstring(L, b->data.data() + from, to - from);
    return 1;
}

int BufferToHex(lua_State* L) {
    PbBuffer* b = CheckBuffer(L, 1);
    size_t from = 0, to = 0;
    Range(L, 2, b->data.size(), from, to);
    PushHex(L, b->data.data() + from, to - from);
    return 1;
}

// b:pack(fmt, ...): values in the formats of PackValue; "(" ... ")" writes what is inside as one
// length-delimited value; "#" takes an offset and inserts, there, the length of what follows it.
std::string PackInto(lua_State* L, PbBuffer* b, const char* fmt, int& arg) {
    // Start offsets of the "(" not yet closed, innermost last.
    std::vector<size_t> open;
    // Failures leave as a returned string, so the vector and strings here are destroyed before the
    // caller raises the Lua error. `arg` is a reference so that the caller can name the argument
    // that failed.
    try {
        for (const char* f = fmt; *f; ++f) {
            char c = *f;
            if (c == ' ') continue;
            if (c == '(') {
                if (open.size() >= kMaxPackNesting) throw std::invalid_argument("'(' nested too deep");
                open.push_back(b->data.size());
                continue;
            }
            if (c == ')') {
                if (open.empty()) throw std::invalid_argument("unmatched ')'");
                size_t start = open.back();
                open.pop_back();
                std::string len;
                PutVarint(len, b->data.size() - start);
                // The length is known only now, so it is inserted in front of the content. If "("
                // came at offset 2 and 3 bytes followed, 0x03 goes in at offset 2 and the content
                // moves up by one. Outer starts are never larger than this one, so they stay valid
                // and their lengths will count the inserted bytes.
                b->data.insert(start, len);
                continue;
            }
            // Spaces and brackets are handled above because they use no argument.
            if (arg > lua_gettop(L)) throw std::invalid_argument(std::string("no value for format '") + c + "'");
            if (c == '#') {
                int64_t off = 0;
                // Offsets are 1-based, and size + 1 is allowed: it stands for the end, where the
                // length written is 0.
                if (!ToInt64(L, arg, off) || off < 1 || static_cast<uint64_t>(off) > b->data.size() + 1)
                    throw std::invalid_argument("offset for '#' out of range");
                auto start = static_cast<size_t>(off - 1);
                std::string len;
                // With 5 bytes and offset 3, start is 2 and the length 5 - 2 = 3 is inserted
                // before the third byte.
                PutVarint(len, b->data.size() - start);
                b->data.insert(start, len);
                ++arg;
                continue;
            }
            // False means an unknown letter, while a value of the wrong type is thrown by
            // PackValue itself. `arg` moves on only after success, so it still points at the
            // culprit when either happens.
            if (!PackValue(L, c, arg, b->data)) throw std::invalid_argument(std::string("invalid format '") + c + "'");
            ++arg;
        }
        if (!open.empty()) throw std::invalid_argument("unmatched '('");
    } catch (const std::exception& e) {
        // Values written before the failure stay in the buffer.
        return e.what();
    }
    return {};
}

// b:pack(fmt, ...): values in the formats of PackValue; "(" ... ")" writes what is inside as one
// length-delimited value; "#" takes an offset and inserts, there, the length of what follows it.
int BufferPack(lua_State* L) {
    PbBuffer* b = CheckBuffer(L, 1);
    const char* fmt = luaL_checkstring(L, 2);
    int arg = 3;
    bool failed = false;
    {
        // This block ends the std::string before luaL_error, which may jump out without running
        // destructors. The message survives as a Lua string on the stack.
        std::string error = PackInto(L, b, fmt, arg);
        if (!error.empty()) {
            failed = true;
            lua_pushlstring(L, error.data(), error.size());
        }
    }
    if (failed) return luaL_error(L, "pb.buffer.pack: %s (format '%s', argument #%d)", lua_tostring(L, -1), fmt, arg);
    lua_settop(L, 1);
    return 1;
}

// ---- slice ----

PbSlice* CheckSlice(lua_State* L, int idx) { return static_cast<PbSlice*>(luaL_checkudata(L, idx, kSliceMeta)); }

// Points the slice at the string (or buffer contents, copied to a string) at `arg`, with the
// optional range after it.
void ResetSlice(lua_State* L, PbSlice* s, int self, int arg) {
    // Every branch leaves one Lua string on top. Lua strings do not change, so the slice can point
    // into it, whereas a buffer's bytes may move or change later and are therefore copied.
    if (lua_isnoneornil(L, arg)) {
        lua_pushliteral(L, "");
    } else if (PbBuffer* b = TestBuffer(L, arg)) {
        lua_pushlstring(L, b->data.data(), b->data.size());
    } else if (PbSlice* other = TestSlice(L, arg)) {
        // Takes just the unread part of the other slice. The copy is made before any field
        // changes, so a slice may also be reset from itself.
        const auto& v = other->levels.back();
        lua_pushlstring(L, other->base + v.pos, v.end - v.pos);
    } else {
        luaL_checkstring(L, arg);
        // luaL_checkstring has turned a number into a string in place, so this copy is a string in
        // either case.
        lua_pushvalue(L, arg);
    }
    size_t n = 0;
    const char* p = lua_tolstring(L, -1, &n);
    size_t from = 0, to = 0;
    // May raise for a bad range argument, so it runs before the slice is touched and the old view
    // survives an error.
    Range(L, arg + 1, n, from, to);
    lua_setuservalue(L, self);  // keeps the string alive
    s->base = p;
    s->size = n;
    // Replaces all nested levels with a single one. Positions in the views count from `base`, the
    // start of the whole string, and not from the start of the range.
    s->levels.assign(1, PbSlice::View{from, from, to});
}

int SliceNew(lua_State* L) {
    // Pads missing arguments with nil; otherwise the range arguments would be read from slots
    // taken by the userdata.
    lua_settop(L, 3);  // data, i, j stay below the new slice
    auto* s = static_cast<PbSlice*>(lua_newuserdata(L, sizeof(PbSlice)));
    new (s) PbSlice();
    // Set after construction, so __gc never sees raw memory, and before ResetSlice, so an error
    // raised there still gets the object destroyed.
    luaL_setmetatable(L, kSliceMeta);
    int self = lua_gettop(L);
    ResetSlice(L, s, self, 1);
    lua_settop(L, self);
    return 1;
}

int SliceGc(lua_State* L) {
    CheckSlice(L, 1)->~PbSlice();
    return 0;
}

int SliceReset(lua_State* L) {
    PbSlice* s = CheckSlice(L, 1);
    // The padding matters for s:reset(data): without it, the string pushed by ResetSlice would
    // land in slot 3 and be read as the start of the range.
    lua_settop(L, 4);
    ResetSlice(L, s, 1, 2);
    lua_settop(L, 1);
    return 1;
}

int SliceDelete(lua_State* L) {
    PbSlice* s = CheckSlice(L, 1);
    lua_pushliteral(L, "");
    s->base = lua_tostring(L, -1);
    s->size = 0;
    lua_setuservalue(L, 1);
    // One zero-length level is kept, because the other methods call levels.back() unchecked.
    // Replacing the user value lets the old string be collected.
    s->levels.assign(1, PbSlice::View{0, 0, 0});
    return 0;
}

int SliceLen(lua_State* L) {
    const auto& v = CheckSlice(L, 1)->levels.back();
    // Counts unread bytes, so the length shrinks as values are unpacked.
    lua_pushinteger(L, static_cast<lua_Integer>(v.end - v.pos));
    return 1;
}

int SliceToString(lua_State* L) {
    lua_pushfstring(L, "pb.Slice: %p", static_cast<void*>(CheckSlice(L, 1)));
    return 1;
}

// s:result(): what is left of the view; s:result(i, j): that range of the view.
int SliceResult(lua_State* L) {
    PbSlice* s = CheckSlice(L, 1);
    const auto& v = s->levels.back();
    if (lua_isnoneornil(L, 2) && lua_isnoneornil(L, 3)) {
        lua_pushlstring(L, s->base + v.pos, v.end - v.pos);
        return 1;
    }
    size_t from = 0, to = 0;
    // Counted from the start of the view and not from the position, so bytes already read can be
    // fetched again. After reading 2 of 5 bytes, s:result() gives 3 bytes and s:result(1) all 5.
    // Neither form moves the position.
    Range(L, 2, v.end - v.start, from, to);
    lua_pushlstring(L, s->base + v.start + from, to - from);
    return 1;
}

// Without an argument returns the depth. With a level number returns its position, start and end,
// or nothing if there is no such level.
int SliceLevel(lua_State* L) {
    PbSlice* s = CheckSlice(L, 1);
    if (lua_isnoneornil(L, 2)) {
        lua_pushinteger(L, static_cast<lua_Integer>(s->levels.size()));
        return 1;
    }
    lua_Integer n = luaL_checkinteger(L, 2);
    // -1 is the innermost level: with three levels, -1 + 3 + 1 = 3.
    if (n < 0) n += static_cast<lua_Integer>(s->levels.size()) + 1;
    if (n < 1 || n > static_cast<lua_Integer>(s->levels.size())) return 0;
    const auto& v = s->levels[static_cast<size_t>(n - 1)];
    lua_pushinteger(L, static_cast<lua_Integer>(v.pos + 1));
    lua_pushinteger(L, static_cast<lua_Integer>(v.start + 1));
    // No + 1 here: a 0-based exclusive end equals the 1-based index of the last byte.
    lua_pushinteger(L, static_cast<lua_Integer>(v.end));
    return 3;
}

// s:enter(): reads a length-delimited value and makes it the view; s:enter(i, j): a range of the
// current view. The view left resumes after what was entered.
int SliceEnter(lua_State* L) {
    PbSlice* s = CheckSlice(L, 1);
    if (s->levels.size() >= 1000) return luaL_error(L, "pb.slice.enter: too many levels");
    // A reference into the vector, which push_back may reallocate, so `cur` must not be used after
    // the push below.
    PbSlice::View& cur = s->levels.back();
    PbSlice::View next{};
    if (lua_isnoneornil(L, 2) && lua_isnoneornil(L, 3)) {
        WireReader r{reinterpret_cast<const unsigned char*>(s->base + cur.pos), reinterpret_cast<const unsigned char*>(s->base + cur.end)};
        const unsigned char* data = nullptr;
        size_t n = 0;
        if (!r.Bytes(data, n)) return luaL_error(L, "pb.slice.enter: no length-delimited value at byte %d", static_cast<int>(cur.pos + 1));
        auto start = static_cast<size_t>(reinterpret_cast<const char*>(data) - s->base);
        next = {start, start, start + n};
        // The outer view is moved past the value now, so leaving needs no fix-up. From position 0
        // in 02 41 42 08 the new view is [1, 3) and the outer position becomes 3.
        cur.pos = start + n;
    } else {
        size_t from = 0, to = 0;
        Range(L, 2, cur.end - cur.start, from, to);
        // The range form leaves the outer position where it was.
        next = {cur.start + from, cur.start + from, cur.start + to};
    }
    s->levels.push_back(next);
    lua_settop(L, 1);
    return 1;
}

// Pops one level by default, or as many as asked, but the outermost level always remains. Returns
// the slice and the depth left, so a count of 0 just reports the depth.
int SliceLeave(lua_State* L) {
    PbSlice* s = CheckSlice(L, 1);
    lua_Integer n = luaL_optinteger(L, 2, 1);
    while (n-- > 0 && s->levels.size() > 1) s->levels.pop_back();
    lua_settop(L, 1);
    lua_pushinteger(L, static_cast<lua_Integer>(s->levels.size()));
    return 2;
}

// Reads one value in format `f`; false when the view holds no such value.
bool UnpackValue(lua_State* L, char f, WireReader& r) {
    uint64_t v = 0;
    uint32_t w = 0;
    const unsigned char* data = nullptr;
    size_t n = 0;
    switch (f) {
        case 'v': case 'I': case 'U':
            if (!r.Varint(v)) return false;
            // Values from 2^63 up come out as negative Lua integers with the same bits.
            lua_pushinteger(L, static_cast<lua_Integer>(v));
            return true;
        case 'i':
            if (!r.Varint(v)) return false;
            // A negative int32 is sent sign-extended to 64 bits, so the low half is enough: all
            // ones gives 0xFFFFFFFF, which is -1.
            lua_pushinteger(L, static_cast<int32_t>(static_cast<uint32_t>(v)));
            return true;
        case 'u':
            if (!r.Varint(v)) return false;
            lua_pushinteger(L, static_cast<uint32_t>(v));
            return true;
        case 'j':
            if (!r.Varint(v)) return false;
            // Zigzag puts the sign in the lowest bit: 1 reads as -1 and 2 as 1.
            lua_pushinteger(L, UnZigZag32(static_cast<uint32_t>(v)));
            return true;
        case 'J':
            if (!r.Varint(v)) return false;
            lua_pushinteger(L, UnZigZag64(v));
            return true;
        case 'b':
            if (!r.Varint(v)) return false;
            lua_pushboolean(L, v != 0);
            return true;
        case 'd': case 'x':
            if (!r.Fixed32(w)) return false;
            lua_pushinteger(L, w);
            return true;
        case 'y':
            if (!r.Fixed32(w)) return false;
            // The same four bytes as 'd' and 'x', but read as signed.
            lua_pushinteger(L, static_cast<int32_t>(w));
            return true;
        case 'f':
            if (!r.Fixed32(w)) return false;
            lua_pushnumber(L, BitsFloat(w));
            return true;
        case 'q': case 'X': case 'Y':
            if (!r.Fixed64(v)) return false;
            lua_pushinteger(L, static_cast<lua_Integer>(v));
            return true;
        case 'F':
            if (!r.Fixed64(v)) return false;
            lua_pushnumber(L, BitsDouble(v));
            return true;
        case 's':
            if (!r.Bytes(data, n)) return false;
            lua_pushlstring(L, reinterpret_cast<const char*>(data), n);
            return true;
        default: return false;
    }
}

// s:unpack(fmt, ...): values read in order; reading stops at the first value the view does not
// hold, so it and those after it come back as nothing. "@" gives the position (1 = start of the
// view), "*" sets it and "+" moves it by the next argument; "c" reads the next argument's count of
// raw bytes.
int SliceUnpack(lua_State* L) {
    PbSlice* s = CheckSlice(L, 1);
    const char* fmt = luaL_checkstring(L, 2);
    // Stays valid through the loop, as nothing here adds or removes levels.
    PbSlice::View& v = s->levels.back();
    int arg = 3;
    int results = 0;
    auto* base = reinterpret_cast<const unsigned char*>(s->base);
    for (const char* f = fmt; *f; ++f) {
        // Results pile up on the stack for the whole format, so room is requested on each pass.
        luaL_checkstack(L, 2, "pb.slice.unpack");
        // A fresh reader for each letter; v.pos is updated only after a successful read, so a
        // failed one leaves the slice at the start of that value.
        WireReader r{base + v.pos, base + v.end};
        char c = *f;
        if (c == ' ') continue;
        if (c == '@') {
            lua_pushinteger(L, static_cast<lua_Integer>(v.pos - v.start + 1));
            ++results;
            continue;
        }
        if (c == '*' || c == '+' || c == 'c') {
            lua_Integer n = luaL_checkinteger(L, arg++);
            if (c == 'c') {
                // The sign is tested first, as a negative count would turn into a huge size_t.
                if (n < 0 || static_cast<size_t>(n) > v.end - v.pos) break;
                lua_pushlstring(L, s->base + v.pos, static_cast<size_t>(n));
                v.pos += static_cast<size_t>(n);
                ++results;
                continue;
            }
            // Both forms become a 0-based offset in the view, clamped to its ends. In a 10-byte
            // view at offset 4, "+" with -2 gives 2 and with 20 gives 10, while "*" with 1 gives
            // 0.
            lua_Integer target = c == '*' ? n - 1 : static_cast<lua_Integer>(v.pos - v.start) + n;
            auto span = static_cast<lua_Integer>(v.end - v.start);
            if (target < 0) target = 0;
            if (target > span) target = span;
            v.pos = v.start + static_cast<size_t>(target);
            continue;
        }
        // Has to list the same letters as the switch in UnpackValue, whose false would otherwise
        // end reading quietly instead of reporting a bad format.
        if (!std::strchr("vIUiujJbdxyfqXYFs", c))
            return luaL_error(L, "pb.slice.unpack: invalid format '%c' in '%s'", c, fmt);
        if (!UnpackValue(L, c, r)) break;
        v.pos = static_cast<size_t>(r.p - base);
        ++results;
    }
    // Lua takes this many values from the top of the stack, so after an early stop the script gets
    // just those read so far.
    return results;
}

void NewClass(lua_State* L, const char* meta, const luaL_Reg* methods, const luaL_Reg* metamethods) {
    lua_newtable(L);  // the module is also the methods table
    luaL_setfuncs(L, methods, 0);
    // False if the name is already registered. The existing metatable is then kept, and objects go
    // on using the methods table from the first opening.
    if (luaL_newmetatable(L, meta)) {
        luaL_setfuncs(L, metamethods, 0);
        lua_pushvalue(L, -2);
        lua_setfield(L, -2, "__index");
    }
    lua_pop(L, 1);
}
}  // namespace

// Appends one value to `out`. Returns false for an unknown letter and throws std::invalid_argument
// for a value of the wrong type, so callers must be ready for both.
bool PackValue(lua_State* L, char f, int arg, std::string& out) {
    auto integer = [&]() -> int64_t {
        int64_t v = 0;
        if (!ToInt64(L, arg, v)) throw std::invalid_argument(std::string("integer expected, got ") + luaL_typename(L, arg));
        return v;
    };
    auto number = [&]() -> double {
        // Checks the actual type, so a numeric string is refused although lua_tonumber would
        // convert it.
        if (lua_type(L, arg) != LUA_TNUMBER) throw std::invalid_argument(std::string("number expected, got ") + luaL_typename(L, arg));
        return lua_tonumber(L, arg);
    };
    auto bytes = [&](size_t& n) -> const char* {
        int t = lua_type(L, arg);
        if (t != LUA_TSTRING && t != LUA_TNUMBER) throw std::invalid_argument(std::string("string expected, got ") + luaL_typename(L, arg));
        return lua_tolstring(L, arg, &n);
    };
    switch (f) {
        case 'v': case 'I': case 'U': PutVarint(out, static_cast<uint64_t>(integer())); return true;
        // Cut to 32 bits, then sign-extended, as protobuf writes int32: -1 becomes 64 one bits and
        // takes ten bytes.
        case 'i': PutVarint(out, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(integer())))); return true;
        case 'u': PutVarint(out, static_cast<uint32_t>(integer())); return true;
        // Zigzag keeps small negative numbers short: -1 is written as 1 and 1 as 2.
        case 'j': PutVarint(out, ZigZag32(static_cast<int32_t>(integer()))); return true;
        case 'J': PutVarint(out, ZigZag64(integer())); return true;
        case 'b':
            if (lua_type(L, arg) != LUA_TBOOLEAN) throw std::invalid_argument(std::string("boolean expected, got ") + luaL_typename(L, arg));
            // The single byte 0 or 1 is already the varint for that value.
            out.push_back(lua_toboolean(L, arg) ? 1 : 0);
            return true;
        // Signed and unsigned letters share a case because the bits written are the same; they
        // differ when read back.
        case 'd': case 'x': case 'y': PutFixed32(out, static_cast<uint32_t>(integer())); return true;
        case 'q': case 'X': case 'Y': PutFixed64(out, static_cast<uint64_t>(integer())); return true;
        case 'f': PutFixed32(out, FloatBits(static_cast<float>(number()))); return true;
        case 'F': PutFixed64(out, DoubleBits(number())); return true;
        case 's': {
            size_t n = 0;
            const char* s = bytes(n);
            PutBytes(out, s, n);
            return true;
        }
        case 'c': {
            size_t n = 0;
            const char* s = bytes(n);
            // Raw bytes with no length in front, so the reader has to pass the count to "c" in
            // s:unpack.
            out.append(s, n);
            return true;
        }
        default: return false;
    }
}

// Gives null for any other value instead of raising, which lets callers try one type after
// another.
PbBuffer* TestBuffer(lua_State* L, int idx) { return static_cast<PbBuffer*>(luaL_testudata(L, idx, kBufferMeta)); }
PbSlice* TestSlice(lua_State* L, int idx) { return static_cast<PbSlice*>(luaL_testudata(L, idx, kSliceMeta)); }

PbBuffer* NewBuffer(lua_State* L) {
    auto* b = static_cast<PbBuffer*>(lua_newuserdata(L, sizeof(PbBuffer)));
    // Constructed before the metatable is attached, so __gc cannot run on raw memory.
    new (b) PbBuffer();
    // Encoding into a new buffer must work even before a script opens the module. Opening it
    // registers the metatable; the module table it returns is not needed here and is popped.
    if (luaL_getmetatable(L, kBufferMeta) != LUA_TTABLE) {  // pb.buffer not opened yet
        lua_pop(L, 1);
        OpenPbBuffer(L);
        lua_pop(L, 1);
        luaL_getmetatable(L, kBufferMeta);
    }
    lua_setmetatable(L, -2);
    return b;
}

int OpenPbBuffer(lua_State* L) {
    const luaL_Reg methods[] = {{"new", BufferNew},       {"delete", BufferDelete}, {"reset", BufferReset},
                                {"tohex", BufferToHex},   {"result", BufferResult}, {"pack", BufferPack},
                                {nullptr, nullptr}};
    const luaL_Reg meta[] = {{"__gc", BufferGc}, {"__len", BufferLen}, {"__tostring", BufferToString}, {nullptr, nullptr}};
    // The table returned to Lua doubles as the methods table, so pb.buffer.pack(b, ...) and
    // b:pack(...) reach the same function.
    NewClass(L, kBufferMeta, methods, meta);
    return 1;
}

int OpenPbSlice(lua_State* L) {
    const luaL_Reg methods[] = {{"new", SliceNew},     {"delete", SliceDelete}, {"reset", SliceReset}, {"result", SliceResult},
                                {"level", SliceLevel}, {"enter", SliceEnter},   {"leave", SliceLeave}, {"unpack", SliceUnpack},
                                {nullptr, nullptr}};
    const luaL_Reg meta[] = {{"__gc", SliceGc}, {"__len", SliceLen}, {"__tostring", SliceToString}, {nullptr, nullptr}};
    NewClass(L, kSliceMeta, methods, meta);
    return 1;
}

}  // namespace Engine::Lua::detail
