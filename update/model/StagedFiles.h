#pragma once
// The commit of a content update and the files that wait for it. A verified file whose path is
// already taken by a file of the list in force cannot replace it before the new "version.txt" is
// committed, so it waits beside it as "<path>.kelo-staged". The commit names the waiting files
// in "version.txt.staged" (durably), commits "version.txt", then moves them in; a crash at any
// instant leaves the old list with all its files, or the new list with all of its files once
// Recover has run (before anything reads the saved list). Shared by both download paths and the
// boot. Main thread only.
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Result.h"

namespace Kelo::StagedFiles {

inline constexpr std::string_view kSuffix = ".kelo-staged";
inline constexpr std::string_view kListName = "version.txt.staged";

// "<path>.kelo-staged".
std::string PathFor(std::string_view path);

// Writes `text` to "<path>.tmp", flushes it, renames it over `path` and flushes the folder: a
// reader sees the old file or the new one, never a torn one. The failure names the path and why.
Engine::Result<void> WriteDurably(const std::string& path, std::string_view text);

// Flushes the file system of `folder` (files written without their own flush), names the staged
// files (full names relative to `folder`) in the list beside "version.txt", and commits
// `versionText` as "version.txt". Nothing has changed for a reader when it fails.
Engine::Result<void> Commit(const std::string& folder, std::string_view versionText,
                            const std::vector<std::string>& staged);
// After a successful Commit: moves the staged files over their targets and drops the list. A
// move that fails is logged and left to Recover (the list stays).
void MoveIn(const std::string& folder, const std::vector<std::string>& staged);
// Finishes what a crash interrupted: with a list present, a staged file that matches the entry
// of the committed list (size and hash) is moved in, any other is dropped (the commit never
// happened); then the list goes. Does nothing without a list.
void Recover(const std::string& folder);

}  // namespace Kelo::StagedFiles
