#pragma once
// Bundles built at test time: zip archives written with libzip from name → bytes, tiny PNGs
// written with stb_image_write, and a fixture that leaves no bundle, loose asset or queued
// completion behind.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/EngineFixture.h"
#include "tests/support/ZipWriter.h"

namespace KeloTest {

std::vector<std::byte> Bytes(std::string_view text);
void WriteFile(const std::filesystem::path& path, const std::vector<std::byte>& bytes);
std::vector<std::byte> ReadFile(const std::filesystem::path& path);

// RGBA pixels, rows from the top; pixel (x, y) is {x * 40, y * 40, 200, 255}.
std::vector<uint8_t> TestPixels(int width, int height);
std::string MakePng(int width, int height);

// Drains the main-thread queue until `done` holds; false after `seconds` of real time.
bool DrainUntil(const std::function<bool()>& done, double seconds = 10);
// Waits, without draining, until a worker has posted something to the main-thread queue.
bool WaitForPosted(double seconds = 10);

class BundleTest : public ::testing::Test {
protected:
    void TearDown() override;
    std::filesystem::path Write(const std::string& file, const Entries& entries);

    TempDir dir;
};

}  // namespace KeloTest
