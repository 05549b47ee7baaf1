#include "platform/lua/modules/JsonModule.h"

#include <lua.hpp>
#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <clocale>
#include <locale.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/lua/detail/StackCheck.h"
#include "platform/lua/detail/StateData.h"

namespace Engine::Lua {
namespace {
using detail::RaiseError;
using detail::SetError;

// Registry keys (their addresses).
const char kNullKey = 0;
const char kObjectMetaKey = 0;
const char kArrayMetaKey = 0;

constexpr int kDefaultMaxDepth = 128;
constexpr int kDecodeMaxDepth = 1000;

struct Options {
    bool pretty = false;
    bool sortKeys = false;
    bool emptyTableAsArray = false;
    int maxDepth = kDefaultMaxDepth;
};

bool RawBool(lua_State* L, int t, const char* key) {
    lua_pushstring(L, key);
    lua_rawget(L, t);
    bool v = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return v;
}

Options ReadOptions(lua_State* L, int idx) {
    Options o;
    if (lua_type(L, idx) <= LUA_TNIL) return o;
    if (!lua_istable(L, idx)) throw std::invalid_argument(std::string("options must be a table, got ") + luaL_typename(L, idx));
    int t = lua_absindex(L, idx);
    o.pretty = RawBool(L, t, "pretty");
    o.sortKeys = RawBool(L, t, "sort_keys");
    o.emptyTableAsArray = RawBool(L, t, "empty_table_as_array");
    lua_pushstring(L, "max_depth");
    if (lua_rawget(L, t) != LUA_TNIL) {
        int ok = 0;
        lua_Integer d = lua_tointegerx(L, -1, &ok);
        lua_pop(L, 1);
        if (!ok || d < 1) throw std::invalid_argument("max_depth must be a positive integer");
        o.maxDepth = d > 100000 ? 100000 : static_cast<int>(d);
    } else {
        lua_pop(L, 1);
    }
    return o;
}

bool IsNull(lua_State* L, int idx) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kNullKey);
    bool same = lua_rawequal(L, idx, -1) != 0;
    lua_pop(L, 1);
    return same;
}

std::string NumberKey(lua_State* L, int idx) {
    if (lua_isinteger(L, idx)) return std::to_string(lua_tointeger(L, idx));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14g", lua_tonumber(L, idx));
    return buf;
}

// How encode writes the table at `idx`: as an array (with its length in `n`) or as an object.
// Raw reads only; needs two free stack slots.
bool EncodesAsArray(lua_State* L, int idx, bool emptyTableAsArray, lua_Integer& n) {
    n = 0;
    if (lua_getmetatable(L, idx)) {
        lua_pushstring(L, "__jsontype");
        lua_rawget(L, -2);
        size_t len = 0;
        const char* type = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &len) : nullptr;
        std::string_view jt = type ? std::string_view(type, len) : std::string_view();
        lua_pop(L, 2);
        if (jt == "array") {
            n = static_cast<lua_Integer>(lua_rawlen(L, idx));
            return true;
        }
        if (jt == "object") return false;
    }
    lua_Integer count = 0, max = 0;
    lua_pushnil(L);
    while (lua_next(L, idx)) {
        lua_pop(L, 1);
        if (!lua_isinteger(L, -1) || lua_tointeger(L, -1) < 1) {
            lua_pop(L, 1);
            return false;
        }
        ++count;
        max = std::max(max, static_cast<lua_Integer>(lua_tointeger(L, -1)));
    }
    if (count == 0) return emptyTableAsArray;
    n = count;
    return max == count;
}

// Walks a Lua value into a RapidJSON writer without recursing: each open table is a frame, and
// its table and iteration state live on the Lua stack, so depth costs Lua stack slots and heap,
// never C stack. Reads with raw access only, so no Lua error can be raised while C++ objects are
// alive; failures throw and are raised by the caller.
template <class Writer>
class Encoder {
public:
    Encoder(lua_State* L, const Options& o, Writer& w) : _L(L), _o(o), _w(w) {}

    void Run(int idx) {
        const int base = lua_gettop(_L);
        if (!lua_checkstack(_L, 2)) throw std::runtime_error("Lua stack overflow");
        lua_pushvalue(_L, idx);
        if (!Begin()) lua_pop(_L, 1);
        while (!_frames.empty()) {
            if (Next(_frames.back())) {
                if (!Begin()) lua_pop(_L, 1);  // a plain value: written
                continue;
            }
            End();
        }
        lua_settop(_L, base);  // balanced on success; the caller's own check sees any leak
    }

private:
    struct SortedKey {
        std::string text;
        int slot;  // index in the key table
    };
    struct Frame {
        int table = 0;  // stack index of the table; its iteration slot (key or key table) sits above it
        bool array = false;
        lua_Integer n = 0, i = 0;
        std::vector<SortedKey> keys;  // sort_keys only
        size_t k = 0;
    };

    // The value on top: written when plain (false), or opened as a new frame (true).
    bool Begin() {
        int idx = lua_gettop(_L);
        switch (lua_type(_L, idx)) {
            case LUA_TNIL: _w.Null(); return false;
            case LUA_TBOOLEAN: _w.Bool(lua_toboolean(_L, idx) != 0); return false;
            case LUA_TNUMBER: Number(idx); return false;
            case LUA_TSTRING: {
                size_t n = 0;
                const char* s = lua_tolstring(_L, idx, &n);
                _w.String(s, static_cast<rapidjson::SizeType>(n));
                return false;
            }
            case LUA_TTABLE: Open(idx); return true;
            case LUA_TFUNCTION:
                if (!IsNull(_L, idx)) throw std::invalid_argument("unsupported value type 'function'");
                _w.Null();
                return false;
            case LUA_TLIGHTUSERDATA:
                if (lua_touserdata(_L, idx) != nullptr) throw std::invalid_argument("unsupported value type 'lightuserdata'");
                _w.Null();
                return false;
            default: throw std::invalid_argument(std::string("unsupported value type '") + luaL_typename(_L, idx) + "'");
        }
    }

    void Number(int idx) {
        if (lua_isinteger(_L, idx)) {
            _w.Int64(static_cast<int64_t>(lua_tointeger(_L, idx)));
            return;
        }
        double d = lua_tonumber(_L, idx);
        if (!std::isfinite(d)) throw std::invalid_argument("NaN and infinity cannot be encoded");
        _w.Double(d);  // always with a fraction or an exponent ("3.0"), so it decodes as a float again
    }

    void Open(int idx) {
        if (_frames.size() >= static_cast<size_t>(_o.maxDepth))
            throw std::invalid_argument("nesting deeper than max_depth " + std::to_string(_o.maxDepth));
        const void* self = lua_topointer(_L, idx);
        if (!_path.insert(self).second) throw std::invalid_argument("reference cycle in table");
        // the frame's own slots, the next child and what EncodesAsArray needs
        if (!lua_checkstack(_L, 6))
            throw std::runtime_error("nesting of " + std::to_string(_frames.size()) + " tables is more than the Lua stack holds");
        Frame f;
        f.table = idx;
        f.array = EncodesAsArray(_L, idx, _o.emptyTableAsArray, f.n);
        if (f.array) {
            _w.StartArray();
        } else {
            _w.StartObject();
            if (_o.sortKeys) CollectKeys(f);
            else lua_pushnil(_L);  // the iteration key
        }
        _frames.push_back(std::move(f));
    }

    // Pushes the frame's next value (after writing its key), or answers false when it is done.
    bool Next(Frame& f) {
        if (f.array) {
            if (f.i >= f.n) return false;
            lua_rawgeti(_L, f.table, ++f.i);
            return true;
        }
        if (_o.sortKeys) {
            if (f.k >= f.keys.size()) return false;
            const SortedKey& key = f.keys[f.k++];
            _w.Key(key.text.data(), static_cast<rapidjson::SizeType>(key.text.size()));
            lua_rawgeti(_L, f.table + 1, key.slot);
            lua_rawget(_L, f.table);
            return true;
        }
        // Keys that are not strings or numbers are skipped; numbers are written as their text.
        while (lua_next(_L, f.table)) {
            int kt = lua_type(_L, -2);
            if (kt == LUA_TSTRING) {
                size_t n = 0;
                const char* k = lua_tolstring(_L, -2, &n);
                _w.Key(k, static_cast<rapidjson::SizeType>(n));
                return true;
            }
            if (kt == LUA_TNUMBER) {
                std::string k = NumberKey(_L, -2);
                _w.Key(k.data(), static_cast<rapidjson::SizeType>(k.size()));
                return true;
            }
            lua_pop(_L, 1);
        }
        return false;
    }

    // Closes the innermost frame and drops its table (and iteration slot) from the stack.
    void End() {
        Frame& f = _frames.back();
        f.array ? _w.EndArray() : _w.EndObject();
        _path.erase(lua_topointer(_L, f.table));
        lua_settop(_L, f.table - 1);
        _frames.pop_back();
    }

    // Keys compare as byte strings with their length, so keys holding NUL bytes keep apart.
    void CollectKeys(Frame& f) {
        lua_newtable(_L);
        int keyTable = lua_gettop(_L);
        int slot = 0;
        lua_pushnil(_L);
        while (lua_next(_L, f.table)) {
            lua_pop(_L, 1);
            int kt = lua_type(_L, -1);
            if (kt != LUA_TSTRING && kt != LUA_TNUMBER) continue;
            std::string text;
            if (kt == LUA_TSTRING) {
                size_t n = 0;
                const char* s = lua_tolstring(_L, -1, &n);
                text.assign(s, n);
            } else {
                text = NumberKey(_L, -1);
            }
            lua_pushvalue(_L, -1);
            lua_rawseti(_L, keyTable, ++slot);
            f.keys.push_back({std::move(text), slot});
        }
        std::sort(f.keys.begin(), f.keys.end(), [](const SortedKey& a, const SortedKey& b) { return a.text < b.text; });
    }

    lua_State* _L;
    const Options& _o;
    Writer& _w;
    std::vector<Frame> _frames;
    std::unordered_set<const void*> _path;  // tables open right now, for cycles
};

std::string EncodeValue(lua_State* L, int idx, const Options& o) {
    rapidjson::StringBuffer buf;
    if (o.pretty) {
        rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buf);
        Encoder<decltype(w)>(L, o, w).Run(idx);
    } else {
        rapidjson::Writer<rapidjson::StringBuffer> w(buf);
        Encoder<decltype(w)>(L, o, w).Run(idx);
    }
    return std::string(buf.GetString(), buf.GetSize());
}

// Builds Lua values straight from the parser's events; containers get the shared metatables so
// an empty object and an empty array encode back as they came.
class Builder {
public:
    explicit Builder(lua_State* L) : _L(L) {}
    bool tooDeep = false;

    bool Null() { lua_rawgetp(_L, LUA_REGISTRYINDEX, &kNullKey); return Add(); }
    bool Bool(bool b) { lua_pushboolean(_L, b); return Add(); }
    bool numberTooBig = false;

    // Numbers arrive as their text (kParseNumbersAsStringsFlag): RapidJSON's own conversion gives
    // wrong values on long inputs, so it never runs. The other number events cannot occur.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(int64_t) { return false; }
    bool Uint64(uint64_t) { return false; }
    bool Double(double) { return false; }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        if (!PushNumber(s, n)) {
            numberTooBig = true;
            return false;
        }
        return Add();
    }
    bool String(const char* s, rapidjson::SizeType n, bool) { lua_pushlstring(_L, s, n); return Add(); }
    bool Key(const char* s, rapidjson::SizeType n, bool) { lua_pushlstring(_L, s, n); return true; }
    bool StartObject() { return Open(&kObjectMetaKey, false); }
    bool EndObject(rapidjson::SizeType) { _frames.pop_back(); return Add(); }
    bool StartArray() { return Open(&kArrayMetaKey, true); }
    bool EndArray(rapidjson::SizeType) { _frames.pop_back(); return Add(); }

private:
    struct Frame {
        bool array;
        lua_Integer next;
    };
    // `s` has JSON's number grammar. An integer that fits becomes a Lua integer, any other
    // number the nearest float; false when it lies beyond the float range.
    bool PushNumber(const char* s, size_t n) {
        const char* end = s + n;
        if (std::none_of(s, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; })) {
            int64_t v = 0;
            auto [p, ec] = std::from_chars(s, end, v);
            if (ec == std::errc() && p == end) {
                lua_pushinteger(_L, static_cast<lua_Integer>(v));
                return true;
            }
        }
        // strtod rounds correctly; the C locale keeps '.' the decimal point whatever the process set
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
        std::string text(s, n);
        double d = strtod_l(text.c_str(), nullptr, cLocale);
        if (std::isinf(d)) return false;
        lua_pushnumber(_L, d);  // underflow gives the nearest subnormal or zero, as it should
        return true;
    }
    bool Open(const char* meta, bool array) {
        if (_frames.size() >= static_cast<size_t>(kDecodeMaxDepth) || !lua_checkstack(_L, 4)) {
            tooDeep = true;
            return false;
        }
        lua_newtable(_L);
        lua_rawgetp(_L, LUA_REGISTRYINDEX, meta);
        lua_setmetatable(_L, -2);
        _frames.push_back({array, 0});
        return true;
    }
    bool Add() {
        if (_frames.empty()) return true;
        Frame& f = _frames.back();
        if (f.array) lua_rawseti(_L, -2, ++f.next);
        else lua_rawset(_L, -3);
        return true;
    }
    lua_State* _L;
    std::vector<Frame> _frames;
};

constexpr unsigned kDecodeFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;

// Pushes the value, or nil and "message (offset)".
int Finish(lua_State* L, int base, const Builder& b, rapidjson::ParseResult r) {
    if (r) return 1;
    lua_settop(L, base);
    lua_pushnil(L);
    const char* msg = b.tooDeep ? "Nesting too deep."
                      : b.numberTooBig ? rapidjson::GetParseError_En(rapidjson::kParseErrorNumberTooBig)
                                       : rapidjson::GetParseError_En(r.Code());
    lua_pushfstring(L, "%s (%d)", msg, static_cast<int>(r.Offset()));
    return 2;
}

// Whether `t` is a whole JSON number: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool IsJsonNumber(std::string_view t) {
    size_t i = 0;
    auto digits = [&] {
        size_t from = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        return i - from;
    };
    if (i < t.size() && t[i] == '-') ++i;
    if (i < t.size() && t[i] == '0') ++i;
    else if (digits() == 0) return false;
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (digits() == 0) return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == t.size();
}

// RapidJSON's number scanner refuses some numbers that lie in range: more than 308 digits before
// the point ("1000...0e-700"), a large exponent on zero ("0e400"). After such a refusal every
// number that is not a 64-bit integer is rewritten to the exact text of its nearest float
// ("%.17g" round-trips), so values stay as they were; numbers beyond the float range stay
// as written and are refused again. Empty when nothing changed.
struct Rewrite {
    std::string text;
    // (offset in text, offset in the original) where each rewritten number ends, in order
    std::vector<std::pair<size_t, size_t>> shifts;
    size_t Original(size_t offset) const {
        auto it = std::upper_bound(shifts.begin(), shifts.end(), std::make_pair(offset, SIZE_MAX));
        if (it == shifts.begin()) return offset;
        --it;
        return it->second + (offset - it->first);
    }
};

std::optional<Rewrite> RewriteRefusedNumbers(std::string_view text) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    Rewrite rw;
    std::string& out = rw.text;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') {  // copy the string whole: numbers inside it are text
            size_t j = i + 1;
            while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
            j = std::min(j + 1, text.size());
            out.append(text.substr(i, j - i));
            i = j;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) {
            out += c;
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size() && std::strchr("0123456789+-.eE", text[j]) && text[j] != '\0') ++j;
        const std::string token(text.substr(i, j - i));
        i = j;
        int64_t whole = 0;
        auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), whole);
        const bool integer = ec == std::errc() && end == token.data() + token.size();
        double d = 0;
        if (integer || !IsJsonNumber(token) || std::isinf(d = strtod_l(token.c_str(), nullptr, cLocale))) {
            out += token;
            continue;
        }
        char buf[40];
        int n = std::snprintf(buf, sizeof buf, "%.17g", d);
        std::string_view exact(buf, static_cast<size_t>(n));
        out.append(exact);
        if (exact.find_first_of(".e") == std::string_view::npos) out += ".0";  // stays a float
        rw.shifts.emplace_back(out.size(), i);
    }
    if (rw.shifts.empty()) return std::nullopt;
    return rw;
}

int DecodeText(lua_State* L, const char* data, size_t size) {
    int base = lua_gettop(L);
    rapidjson::ParseResult r;
    {
        rapidjson::MemoryStream ms(data, size);
        rapidjson::Reader reader;
        Builder b(L);
        r = reader.Parse<kDecodeFlags>(ms, b);
        // only RapidJSON's own refusal of a number is worth a second look; ours is final
        if (!r.IsError() || r.Code() != rapidjson::kParseErrorNumberTooBig) return Finish(L, base, b, r);
    }
    auto rewritten = RewriteRefusedNumbers(std::string_view(data, size));
    lua_settop(L, base);
    rapidjson::Reader reader;
    Builder b(L);
    if (!rewritten) return Finish(L, base, b, r);
    rapidjson::MemoryStream ms(rewritten->text.data(), rewritten->text.size());
    r = reader.Parse<kDecodeFlags>(ms, b);
    if (r.IsError()) r.Set(r.Code(), rewritten->Original(r.Offset()));  // offsets name the caller's text
    return Finish(L, base, b, r);
}

// Files may be UTF-8, UTF-16 or UTF-32, with or without a byte-order mark; text reaches Lua as UTF-8.
// Transcoding refuses code units that are not characters (a UTF-32 value beyond U+10FFFF); UTF-8
// files pass through unchecked, as decode's text does.
int DecodeFile(lua_State* L, const std::string& bytes) {
    int base = lua_gettop(L);
    rapidjson::MemoryStream ms(bytes.data(), bytes.size());
    rapidjson::AutoUTFInputStream<unsigned, rapidjson::MemoryStream> in(ms);
    if (in.GetType() == rapidjson::kUTF8) {
        const size_t bom = in.HasBOM() ? 3 : 0;
        return DecodeText(L, bytes.data() + bom, bytes.size() - bom);
    }
    rapidjson::GenericReader<rapidjson::AutoUTF<unsigned>, rapidjson::UTF8<>> reader;
    Builder b(L);
    return Finish(L, base, b, reader.Parse<kDecodeFlags>(in, b));
}

bool ReadFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return static_cast<bool>(in) || in.eof();
}

int EncodeImpl(lua_State* L) {
    try {
        Options o = ReadOptions(L, 2);
        std::string text = EncodeValue(L, 1, o);
        lua_pushlstring(L, text.data(), text.size());
        return 1;
    } catch (const std::exception& e) {
        SetError(L, std::string("rapidjson.encode: ") + e.what());
        return -1;
    }
}

// Each entry point checks its stack balance inside a scope that ends before the error is raised.
int Encode(lua_State* L) {
    luaL_checkany(L, 1);
    int r;
    {
        detail::StackCheck check(L, "rapidjson.encode");
        r = check.Results(EncodeImpl(L));
    }
    return r < 0 ? RaiseError(L) : r;
}

int Decode(lua_State* L) {
    size_t n = 0;
    const char* s = luaL_checklstring(L, 1, &n);
    lua_settop(L, 1);
    int r;
    {
        detail::StackCheck check(L, "rapidjson.decode");
        try {
            r = DecodeText(L, s, n);
        } catch (const std::exception& e) {
            SetError(L, std::string("rapidjson.decode: ") + e.what());
            r = -1;
        }
        check.Results(r);
    }
    return r < 0 ? RaiseError(L) : r;
}

int LoadImpl(lua_State* L, const char* path) {
    try {
        std::string text;
        if (!ReadFile(path, text)) {
            SetError(L, std::string("rapidjson.load: cannot open file '") + path + "'");
            return -1;
        }
        return DecodeFile(L, text);
    } catch (const std::exception& e) {
        SetError(L, std::string("rapidjson.load: ") + e.what());
        return -1;
    }
}

int Load(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    int r;
    {
        detail::StackCheck check(L, "rapidjson.load");
        r = check.Results(LoadImpl(L, path));
    }
    return r < 0 ? RaiseError(L) : r;
}

int DumpImpl(lua_State* L, const char* path) {
    try {
        Options o = ReadOptions(L, 3);
        std::string text = EncodeValue(L, 1, o);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out) {
            lua_pushboolean(L, 0);
            lua_pushfstring(L, "cannot write file '%s'", path);
            return 2;
        }
        lua_pushboolean(L, 1);
        return 1;
    } catch (const std::exception& e) {
        SetError(L, std::string("rapidjson.dump: ") + e.what());
        return -1;
    }
}

int Dump(lua_State* L) {
    luaL_checkany(L, 1);
    const char* path = luaL_checkstring(L, 2);
    int r;
    {
        detail::StackCheck check(L, "rapidjson.dump");
        r = check.Results(DumpImpl(L, path));
    }
    return r < 0 ? RaiseError(L) : r;
}

// object([t]) / array([t]): marks a table (or a new one) with the shared metatable; a table
// with a metatable of its own gets the __jsontype field in it instead.
int Mark(lua_State* L, const char* meta, const char* otherMeta, const char* type) {
    if (lua_type(L, 1) <= LUA_TNIL) {
        lua_newtable(L);
    } else {
        luaL_checktype(L, 1, LUA_TTABLE);
        lua_settop(L, 1);
    }
    if (lua_getmetatable(L, 1)) {
        lua_rawgetp(L, LUA_REGISTRYINDEX, otherMeta);
        bool shared = lua_rawequal(L, -1, -2) != 0;
        lua_pop(L, 1);
        if (!shared) {
            lua_pushstring(L, "__jsontype");
            lua_pushstring(L, type);
            lua_rawset(L, -3);
            lua_pop(L, 1);
            return 1;
        }
        lua_pop(L, 1);
    }
    lua_rawgetp(L, LUA_REGISTRYINDEX, meta);
    lua_setmetatable(L, -2);
    return 1;
}

int Object(lua_State* L) { return Mark(L, &kObjectMetaKey, &kArrayMetaKey, "object"); }
int Array(lua_State* L) { return Mark(L, &kArrayMetaKey, &kObjectMetaKey, "array"); }
int Null(lua_State*) { return 0; }

// isobject(v) / isarray(v): whether encode writes `v` as a JSON object / array (marked tables
// by their mark, others by their keys); false for anything that is not a table.
int IsKind(lua_State* L, bool wantArray) {
    luaL_checkany(L, 1);
    bool answer = false;
    if (lua_type(L, 1) == LUA_TTABLE) {
        luaL_checkstack(L, 3, "rapidjson.isobject");
        lua_Integer n = 0;
        answer = EncodesAsArray(L, 1, false, n) == wantArray;
    }
    lua_pushboolean(L, answer);
    return 1;
}
int IsObject(lua_State* L) { return IsKind(L, false); }
int IsArray(lua_State* L) { return IsKind(L, true); }

void EnsureMeta(lua_State* L, const char* key, const char* type) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, key) == LUA_TTABLE) {
        lua_pop(L, 1);
        return;
    }
    lua_pop(L, 1);
    lua_createtable(L, 0, 1);
    lua_pushstring(L, type);
    lua_setfield(L, -2, "__jsontype");
    lua_rawsetp(L, LUA_REGISTRYINDEX, key);
}
}  // namespace

int OpenRapidJson(lua_State* L) {
    EnsureMeta(L, &kObjectMetaKey, "object");
    EnsureMeta(L, &kArrayMetaKey, "array");
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kNullKey) != LUA_TFUNCTION) {
        lua_pop(L, 1);
        lua_pushcfunction(L, Null);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kNullKey);
    }
    int null = lua_gettop(L);
    const luaL_Reg fns[] = {{"encode", Encode}, {"decode", Decode}, {"load", Load}, {"dump", Dump},
                            {"object", Object}, {"array", Array},   {"isobject", IsObject},
                            {"isarray", IsArray}, {nullptr, nullptr}};
    luaL_newlib(L, fns);
    lua_pushvalue(L, null);
    lua_setfield(L, -2, "null");
    lua_pushliteral(L, "rapidjson");
    lua_setfield(L, -2, "_NAME");
    lua_pushliteral(L, "kelo");
    lua_setfield(L, -2, "_VERSION");
    return 1;
}

}  // namespace Engine::Lua
