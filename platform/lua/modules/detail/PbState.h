#pragma once
// The "pb" module's type database for one state: every file descriptor loaded so far, built into a
// DescriptorPool. Loads may come in any order: a type named by a file whose import is not loaded yet
// stands as an empty placeholder until a later load brings it, then every file is built again.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Engine::Lua::detail {

struct PbOptions {
    enum class Enums { Name, Value };
    enum class Int64 { Number, String, HexString };
    enum class Defaults { Auto, Use, None, Metatable };
    Enums enums = Enums::Name;
    Int64 int64 = Int64::Number;
    Defaults defaults = Defaults::Auto;
    bool decodeDefaultArray = false;
    bool decodeDefaultMessage = false;
    bool encodeDefaultValues = false;
    bool encodeOrder = false;
    bool hooks = false;
    bool encodeHooks = false;
};

// The wire format caps a message at 2 GiB - 1; larger inputs are refused, never truncated.
constexpr size_t kMaxMessageBytes = 0x7fffffff;
// Nesting of messages (and groups skipped inside unknown fields) in one encode or decode.
constexpr int kMaxDepth = 100;

class PbState final {
public:
    PbState();
    ~PbState();

    // Adds the files of a serialised FileDescriptorSet. On failure the state is as before and the
    // result is false with the byte offset where reading stopped and why.
    bool Load(const char* data, size_t size, size_t& pos, std::string& error);
    void Clear();
    // Removes one message or enum type (nested types go with it); references to it turn into
    // placeholders. False when no such type was loaded.
    bool ClearType(std::string_view name);
    // Removes one field of a message type. False when there is no such field.
    bool ClearField(std::string_view type, std::string_view field);

    // Names with or without the leading ".".
    const google::protobuf::Descriptor* FindMessage(std::string_view name) const;
    const google::protobuf::EnumDescriptor* FindEnum(std::string_view name) const;
    // Files built so far, in load order.
    std::vector<const google::protobuf::FileDescriptor*> Files() const;

    PbOptions options;
    size_t maxInput = kMaxMessageBytes;
    // Encodes and decodes running (hooks may call back into the module); the types must not be
    // rebuilt under them, since that frees every descriptor they hold.
    int busy = 0;

private:
    bool Rebuild(std::string& error);
    bool Build(size_t i, std::vector<int>& state, std::string& error);
    google::protobuf::DescriptorProto* FindStoredMessage(std::string_view name);

    std::vector<google::protobuf::FileDescriptorProto> _files;  // unique names, load order
    std::unordered_map<std::string, size_t> _index;
    std::vector<bool> _built;
    std::unique_ptr<google::protobuf::DescriptorPool> _pool;
};

}  // namespace Engine::Lua::detail
