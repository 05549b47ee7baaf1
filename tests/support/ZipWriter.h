#pragma once
// Zip archives built at test time (bundles are zip archives): entry name → content.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace KeloTest {

using Entries = std::vector<std::pair<std::string, std::string>>;

std::vector<std::byte> MakeZip(const Entries& entries);

}  // namespace KeloTest
