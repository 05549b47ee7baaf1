#pragma once
// Going back from an update that does not boot. The commit of a new list keeps what the list in
// force needs aside in "<persistent>/.rollback/": its "version.txt" and signature (as "version.kept",
// so nothing takes the copy for the list in force), "lang.txt" (as "lang.kept") and every file the update replaces or no longer
// names. The state file "<persistent>/.kelo-update.json" names
// the new version as pending until its main script's "Init" has returned once; then the kept
// files go. When "Init" raised, or the host stopped before it returned on two starts, the next
// start puts the kept list and files back, removes what only the failed version named and
// remembers that version as bad, so the updater does not fetch it again. Main thread only; every
// operation is a no-op without a pending version.
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Result.h"

namespace Kelo::UpdateRollback {

inline constexpr std::string_view kFolder = ".rollback";
inline constexpr std::string_view kStateName = ".kelo-update.json";
inline constexpr int kStartsBeforeRollback = 2;

struct State {
    std::string pending;   // the committed version not yet booted; empty: none
    std::string previous;  // the version kept aside; empty: the packaged content
    int starts = 0;        // starts that began the main script's Init for `pending`
    std::string failure;   // why `pending` failed ("Init" raised); empty: not failed
    std::vector<std::string> bad;  // versions gone back from, never fetched again
};

// An absent or unreadable state reads as the empty one (an unreadable one is logged).
State Read(const std::string& folder);
Engine::Result<void> Write(const std::string& folder, const State& state);

// Before the commit of `version`: starts a fresh rollback folder holding the list in force (none
// when the packaged content is), and names `version` pending over `previous`.
Engine::Result<void> Prepare(const std::string& folder, const std::string& version, const std::string& previous);
// Moves the file `fullName` of the persistent folder aside instead of removing or replacing it.
void Keep(const std::string& folder, std::string_view fullName);

// At each start, before the saved list is read: goes back when the pending version failed.
void AtStart(const std::string& folder);
// Around the main script's "Init".
void BeforeInit(const std::string& folder);
void InitReturned(const std::string& folder);
void InitFailed(const std::string& folder, const std::string& reason);

bool IsBad(const std::string& folder, std::string_view version);

}  // namespace Kelo::UpdateRollback
