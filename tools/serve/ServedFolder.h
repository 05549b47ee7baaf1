#pragma once
// The folder kelo-serve publishes. A request path names a file below it or nothing: no "..",
// no hidden names, and no symbolic link that leads out of the folder.
#include <filesystem>
#include <optional>
#include <string_view>

namespace KeloServe {

class ServedFolder {
public:
    // `root` must exist; it is resolved once, so links in the root's own path are allowed.
    explicit ServedFolder(const std::filesystem::path& root);

    const std::filesystem::path& Root() const { return _root; }
    // The regular file `requestPath` (already percent-decoded, starting with "/") names, or none
    // when it is not one or would leave the folder.
    std::optional<std::filesystem::path> Resolve(std::string_view requestPath) const;

private:
    std::filesystem::path _root;  // canonical
};

}  // namespace KeloServe
