#pragma once
// One content file entry of a version file: "path|hash|size[|...]".
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/engine/Result.h"

namespace Kelo {

struct ResourceInfo {
    std::string Name;      // logical name: a ".pack" path without its "_<hash>"; else the path
    std::string Hash;      // ".pack": between the last "_" and the last "."; else field 2
    int32_t Size = 0;      // field 3
    std::string FullName;  // field 1: the relative path on disk and on the server
    std::string ofn;       // the whole line as read, written back verbatim
    std::shared_ptr<ResourceInfo> OldFile;  // the entry of the same Name in the replaced set

    bool HasDifferentOldFile() const { return OldFile && OldFile->Hash != Hash; }
    std::string ToString() const { return Name + "_" + Hash; }

    // Removes "_<hash>" between the last "_" and the last "."; unchanged when either is
    // missing or out of order.
    static std::string GetNameWithoutHash(std::string_view filePath);

    // Builds an entry; a malformed line (too few fields, a size that is not a non-negative
    // 32-bit number, a ".pack" path without a hash) or an unsafe path is a failure saying why.
    static Engine::Result<ResourceInfo> Parse(std::string_view line);

    // A path from outside becomes a file path below a content folder: it must be relative,
    // with "/" separators, and never climb out ("..") or name a drive.
    static Engine::Result<void> CheckRelativePath(std::string_view path);
};

using ResourceInfoPtr = std::shared_ptr<ResourceInfo>;

}  // namespace Kelo
