// Content from outside is hostile: every reader answers a bad input with an error naming it, and
// memory stays bounded while it does. Each case is an input that once crashed the host or made it
// reserve gigabytes.
#include <gtest/gtest.h>

#include "platform/assets/AssetBundle.h"
#include "platform/assets/ContentLimits.h"
#include "platform/assets/DocumentAsset.h"
#include "platform/assets/TemplateInstantiator.h"
#include "platform/engine/Scene.h"
#include "tests/assets/BundleFixtures.h"
#include "tests/support/HostileInputs.h"
#include "tests/support/LogCapture.h"

using namespace Engine;

namespace KeloTest {
namespace {

// 511 * 1048576 = 535822336, the number the expected error text spells out.
constexpr uint32_t k511MiB = 511u << 20;
// Far below any blow-up these inputs once caused (1 to 4 GiB), far above what reading them needs.
constexpr long kMemoryBoundKiB = 48 << 10;

// One hostile bundle, the loads to run on it and the exact error expected at the end. The bundle
// is a function, so the child process and the parent each build their own copy and the table
// itself stays small.
struct HostileCase {
    const char* what;
    std::function<std::vector<std::byte>()> bundle;
    std::vector<std::string> loads;  // every load but the last succeeds
    // A function because one case has to compute its text from the archive it builds.
    std::function<std::string()> error;  // the whole text of the last load's failure
    // Empty means the default limits; callers test it before calling, since calling an empty
    // std::function throws.
    std::function<void(ContentLimits&)> limits = {};
};

std::string Text400(char c) { return std::string(400, c); }

// The lambdas capture b by value because they run long after this function has returned.
std::vector<HostileCase> Cases() {
    const std::string b = "' in bundle 'hostile.pack': ";
    return {
        {"a 68-byte PNG claiming 16384x16384 at 16-bit RGBA",
         [] { return MakeZip({{"assets/huge.png", PngClaiming(16384, 16384)}}); }, {"assets/huge.png"},
         [b] {
             // 16384 * 16384 = 268435456 pixels against a limit of 16777216. The numbers come from
             // the header's claim, as the file has just 68 bytes.
             return "Texture2D 'assets/huge.png" + b +
                    "picture of 16384x16384 (268435456 pixels) is larger than the limit of 16777216 pixels per picture";
         }},
        {"a PNG header with too few pixels after it: the decoder's own reason",
         [] { return MakeZip({{"assets/huge.png", PngClaiming(300, 300)}}); }, {"assets/huge.png"},
         [b] { return "Texture2D 'assets/huge.png" + b + "cannot decode picture: IDAT stream too short"; }},
        {"a PNG cut inside its pixels", [] { return MakeZip({{"assets/cut.png", TruncatedPng()}}); }, {"assets/cut.png"},
         [b] { return "Texture2D 'assets/cut.png" + b + "cannot decode picture: IDAT stream too short"; }},
        {"a 10-byte JPEG start", [] { return MakeZip({{"assets/photo.jpg", JpegStart()}}); }, {"assets/photo.jpg"},
         [b] { return "Texture2D 'assets/photo.jpg" + b + "cannot decode picture: a JPEG (content pictures are PNG)"; }},
        {"pictures past the bundle's pixel limit",
         [] { return MakeZip({{"assets/p1.png", MakePng(64, 64)}, {"assets/p2.png", MakePng(64, 64)}, {"assets/p3.png", MakePng(64, 64)}}); },
         {"assets/p1.png", "assets/p2.png", "assets/p1.png", "assets/p3.png"},
         [b] {
             // The limit is 2 * 64 * 64 = 8192. Loading p1 a second time must not count again, so
             // the text still says 8192 decoded; p3 would bring the total to 12288.
             return "Texture2D 'assets/p3.png" + b +
                    "picture of 64x64 refused: the bundle's pictures would pass its limit of 8192 pixels (8192 decoded, "
                    "this one has 4096)";
         },
         [](ContentLimits& l) { l.maxBundlePixels = 2 * 64 * 64; }},
        {"8 short entries claiming 511 MiB each",
         [] {
             // Each claim pairs an entry's index with the size its header is to state, so the
             // indices must follow the order in which the entries are added.
             Entries entries;
             std::vector<std::pair<size_t, uint32_t>> claims;
             for (size_t i = 0; i < 8; ++i) {
                 entries.emplace_back("assets/claim" + std::to_string(i) + ".bytes", "short");
                 claims.emplace_back(i, k511MiB);
             }
             return ZipWithClaims(entries, claims);
         },
         {"assets/claim7.bytes"},
         [b] {
             // The claimed size is over the 64 MiB allowed per entry, so the load is refused on
             // the claim, although the entry holds only "short".
             return "cannot read 'assets/claim7.bytes" + b +
                    "its header claims 535822336 bytes, more than the limit of 67108864 bytes per entry";
         }},
        {"a claim within the entry limit but past what its compressed bytes inflate to",
         [] { return ZipWithClaim({{"assets/bomb.bytes", Text400('a')}}, 0, 60u << 20); }, {"assets/bomb.bytes"},
         [b] {
             // The compressed size depends on the compressor, so the same archive is built again
             // to learn it. The claim of 60 MiB is under the 64 MiB entry limit and has to be
             // caught by its ratio to the compressed bytes instead.
             uint64_t packed = 0;
             ZipWithClaim({{"assets/bomb.bytes", Text400('a')}}, 0, 60u << 20, &packed);
             return "cannot read 'assets/bomb.bytes" + b + "its header claims 62914560 bytes from " +
                    std::to_string(packed) + " compressed bytes, past the ratio deflate can reach (a forged or damaged header)";
         }},
        {"an entry shorter than its header says",
         [] { return ZipWithClaim({{"assets/short.bytes", Text400('s')}}, 0, 800); }, {"assets/short.bytes"},
         [b] { return "cannot read 'assets/short.bytes" + b + "the entry holds 400 bytes, not the 800 its header says"; }},
        {"an entry longer than its header says",
         [] { return ZipWithClaim({{"assets/long.bytes", Text400('l')}}, 0, 100); }, {"assets/long.bytes"},
         [b] { return "cannot read 'assets/long.bytes" + b + "the entry is longer than the 100 bytes its header says"; }},
        {"entries past the bundle's inflated limit",
         [] { return MakeZip({{"assets/a.bytes", Text400('a')}, {"assets/b.bytes", Text400('b')}, {"assets/c.bytes", Text400('c')}}); },
         {"assets/a.bytes", "assets/b.bytes", "assets/c.bytes"},
         [b] {
             // The first two entries use 800 of the 1000 bytes allowed, and 400 more would make
             // 1200. The total runs over the whole bundle; each entry alone would fit.
             return "cannot read 'assets/c.bytes" + b +
                    "the bundle would inflate past its limit of 1000 bytes (800 read, this entry claims 400)";
         },
         [](ContentLimits& l) { l.maxBundleBytes = 1000; }},
    };
}

// Brings every outcome back as one string, the form in which the child process reports. Unexpected
// outcomes have their own texts, so a mismatch shows whether the open failed, an earlier load
// failed or the last load went through.
std::string LoadAll(const HostileCase& c) {
    auto bundle = AssetBundle::LoadFromMemory(c.bundle(), "hostile.pack");
    if (!bundle) return "open failed: " + bundle.Error();
    for (size_t i = 0; i < c.loads.size(); ++i) {
        auto loaded = (*bundle)->LoadAsset(c.loads[i]);
        // Written as i + 1 < size because size() - 1 would wrap around for an empty list.
        if (i + 1 < c.loads.size()) {
            if (!loaded) return "an earlier load failed: " + loaded.Error();
            continue;
        }
        return loaded ? "loaded" : loaded.Error();
    }
    return "nothing loaded";
}

// Runs each case twice: in a child process to measure its peak memory, then in this process
// through the asynchronous path, where the error must be the same.
TEST_F(BundleTest, HostileInputsFailWithTheirNameAndMemoryStaysBounded) {
    std::string ignored;
    // The peak of a child that does nothing. Subtracting it leaves the memory the case itself
    // used, without what the test program needs anyway.
    const long baseline = PeakKiBInChild([] { return std::string(); }, ignored);
    const auto cases = Cases();
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        std::string error;
        const long peak = PeakKiBInChild(
            [&c] {
                ContentLimits limits;
                // Limits are set inside the child, before its bundle is opened. They do not reach
                // the parent, which sets them again below.
                if (c.limits) c.limits(limits);
                SetContentLimits(limits);
                return LoadAll(c);
            },
            error);
        EXPECT_EQ(error, c.error());
        EXPECT_LT(peak - baseline, kMemoryBoundKiB) << "peak " << peak << " KiB, baseline " << baseline << " KiB";
        // and in this process, asynchronously, the same text arrives
        ContentLimits limits;
        if (c.limits) c.limits(limits);
        SetContentLimits(limits);
        auto bundle = AssetBundle::LoadFromMemory(c.bundle(), "hostile.pack");
        ASSERT_TRUE(bundle) << bundle.Error();
        // The earlier loads have to be repeated here, as they use up the bundle's totals. Without
        // them the last load would stay within the limit and succeed.
        for (size_t k = 0; k + 1 < c.loads.size(); ++k) ASSERT_TRUE((*bundle)->LoadAsset(c.loads[k]));
        auto request = (*bundle)->LoadAssetAsync(c.loads.back());
        ASSERT_TRUE(DrainUntil([&] { return request->IsDone(); }));
        EXPECT_EQ(request->Error(), c.error());
        (*bundle)->Unload(true);
        // Limits are global to the process, so the defaults are put back before the next case.
        SetContentLimits(ContentLimits{});
    }
}

// The depth limit for objects acts while the tree is built, not while it is loaded: the load
// succeeds, the allowed levels exist and the rest is reported.
TEST_F(BundleTest, TemplateNestedPastTheLimitBuildsTheAllowedPartAndSaysWhere) {
    LogCapture log;
    // BundleTest is a plain gtest fixture that does not prepare the engine, and this test creates
    // live objects.
    ResetEngine();
    auto bundle = AssetBundle::LoadFromMemory(MakeZip({{"assets/deep.prefab", NestedTemplate(300)}}), "deep.pack");
    ASSERT_TRUE(bundle) << bundle.Error();
    auto loaded = (*bundle)->LoadAsset<GameObjectTemplate>("assets/deep.prefab");
    ASSERT_TRUE(loaded) << loaded.Error();
    GameObject& root = InstantiateTemplate(**loaded);
    // Counts the root as level 1 and follows the first child down. Of 300 nested objects 256 are
    // built.
    int depth = 1;
    for (GameObject* go = &root; go->ChildCount() > 0; go = &go->Child(0)) ++depth;
    EXPECT_EQ(depth, GetContentLimits().maxObjectDepth);
    // One message for the whole cut-off part, not one for each missing object.
    EXPECT_EQ(log.Errors(), std::vector<std::string>{"[GameObjectTemplate] objects nested deeper than 256 in template "
                                                     "'assets/deep.prefab' (object 'n'): the deeper part is not built"});
    // The fixture's TearDown clears bundles and assets but no scene objects, so the test removes
    // its own tree.
    DestroyImmediate(&root);
}

}  // namespace
}  // namespace KeloTest
