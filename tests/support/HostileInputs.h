#pragma once
// Hostile content made at test time, each a few hundred bytes on disk: pictures whose headers ask
// for gigabytes, zip entries whose headers lie about their size, absurdly nested documents.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/ZipWriter.h"

namespace KeloTest {

// A PNG of a header claiming `width`x`height` at 16-bit RGBA and one tiny IDAT: 68 bytes.
std::string PngClaiming(uint32_t width, uint32_t height);
// A real 2x2 PNG cut inside its pixel data.
std::string TruncatedPng();
// The 10 bytes of a JPEG start (SOI, an APP0 marker, no tables).
std::string JpegStart();
// A zip of `entries` where entry `index`'s uncompressed size is rewritten to `claim` in both the
// local and the central header. `compressed` gets the entry's real compressed size.
std::vector<std::byte> ZipWithClaim(const Entries& entries, size_t index, uint32_t claim, uint64_t* compressed = nullptr);
// Several entries at once: each one of `claims` (index, claimed size).
std::vector<std::byte> ZipWithClaims(const Entries& entries, const std::vector<std::pair<size_t, uint32_t>>& claims);
// An object template with `depth` objects each the only child of the one before.
std::string NestedTemplate(int depth);
// The peak resident memory (KiB) of a child process that runs `work`, and what it wrote to `out`.
long PeakKiBInChild(const std::function<std::string()>& work, std::string& out);

}  // namespace KeloTest
