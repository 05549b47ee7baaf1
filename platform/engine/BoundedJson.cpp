/*
 * Parses JSON text into a RapidJSON document while limiting how deeply it may nest, and turns
 * failures into messages with a byte offset. Both Parse overloads end in ParseWithOffset, where
 * the reader's events pass through a filter that counts open containers before the document sees
 * them. PositionAt stands apart and turns such an offset into a line and column.
 */
#include "platform/engine/BoundedJson.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <string>

namespace Engine::Json {
namespace {

// Forwards the parser's events to the document and stops at the depth limit.
class DepthLimit {
public:
    DepthLimit(rapidjson::Document& doc, unsigned maxDepth) : _doc(doc), _max(maxDepth) {}
    // Refusing an event makes the reader stop with a general termination error; this flag tells
    // the depth limit apart from bad syntax.
    bool tooDeep = false;

    bool Null() { return _doc.Null(); }
    bool Bool(bool b) { return _doc.Bool(b); }
    bool Int(int i) { return _doc.Int(i); }
    bool Uint(unsigned u) { return _doc.Uint(u); }
    bool Int64(int64_t i) { return _doc.Int64(i); }
    bool Uint64(uint64_t u) { return _doc.Uint64(u); }
    bool Double(double d) { return _doc.Double(d); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return _doc.RawNumber(s, n, copy); }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return _doc.String(s, n, copy); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return _doc.Key(s, n, copy); }
    // The limit is checked first, so a refused container never reaches the document.
    bool StartObject() { return Open() && _doc.StartObject(); }
    bool EndObject(rapidjson::SizeType n) { --_depth; return _doc.EndObject(n); }
    bool StartArray() { return Open() && _doc.StartArray(); }
    bool EndArray(rapidjson::SizeType n) { --_depth; return _doc.EndArray(n); }

private:
    // With a limit of 2, "[[1]]" passes, but the third bracket of "[[[1]]]" finds the depth
    // already at 2 and is refused. A limit of 0 admits only a bare scalar.
    bool Open() {
        if (_depth >= _max) {
            tooDeep = true;
            return false;
        }
        ++_depth;
        return true;
    }
    rapidjson::Document& _doc;
    unsigned _max;
    unsigned _depth = 0;
};

}  // namespace

Result<void> Parse(rapidjson::Document& doc, std::string_view text, unsigned maxDepth) {
    size_t offset = 0;
    return ParseWithOffset(doc, text, offset, maxDepth);
}

Result<void> ParseWithOffset(rapidjson::Document& doc, std::string_view text, size_t& errorOffset, unsigned maxDepth) {
    errorOffset = 0;
    rapidjson::ParseResult result;
    bool tooDeep = false;
    // Populate takes the built root value only when this returns true.
    auto generate = [&](rapidjson::Document& target) {
        rapidjson::MemoryStream in(text.data(), text.size());
        rapidjson::Reader reader;
        DepthLimit limit(target, maxDepth);
        result = reader.Parse<rapidjson::kParseIterativeFlag>(in, limit);
        tooDeep = limit.tooDeep;
        return !result.IsError();
    };
    // Clears earlier content, so after a failed parse the document is null rather than holding old
    // data.
    doc.SetNull();
    doc.Populate(generate);
    if (tooDeep || result.IsError()) errorOffset = result.Offset();
    // Tested first because a depth stop also sets the parse error, whose general text would hide
    // the real cause.
    if (tooDeep)
        return Fail("JSON nested deeper than " + std::to_string(maxDepth) + " levels at offset " +
                    std::to_string(result.Offset()));
    if (result.IsError())
        return Fail("invalid JSON at offset " + std::to_string(result.Offset()) + ": " +
                    rapidjson::GetParseError_En(result.Code()));
    return {};
}

Result<void> Parse(rapidjson::Document& doc, std::string_view text, std::string_view what, unsigned maxDepth) {
    auto r = Parse(doc, text, maxDepth);
    if (!r) return Fail(std::string(what) + ": " + r.Error());
    return r;
}

TextPosition PositionAt(std::string_view text, size_t offset) {
    TextPosition at;
    offset = std::min(offset, text.size());
    for (size_t i = 0; i < offset; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++at.line;
            at.column = 1;
        } else if ((c & 0xC0) != 0x80) {  // continuation bytes belong to the character before
            ++at.column;
        }
    }
    return at;
}

}  // namespace Engine::Json
