#pragma once
// Writes that survive a crash at any instant: the text goes to "<path>.tmp", is flushed to disk,
// renamed over the path, and the folder is flushed so the rename itself is durable. A reader
// then sees the old file or the new one, never a torn one. Used for the commit point of an
// update ("version.txt") and for "lang.txt".
#include <string>
#include <string_view>

namespace Kelo {

// Throws std::runtime_error naming the path and the system's reason; the old file stays.
void CommitFileDurably(const std::string& path, std::string_view text);
// Flushes every file of the file system that holds `folder` (downloaded content written
// without its own flush), so a commit that follows never names a file still in memory only.
// Throws std::runtime_error naming the folder and the reason.
void FlushFolderFileSystem(const std::string& folder);

}  // namespace Kelo
