// File addresses: paths with characters an address reserves are encoded, decode back to the same
// path, and a request for the address reads the file the path names.
#include "platform/net/FileAddress.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/net/WebRequest.h"
#include "tests/net/NetTestSupport.h"

namespace {

using Engine::FileAddressOf;
using Engine::FilePathOf;

TEST(FileAddress, PathsRoundTripThroughTheirAddress) {
    struct Case {
        std::string path, address;
    };
    // Reserved characters and bytes outside ASCII are escaped byte by byte, so "100%" becomes
    // "100%25" and a three-byte character becomes three escapes. Slashes and the drive colon stay
    // as they are, and a drive path gains a slash in front.
    const Case cases[] = {
        {"/data/game/windows", "file:///data/game/windows"},
        {"/my games/pkg #1/100%/x", "file:///my%20games/pkg%20%231/100%25/x"},
        {"/q?a=b&c;d", "file:///q%3Fa%3Db%26c%3Bd"},
        {"/\xE6\xB8\xB8\xE6\x88\x8F", "file:///%E6%B8%B8%E6%88%8F"},
        {"C:/Games/a b", "file:///C:/Games/a%20b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileAddressOf(c.path), c.address);
        EXPECT_EQ(FilePathOf(c.address), c.path);
    }
}

TEST(FileAddress, AddressesDecodeToPathsOrNone) {
    struct Case {
        std::string address;
        std::optional<std::string> path;
    };
    // The scheme is matched without regard to case, and an empty host or localhost means this
    // machine, while another host yields no path. A drive address loses its leading slash again. A
    // cut-off escape, non-hex digits, an encoded zero byte and a path that is not absolute all
    // give nullopt instead of a partial path.
    const Case cases[] = {
        {"file:///a/b", "/a/b"},
        {"FILE:///a/b", "/a/b"},
        {"file://localhost/a%20b", "/a b"},
        {"file:/a/b", "/a/b"},
        {"file:///c:/x", "c:/x"},
        {"file://server/share/a", std::nullopt},
        {"http://127.0.0.1/a", std::nullopt},
        {"/a/b", std::nullopt},
        {"file:///a%2", std::nullopt},
        {"file:///a%zz", std::nullopt},
        {"file:///a%00b", std::nullopt},
        {"file:a/b", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(FilePathOf(c.address), c.path);
    }
}

TEST(FileAddress, SchemesAreToldFromPaths) {
    EXPECT_TRUE(Engine::HasScheme("file:///a"));
    EXPECT_TRUE(Engine::HasScheme("jar:file:///a!/assets"));
    EXPECT_TRUE(Engine::HasScheme("https://127.0.0.1/"));
    // A slash before the colon makes this a path.
    EXPECT_FALSE(Engine::HasScheme("/a/file:b"));
    // A single letter before the colon counts as a drive, not as a scheme.
    EXPECT_FALSE(Engine::HasScheme("C:/Games"));
    EXPECT_FALSE(Engine::HasScheme("relative/folder"));
    EXPECT_FALSE(Engine::HasScheme(""));
}

TEST(FileAddress, ARequestForTheAddressReadsTheFile) {
    KeloTest::TempDir dir;
    // "per%41cent" is a literal folder name. If its percent sign were not encoded as %25, decoding
    // would turn %41 into "A" and the request would look for "perAcent".
    for (const std::string folder : {"plain", "with space", "hash#1", "per%41cent", "all of #%?"}) {
        SCOPED_TRACE(folder);
        auto file = KeloTest::WriteFile(dir, folder + "/version.txt", "content of " + folder).string();
        auto request = Engine::WebRequest::Get(FileAddressOf(file));
        request->SendWebRequest();
        ASSERT_TRUE(KeloTest::RunNetFramesUntil([&] { return request->IsDone(); })) << "never finished: " << request->Url();
        EXPECT_FALSE(request->IsNetworkError()) << request->Error() << " for " << FileAddressOf(file);
        std::string body(reinterpret_cast<const char*>(request->Bytes().data()), request->Bytes().size());
        EXPECT_EQ(body, "content of " + folder);
    }
}

}  // namespace
