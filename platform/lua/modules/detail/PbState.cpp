/*
 * Keeps the loaded file descriptors as editable protos in _files and derives a DescriptorPool from
 * them. A change edits the protos, then Rebuild makes a new pool and Build adds the files to it,
 * imports first. If the rebuild fails, the edited protos are replaced by the copy taken before the
 * change and the pool is built again. Lookups return pointers owned by the current pool, so a
 * rebuild ends their life.
 */
#include "platform/lua/modules/detail/PbState.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <climits>

namespace Engine::Lua::detail {
namespace gp = google::protobuf;

namespace {
class Collector final : public gp::DescriptorPool::ErrorCollector {
public:
    void AddError(const std::string& filename, const std::string& element, const gp::Message*, ErrorLocation,
                  const std::string& message) override {
        // Several errors of one file are joined, as in "a.proto (p.M): first; a.proto (p.N):
        // second".
        if (!text.empty()) text += "; ";
        text += filename + (element.empty() ? "" : " (" + element + ")") + ": " + message;
    }
    std::string text;
};

// Load skips such files, because the pool made in Rebuild lies over the generated pool and already
// finds them there.
bool Generated(const std::string& file) { return gp::DescriptorPool::generated_pool()->FindFileByName(file) != nullptr; }

std::string Bare(std::string_view name) {
    if (!name.empty() && name.front() == '.') name.remove_prefix(1);
    return std::string(name);
}

// Finds `name` (full, no leading dot) among `list` whose members are named `prefix` + name.
template <class List> int IndexIn(const List& list, const std::string& prefix, std::string_view name) {
    // With prefix "a.B.", an entry named "C" matches the name "a.B.C".
    for (int i = 0; i < list.size(); ++i)
        if (prefix + list.Get(i).name() == name) return i;
    return -1;
}

// Removes the message or enum `name` from `m`'s nested types (searched recursively).
bool RemoveNested(gp::DescriptorProto& m, const std::string& prefix, std::string_view name) {
    // `prefix` already ends in a dot or is empty, so message "B" under "a." gives "a.B." for its
    // members.
    std::string inner = prefix + m.name() + ".";
    if (int i = IndexIn(m.nested_type(), inner, name); i >= 0) {
        m.mutable_nested_type()->DeleteSubrange(i, 1);
        return true;
    }
    if (int i = IndexIn(m.enum_type(), inner, name); i >= 0) {
        m.mutable_enum_type()->DeleteSubrange(i, 1);
        return true;
    }
    // Descends only while `name` starts with this message's own path, so unrelated branches are
    // cut off early.
    for (auto& n : *m.mutable_nested_type())
        if (name.substr(0, inner.size()) == inner && RemoveNested(n, inner, name)) return true;
    return false;
}

// The result points into the stored proto, so it is valid only until _files is replaced or that
// part of it is edited.
gp::DescriptorProto* FindIn(gp::DescriptorProto& m, const std::string& prefix, std::string_view name) {
    std::string full = prefix + m.name();
    if (full == name) return &m;
    // The dot is part of the comparison, so "a.FooBar.X" does not lead into the message "a.Foo".
    if (name.size() <= full.size() || name.substr(0, full.size() + 1) != full + ".") return nullptr;
    for (auto& n : *m.mutable_nested_type())
        if (auto* hit = FindIn(n, full + ".", name)) return hit;
    return nullptr;
}

std::string PackagePrefix(const gp::FileDescriptorProto& f) { return f.package().empty() ? "" : f.package() + "."; }
}  // namespace

PbState::PbState() {
    std::string unused;
    // Building with no files still creates _pool, so lookups work before the first Load.
    Rebuild(unused);
}
PbState::~PbState() = default;

void PbState::Clear() {
    _files.clear();
    // _index holds positions in _files, so the two are emptied together.
    _index.clear();
    std::string unused;
    Rebuild(unused);
}

// Walks the top level of the set by hand instead of parsing it whole, which gives the byte offset
// of each file for error reports. Nothing stored changes until the whole input has been read.
bool PbState::Load(const char* data, size_t size, size_t& pos, std::string& error) {
    using WFL = gp::internal::WireFormatLite;
    pos = 0;
    // CodedInputStream takes an int length, so the limit must be checked before the cast below.
    if (size > static_cast<size_t>(INT_MAX)) {
        error = "descriptor set of " + std::to_string(size) + " bytes is larger than a message may be";
        return false;
    }
    gp::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(data), static_cast<int>(size));
    struct Fresh {
        gp::FileDescriptorProto proto;
        size_t offset;
    };
    std::vector<Fresh> fresh;
    for (;;) {
        // Taken before the tag is read, so on an error it names the start of the broken record.
        pos = static_cast<size_t>(in.CurrentPosition());
        uint32_t tag = in.ReadTag();
        if (tag == 0) {
            // ReadTag gives 0 both at the end of input and for an invalid tag; the position tells
            // them apart.
            if (pos == size) break;
            error = "malformed descriptor set";
            return false;
        }
        // Field 1 of a FileDescriptorSet is its repeated file; other fields are skipped.
        if (WFL::GetTagFieldNumber(tag) == 1 && WFL::GetTagWireType(tag) == WFL::WIRETYPE_LENGTH_DELIMITED) {
            uint32_t len = 0;
            std::string bytes;
            Fresh f{{}, pos};
            // Checking len against size, itself at most INT_MAX, keeps the cast to int in range.
            if (!in.ReadVarint32(&len) || len > size || !in.ReadString(&bytes, static_cast<int>(len)) ||
                !f.proto.ParseFromString(bytes)) {
                error = "malformed file descriptor";
                return false;
            }
            fresh.push_back(std::move(f));
        } else if (!WFL::SkipField(&in, tag)) {
            error = "malformed descriptor set";
            return false;
        }
    }
    // Both are copied, since a new file adds to the index as well as to the list.
    auto savedFiles = _files;
    auto savedIndex = _index;
    std::unordered_map<size_t, size_t> offsets;  // file index -> where this load read it
    for (auto& f : fresh) {
        const std::string& name = f.proto.name();
        if (Generated(name)) continue;
        // A file loaded again replaces its earlier copy (so a cleared type comes back).
        auto [it, added] = _index.emplace(name, _files.size());
        // A replaced file keeps its position, so the positions in _index stay right. emplace
        // copies the name into the key before the proto is moved from.
        if (added) _files.push_back(std::move(f.proto));
        else _files[it->second] = std::move(f.proto);
        offsets[it->second] = f.offset;
    }
    if (Rebuild(error)) {
        pos = size;
        return true;
    }
    // Report the first file of this load that failed, and put everything back as it was.
    for (size_t i = 0; i < _files.size(); ++i)
        if (!_built[i] && offsets.count(i)) {
            // Files from earlier loads have no offset here; if just those fail, pos stays at the
            // end of the input.
            pos = offsets[i];
            break;
        }
    _files = std::move(savedFiles);
    _index = std::move(savedIndex);
    std::string unused;
    // The failed attempt has already replaced the pool, so restoring the protos alone would not
    // bring the old types back.
    Rebuild(unused);
    return false;
}

gp::DescriptorProto* PbState::FindStoredMessage(std::string_view name) {
    for (auto& f : _files) {
        std::string prefix = PackagePrefix(f);
        for (auto& m : *f.mutable_message_type())
            if (auto* hit = FindIn(m, prefix, name)) return hit;
    }
    return nullptr;
}

bool PbState::ClearType(std::string_view rawName) {
    std::string name = Bare(rawName);
    // _index needs no copy, because files are neither added, removed nor moved here.
    auto saved = _files;
    bool removed = false;
    for (auto& f : _files) {
        std::string prefix = PackagePrefix(f);
        if (int i = IndexIn(f.message_type(), prefix, name); i >= 0) {
            f.mutable_message_type()->DeleteSubrange(i, 1);
            removed = true;
        } else if (int e = IndexIn(f.enum_type(), prefix, name); e >= 0) {
            f.mutable_enum_type()->DeleteSubrange(e, 1);
            removed = true;
        } else {
            for (auto& m : *f.mutable_message_type())
                if (RemoveNested(m, prefix, name)) {
                    removed = true;
                    break;
                }
        }
        if (removed) break;
    }
    // Nothing was edited, so the pool and the descriptors handed out from it stay valid.
    if (!removed) return false;
    std::string error;
    if (!Rebuild(error)) {  // not expected: references fall back to placeholders
        _files = std::move(saved);
        Rebuild(error);
        return false;
    }
    return true;
}

bool PbState::ClearField(std::string_view type, std::string_view field) {
    gp::DescriptorProto* m = FindStoredMessage(Bare(type));
    if (!m) return false;
    auto saved = _files;
    m = FindStoredMessage(Bare(type));
    for (int i = 0; i < m->field_size(); ++i) {
        if (m->field(i).name() != field) continue;
        // The loop is left right after the deletion, so the shifted positions are not used.
        m->mutable_field()->DeleteSubrange(i, 1);
        std::string error;
        if (!Rebuild(error)) {
            _files = std::move(saved);
            Rebuild(error);
            return false;
        }
        return true;
    }
    return false;
}

// True when every file builds; `error` says why the first one did not.
bool PbState::Rebuild(std::string& error) {
    // A pool cannot drop or change a file once built, so every change starts a new one. The
    // assignment destroys the old pool with all its descriptors.
    _pool = std::make_unique<gp::DescriptorPool>(gp::DescriptorPool::generated_pool());
    // Imports and types not loaded yet become placeholders instead of failing the file.
    _pool->AllowUnknownDependencies();
    _built.assign(_files.size(), false);
    std::vector<int> state(_files.size(), 0);
    bool ok = true;
    // Goes on after a failure so that _built is right for every file; `error` keeps the first
    // reason.
    for (size_t i = 0; i < _files.size(); ++i) {
        std::string why;
        if (!Build(i, state, why) && ok) {
            ok = false;
            error = "cannot load " + _files[i].name() + ": " + why;
        }
    }
    return ok;
}

// state: 0 not visited, 1 building, 2 built, 3 failed.
bool PbState::Build(size_t i, std::vector<int>& state, std::string& error) {
    // Depth first: if file 0 imports file 1, Build(0) builds 1 before 0, and the later Build(1)
    // returns here at once.
    if (state[i] == 2) return true;
    if (state[i] == 3) {
        error = "not built";
        return false;
    }
    if (state[i] == 1) {
        // Reached when a file is met again while its own imports are being built, as in a -> b ->
        // a.
        error = "import cycle";
        return false;
    }
    state[i] = 1;
    for (const auto& dep : _files[i].dependency()) {
        auto it = _index.find(dep);
        if (it == _index.end()) continue;  // generated, or a placeholder until it arrives
        // The import must be in the pool first, or this file would get placeholders for types that
        // are in fact loaded.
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

// The pool knows names without the leading dot. Null when the name is unknown.
const gp::Descriptor* PbState::FindMessage(std::string_view name) const { return _pool->FindMessageTypeByName(Bare(name)); }
const gp::EnumDescriptor* PbState::FindEnum(std::string_view name) const { return _pool->FindEnumTypeByName(Bare(name)); }

std::vector<const gp::FileDescriptor*> PbState::Files() const {
    std::vector<const gp::FileDescriptor*> out;
    for (size_t i = 0; i < _files.size(); ++i)
        if (_built[i])
            if (auto* f = _pool->FindFileByName(_files[i].name())) out.push_back(f);
    return out;
}

}  // namespace Engine::Lua::detail
