#pragma once
// The "pb" module's type database for one interpreter: every file descriptor loaded so far,
// built into a DescriptorPool. Loads may come in any order: a file whose imports are not loaded
// yet waits and is built by the load that brings them.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/lua/detail/StateData.h"

namespace Engine::Lua::detail {

struct PbOptions {
    enum class Enums { Name, Value };
    enum class Int64 { Number, String, HexString };
    enum class Defaults { Auto, Use, None, Metatable };
    Enums enums = Enums::Name;
    Int64 int64 = Int64::Number;
    Defaults defaults = Defaults::Auto;
    bool decodeDefaultArray = false;
};

class PbState final : public Native {
public:
    PbState();
    ~PbState() override;

    // Adds the files of a serialised FileDescriptorSet. On failure returns false with the byte
    // offset where reading stopped and why.
    bool Load(const char* data, size_t size, size_t& pos, std::string& error);
    void Clear();

    // Names with or without the leading ".".
    const google::protobuf::Descriptor* FindMessage(std::string_view name) const;
    const google::protobuf::EnumDescriptor* FindEnum(std::string_view name) const;
    const google::protobuf::Message* Prototype(const google::protobuf::Descriptor* d);
    // Files built so far, in load order.
    std::vector<const google::protobuf::FileDescriptor*> Files() const;
    // Why a loaded file is not usable yet (missing imports), for error messages.
    const std::string& Pending() const { return _pending; }

    PbOptions options;

private:
    void Rebuild();
    bool Build(size_t i, std::vector<int>& state, std::string& error);

    std::vector<google::protobuf::FileDescriptorProto> _files;  // unique names, load order
    std::unordered_map<std::string, size_t> _index;
    std::vector<bool> _built;
    std::vector<std::string> _why;  // why a file is not built
    std::string _pending;
    // The factory refers to the pool's descriptors: declared after it, so destroyed first.
    std::unique_ptr<google::protobuf::DescriptorPool> _pool;
    std::unique_ptr<google::protobuf::DynamicMessageFactory> _factory;
};

}  // namespace Engine::Lua::detail
