#include "platform/lua/modules/detail/PbState.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

namespace Engine::Lua::detail {
namespace gp = google::protobuf;

namespace {
class Collector final : public gp::DescriptorPool::ErrorCollector {
public:
    void AddError(const std::string& filename, const std::string& element, const gp::Message*, ErrorLocation,
                  const std::string& message) override {
        if (!text.empty()) text += "; ";
        text += filename + (element.empty() ? "" : " (" + element + ")") + ": " + message;
    }
    std::string text;
};

bool Generated(const std::string& file) { return gp::DescriptorPool::generated_pool()->FindFileByName(file) != nullptr; }

std::string Bare(std::string_view name) {
    if (!name.empty() && name.front() == '.') name.remove_prefix(1);
    return std::string(name);
}
}  // namespace

PbState::PbState() { Rebuild(); }
PbState::~PbState() = default;

void PbState::Clear() {
    _files.clear();
    _index.clear();
    Rebuild();
}

bool PbState::Load(const char* data, size_t size, size_t& pos, std::string& error) {
    using WFL = gp::internal::WireFormatLite;
    gp::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(data), static_cast<int>(size));
    struct Fresh {
        gp::FileDescriptorProto proto;
        size_t offset;
    };
    std::vector<Fresh> fresh;
    for (;;) {
        pos = static_cast<size_t>(in.CurrentPosition());
        uint32_t tag = in.ReadTag();
        if (tag == 0) {
            if (pos == size) break;
            error = "malformed descriptor set";
            return false;
        }
        if (WFL::GetTagFieldNumber(tag) == 1 && WFL::GetTagWireType(tag) == WFL::WIRETYPE_LENGTH_DELIMITED) {
            uint32_t len = 0;
            std::string bytes;
            Fresh f{{}, pos};
            if (!in.ReadVarint32(&len) || !in.ReadString(&bytes, static_cast<int>(len)) || !f.proto.ParseFromString(bytes)) {
                error = "malformed file descriptor";
                return false;
            }
            fresh.push_back(std::move(f));
        } else if (!WFL::SkipField(&in, tag)) {
            error = "malformed descriptor set";
            return false;
        }
    }
    std::vector<size_t> added;
    for (auto& f : fresh) {
        const std::string& name = f.proto.name();
        if (_index.count(name) || Generated(name)) continue;  // already known: the first load wins
        _index[name] = _files.size();
        added.push_back(f.offset);
        _files.push_back(std::move(f.proto));
    }
    Rebuild();
    // A new file whose imports are all present but that still fails to build is refused.
    for (size_t k = 0; k < added.size(); ++k) {
        size_t i = _files.size() - added.size() + k;
        if (_built[i]) continue;
        bool importsKnown = true;
        for (const auto& dep : _files[i].dependency())
            if (!_index.count(dep) && !Generated(dep)) importsKnown = false;
        if (!importsKnown) continue;
        error = "cannot load " + _files[i].name() + ": " + _why[i];
        pos = added[k];
        // Drop every file of this load so a corrected set can be loaded again.
        size_t first = _files.size() - added.size();
        for (size_t j = first; j < _files.size(); ++j) _index.erase(_files[j].name());
        _files.resize(first);
        Rebuild();
        return false;
    }
    pos = size;
    return true;
}

void PbState::Rebuild() {
    _factory.reset();
    _pool = std::make_unique<gp::DescriptorPool>(gp::DescriptorPool::generated_pool());
    _built.assign(_files.size(), false);
    _why.assign(_files.size(), std::string());
    _pending.clear();
    std::vector<int> state(_files.size(), 0);
    for (size_t i = 0; i < _files.size(); ++i) {
        if (!Build(i, state, _why[i])) {
            if (!_pending.empty()) _pending += "; ";
            _pending += _files[i].name() + ": " + _why[i];
        }
    }
    _factory = std::make_unique<gp::DynamicMessageFactory>(_pool.get());
}

// state: 0 not visited, 1 building, 2 built, 3 failed.
bool PbState::Build(size_t i, std::vector<int>& state, std::string& error) {
    if (state[i] == 2) return true;
    if (state[i] == 3) {
        error = "not built";
        return false;
    }
    if (state[i] == 1) {
        error = "import cycle";
        return false;
    }
    state[i] = 1;
    for (const auto& dep : _files[i].dependency()) {
        auto it = _index.find(dep);
        if (it == _index.end()) {
            if (Generated(dep)) continue;
            error = "import '" + dep + "' is not loaded";
            state[i] = 3;
            return false;
        }
        if (!Build(it->second, state, error)) {
            error = "import '" + dep + "' failed: " + error;
            state[i] = 3;
            return false;
        }
    }
    Collector collector;
    if (!_pool->BuildFileCollectingErrors(_files[i], &collector)) {
        error = collector.text;
        state[i] = 3;
        return false;
    }
    state[i] = 2;
    _built[i] = true;
    return true;
}

const gp::Descriptor* PbState::FindMessage(std::string_view name) const { return _pool->FindMessageTypeByName(Bare(name)); }
const gp::EnumDescriptor* PbState::FindEnum(std::string_view name) const { return _pool->FindEnumTypeByName(Bare(name)); }
const gp::Message* PbState::Prototype(const gp::Descriptor* d) { return _factory->GetPrototype(d); }

std::vector<const gp::FileDescriptor*> PbState::Files() const {
    std::vector<const gp::FileDescriptor*> out;
    for (size_t i = 0; i < _files.size(); ++i)
        if (_built[i])
            if (auto* f = _pool->FindFileByName(_files[i].name())) out.push_back(f);
    return out;
}

}  // namespace Engine::Lua::detail
