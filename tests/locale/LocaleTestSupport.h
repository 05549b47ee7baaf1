#pragma once
// Locale content written at test time and packed by the content builder, then read back through a
// real resource manager and Lua manager: a fixture with both attached and the content booted.
#include <gtest/gtest.h>

#include <filesystem>
#include <array>
#include <map>
#include <memory>
#include <string>

#include "core/RuntimeRef.h"
#include "locale/Locale.h"
#include "lua/LuaManager.h"
#include "resources/ResourceManager.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/LogCapture.h"

namespace LocaleTest {

namespace fs = std::filesystem;

// Project path ("Assets/ToolGen/L10n/en/Cfg/en.lua") → file text.
using SourceFiles = std::map<std::string, std::string>;

// A Lua chunk answering `json` as its first result.
std::string Chunk(const std::string& json);
// A ConfigText document of (key, value) pairs.
std::string Texts(const std::vector<std::pair<std::string, std::string>>& items);
// A one-colour PNG of 2x2 pixels.
std::string Png(uint8_t red, uint8_t green, uint8_t blue);

// The languages and tables most tests use: see LocaleTestSupport.cpp.
SourceFiles StandardContent();

// Packs `files` (plus generated PNGs named in `pngs`: project path → colour) into `out`;
// fails the test with the builder's message otherwise.
void BuildContent(const fs::path& source, const fs::path& out, const SourceFiles& files,
                  const std::map<std::string, std::array<uint8_t, 3>>& pngs = {});

class LocaleContentTest : public KeloTest::EngineTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Builds and boots the given content instead of the standard one.
    void UseContent(const SourceFiles& files, const std::map<std::string, std::array<uint8_t, 3>>& pngs = {});
    bool Run(Engine::Behaviour& owner, Engine::Routine routine);
    Kelo::Locale& L() { return Kelo::Locale::Instance(); }

    KeloTest::LogCapture log{true};
    std::unique_ptr<KeloTest::TempDir> dir;
    Engine::GameObject* root = nullptr;
    Kelo::ResourceManager* rm = nullptr;
};

}  // namespace LocaleTest
