/*
 * Makes the inputs and the clean state that download tests start from. Seeded bytes are hashed
 * into an entry line, which goes through the real entry parser, so a file and its entry agree in
 * hash and size. The fixture resets the controller and the HovaHttpAsync pool both before and
 * after a test, because that state belongs to the process and would leak from one test into the
 * next.
 */
#pragma once
// Content files, entries and a clean download engine for each test.
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "platform/net/StreamTransfer.h"
#include "tests/support/EngineFixture.h"
#include "update/DynamicAsyncController.h"
#include "update/HovaHttpAsync.h"
#include "update/model/ResourceInfo.h"

namespace KeloTest {

// A given seed yields the same bytes on each run, since the standard fixes the sequence of
// mt19937. The low 8 bits of each draw are kept, so zero bytes can occur.
inline std::string RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

// The content hash of the version files: the first 32 hex digits of the SHA-256.
inline std::string ContentHash(const std::string& bytes) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(bytes.data(), bytes.size(), d, &len, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // The first 16 bytes of the digest are written high nibble first: 0x3A becomes "3a".
    for (unsigned i = 0; i < 16; ++i) {
        out += kHex[d[i] >> 4];
        out += kHex[d[i] & 0xF];
    }
    return out;
}

// An entry line for `path` (a ".bytes" path keeps its name; hash in field 2).
inline Kelo::ResourceInfoPtr EntryFor(const std::string& path, const std::string& bytes) {
    auto parsed = Kelo::ResourceInfo::Parse(path + "|" + ContentHash(bytes) + "|" + std::to_string(bytes.size()));
    EXPECT_TRUE(parsed.Ok()) << parsed.Error();
    return std::make_shared<Kelo::ResourceInfo>(*parsed);
}

inline std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    // The stream is a temporary, so the file is flushed and closed when this statement ends and
    // can be read straight after.
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class DownloadTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Kelo::DynamicAsyncController::ResetProcessState();
        Kelo::HovaHttpAsync::ClearPool();
    }
    void TearDown() override {
        Engine::StreamTransfer::Shutdown();
        Kelo::HovaHttpAsync::ClearPool();
        Kelo::DynamicAsyncController::ResetProcessState();
        EngineTest::TearDown();
    }
    std::filesystem::path Saved(const std::string& rel) const { return persistent->path() / rel; }
};

}  // namespace KeloTest
