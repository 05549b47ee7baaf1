// QR pictures shown on the canvas and read back by an outside decoder (zbarimg), and pictures
// saved to the photo folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/assets/Resources.h"
#include "platform/java/Java.h"
#include "platform/render/RgbaImage.h"
#include "platform/render/SoftwareRenderer.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UISystem.h"
#include "sdk/QrCode.h"
#include "sdk/SaveImg.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/LogCapture.h"

using namespace Kelo;
namespace fs = std::filesystem;

namespace {

// What zbarimg reads from a PNG file (its --raw output), or why it could not.
std::string ReadQr(const fs::path& png) {
    std::string command = "zbarimg --raw -q -Sqrcode.enable '" + png.string() + "' 2>/dev/null";  // it writes unrelated notices to stderr
    // The deleter closes the pipe on each way out of the function.
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
    // popen fails only when the pipe or the shell cannot be started. If zbarimg is missing or
    // finds no code, the output is simply empty, and the comparison in the test fails on that.
    if (!pipe) return "<cannot run zbarimg>";
    std::string out;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe.get())) out.append(buf, n);
    // zbarimg ends a result with a newline of its own. Just one is removed, so a newline belonging
    // to the text would still be compared.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

class DeviceHelpers : public KeloTest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The photo folder and the clock are static settings of SaveImg that outlast a test, so
        // they are reset both before and after each one.
        SaveImg::SetPhotoFolder("");
        SaveImg::NowMilliseconds = nullptr;
    }
    void TearDown() override {
        // Cleared here as well as in the test that sets it, since a failed ASSERT leaves a test
        // body before its own cleanup.
        Engine::Java::SetRuntime(nullptr);
        SaveImg::SetPhotoFolder("");
        SaveImg::NowMilliseconds = nullptr;
        Engine::UISystem::Uninstall();
        EngineTest::TearDown();
        // Frees the textures that Picture handed over to Resources; references it returned are
        // dead from here on.
        Engine::Resources::DestroyLooseAssets();
    }
    // The canvas frame with `texture` on a raw image in its middle, over white, as a PNG.
    fs::path RenderOnCanvas(Engine::Ref<Engine::Texture2D> texture, const std::string& file) {
        // The screen and the frame must have the same size. At 320 a centred picture of 256 keeps
        // a margin of (320 - 256) / 2 = 32 pixels on each side.
        Engine::Screen::SetSize(320, 320);
        Engine::UISystem::Install();
        auto& canvasObject = Engine::GameObject::Create("Canvas");
        canvasObject.AddComponent<Engine::RectTransform>();
        canvasObject.AddComponent<Engine::Canvas>();
        auto& go = Engine::GameObject::Create("Qr", &canvasObject);
        auto& rt = go.AddComponent<Engine::RectTransform>();
        rt.SetSizeDelta({256, 256});
        go.AddComponent<Engine::RawImage>().SetTexture(texture);
        // A frame runs between building the objects and collecting their draw list.
        Step();
        Engine::Render::DrawList list;
        Engine::UISystem::BuildDrawList(list);
        Engine::Render::RgbaImage frame;
        // The white fill continues the light border that a QR reader needs around the code.
        frame.Reset(320, 320, {1, 1, 1, 1});
        Engine::Render::SoftwareRenderer().Render(list, frame);
        fs::path out = persistent->path() / file;
        std::string error;
        // An EXPECT, because ASSERT cannot be used in a function that returns a value, and because
        // the cleanup below has to run even when writing fails.
        EXPECT_TRUE(Engine::Render::WritePng(frame, out.string(), error)) << error;
        // One test renders several pictures in turn, so the canvas is removed at once; otherwise
        // the next frame would hold this picture too.
        Engine::DestroyImmediate(&canvasObject);
        Engine::UISystem::Uninstall();
        return out;
    }
    // Makes a w by h texture of four bytes per pixel with varied bytes, alpha included: 3, 10, 17,
    // 24 for the first pixel, wrapping at 256. Swapped channels or lost alpha would therefore show
    // after a save. Resources owns the texture, and the reference holds until TearDown.
    static Engine::Texture2D& Picture(int w, int h) {
        std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
        for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7 + 3);
        auto owned = std::make_unique<Engine::Texture2D>("pic", w, h, std::move(rgba));
        // Taken before the pointer is moved away; the texture itself stays at the same address.
        Engine::Texture2D& t = *owned;
        std::vector<std::unique_ptr<Engine::Object>> adopt;
        adopt.push_back(std::move(owned));
        Engine::Resources::AdoptLooseAssets(std::move(adopt));
        return t;
    }
    KeloTest::LogCapture log{true};
};

}  // namespace

TEST_F(DeviceHelpers, QrPicturesOnTheCanvasReadBackAsTheirTextExactly) {
    // The texts cover a plain link, UTF-8 from several scripts, and braces that must not be taken
    // for format placeholders. The literal is split after \x9f because the e that follows is also
    // a hex digit and would be read as part of the escape.
    const char* texts[] = {
        "https://example.com/pay?order=123&user=ABC",
        "UTF-8: \xe4\xbd\xa0\xe5\xa5\xbd, Gr\xc3\xbc\xc3\x9f" "e, \xd0\xba\xd0\xbb\xd1\x8e\xd1\x87",
        "{0} {{braces}} {\"uid\":\"42\",\"n\":{1}}",
    };
    int i = 0;
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Engine::Ref<Engine::Texture2D> qr = QrCode::CreateQr(text);
        ASSERT_TRUE(qr);
        EXPECT_EQ(qr->Width(), 256);
        EXPECT_EQ(qr->Height(), 256);
        EXPECT_EQ(ReadQr(RenderOnCanvas(qr, "qr" + std::to_string(i++) + ".png")), text);
    }
    EXPECT_TRUE(log.Errors().empty());
}

// Even the largest QR code holds 2953 bytes in byte mode, so 4000 are refused. A refusal gives an
// empty result and one error line, and the list below is compared whole and in order.
TEST_F(DeviceHelpers, TextsAQrCodeCannotHoldAndBadSizesGiveNothing) {
    EXPECT_FALSE(QrCode::CreateQr(std::string(4000, 'x')));
    EXPECT_TRUE(QrCode::Encode("x", 0, 10).empty());
    EXPECT_TRUE(QrCode::Encode("x", 10, 5000).empty());
    EXPECT_EQ(log.Errors(), (std::vector<std::string>{"[QrCode] Encode failed for a text of 4000 bytes: too long for a QR code",
                                                      "[QrCode] Encode: the size 0x10 is not from 1x1 to 4096x4096",
                                                      "[QrCode] Encode: the size 10x5000 is not from 1x1 to 4096x4096"}));
    // Any size draws the code opaque, in black and white only.
    auto small = QrCode::Encode("hello", 3, 2);
    // 3x2 pixels of four bytes make 24. This is an ASSERT because the loop reads four bytes at a
    // time. The size is far below the 21 modules of the smallest code, so only the colours can be
    // checked, not the text.
    ASSERT_EQ(small.size(), 3u * 2u * 4u);
    for (size_t i = 0; i < small.size(); i += 4) {
        EXPECT_TRUE(small[i] == 0 || small[i] == 255);
        EXPECT_EQ(small[i], small[i + 1]);
        EXPECT_EQ(small[i], small[i + 2]);
        EXPECT_EQ(small[i + 3], 255);
    }
}

TEST_F(DeviceHelpers, SavesInOneMillisecondNeverReplaceEachOther) {
    // A clock that stands still gives each save the same base name, which forces the numbered
    // suffixes: plain, then _1, then _2.
    SaveImg::NowMilliseconds = [] { return int64_t{1700000000123}; };
    Engine::Texture2D& pic = Picture(5, 3);
    const fs::path folder = persistent->path() / "DCIM";
    EXPECT_EQ(SaveImg::PhotoFolder(), folder.string());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(SaveImg::SaveImage(&pic));
    for (const char* name : {"1700000000123.png", "1700000000123_1.png", "1700000000123_2.png"}) {
        SCOPED_TRACE(name);
        Engine::Render::RgbaImage back;
        std::string error;
        ASSERT_TRUE(Engine::Render::ReadPng((folder / name).string(), back, error)) << error;
        EXPECT_EQ(back.Width(), 5);
        EXPECT_EQ(back.Height(), 3);
        // The comparison covers the alpha bytes too, so the PNG must keep colours under partial
        // transparency unchanged.
        EXPECT_TRUE(std::equal(back.Pixels().begin(), back.Pixels().end(), pic.Pixels().begin()));
    }
    EXPECT_EQ(SaveImg::LastSavedPath(), (folder / "1700000000123_2.png").string());
    // Exactly three entries also means that no temporary file stays behind in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(DeviceHelpers, FileSystemFailuresAreLoggedAndAnswerFalse) {
    Engine::Texture2D& pic = Picture(2, 2);
    // A regular file stands where a parent folder is needed, so creating DCIM below it fails
    // whatever rights the user has. /proc/self in the second case exists, but no file can be
    // created there, not even by root.
    const fs::path blocker = persistent->path() / "not-a-folder";
    // The temporary stream is closed at the end of this statement, so the file is on disk before
    // the first save.
    std::ofstream(blocker) << "x";
    struct Case {
        const char* name;
        std::string folder;
        std::string error;  // the start of the error line
    };
    const Case cases[] = {
        {"a folder that cannot be made", (blocker / "DCIM").string(),
         "[SaveImg] Cannot create the photo folder '" + (blocker / "DCIM").string() + "': "},
        {"a folder nothing can be written to", "/proc/self", "[SaveImg] cannot create '/proc/self/"},
    };
    SaveImg::NowMilliseconds = [] { return int64_t{42}; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so that the count of one below concerns this save alone.
        log.Clear();
        SaveImg::SetPhotoFolder(c.folder);
        EXPECT_FALSE(SaveImg::SaveImage(&pic));
        ASSERT_EQ(log.Errors().size(), 1u);
        // rfind with position 0 tests for a prefix. The rest of the line is left open, as the
        // reason for the failure comes from the system.
        EXPECT_EQ(log.Errors()[0].rfind(c.error, 0), 0u) << log.Errors()[0];
    }
    log.Clear();
    EXPECT_FALSE(SaveImg::SaveImage(nullptr));
    EXPECT_EQ(log.Errors(), (std::vector<std::string>{"[SaveImg] SaveImage: no picture (none or destroyed)"}));
}

namespace {
// A device where the storage permission is not granted yet: records what the host asks of it.
class NoStoragePermission final : public Engine::Java::JavaRuntime, public std::enable_shared_from_this<NoStoragePermission> {
public:
    struct Handle final : Engine::Java::JavaHandle {
        std::string Describe() const override { return "helper"; }
    };
    std::vector<std::string> asked;  // permissions requested, then "getPermissions <path>"

    // Knows one class, by the end of its name, so a lookup of another fails as it would in Java.
    // The result shares ownership of this runtime through shared_from_this, which is why the test
    // must create it with make_shared.
    Engine::Result<Engine::Java::JavaClass> FindClass(std::string_view name) override {
        if (!name.ends_with(".SaveImageActivity")) return Engine::Fail("java.lang.ClassNotFoundException: " + std::string(name));
        return Engine::Java::JavaClass(shared_from_this(), std::make_shared<Handle>(), std::string(name));
    }
    Engine::Result<Engine::Java::JavaValue> CallStatic(const Engine::Java::JavaClass&, std::string_view m,
                                                       std::span<const Engine::Java::JavaValue>) override {
        return Engine::Fail("java.lang.NoSuchMethodError: " + std::string(m));
    }
    Engine::Result<Engine::Java::JavaValue> Call(const Engine::Java::JavaObject&, std::string_view m,
                                                 std::span<const Engine::Java::JavaValue> args) override {
        // A call with anything but a single string argument is recorded with "?", so it shows up
        // in the comparison instead of being lost.
        const auto* path = args.size() == 1 ? std::get_if<std::string>(&args[0]) : nullptr;
        asked.push_back(std::string(m) + " " + (path ? *path : "?"));
        return Engine::Java::JavaValue();
    }
    Engine::Result<Engine::Java::JavaValue> GetStatic(const Engine::Java::JavaClass&, std::string_view f) override {
        return Engine::Fail("java.lang.NoSuchFieldError: " + std::string(f));
    }
    Engine::Result<Engine::Java::JavaObject> New(const Engine::Java::JavaClass&, std::span<const Engine::Java::JavaValue>) override {
        return Engine::Java::JavaObject(shared_from_this(), std::make_shared<Handle>());
    }
    // The answer stays no even after a request, so the save cannot go ahead within the same call.
    bool HasPermission(std::string_view) override { return false; }
    void RequestPermission(std::string_view p) override { asked.push_back(std::string(p)); }
};
}  // namespace

TEST_F(DeviceHelpers, WithoutTheStoragePermissionItAsksAndLeavesTheSaveToTheHelper) {
    auto device = std::make_shared<NoStoragePermission>();
    Engine::Java::SetRuntime(device);
    SaveImg::NowMilliseconds = [] { return int64_t{7}; };
    Engine::Texture2D& pic = Picture(2, 2);
    const fs::path folder = persistent->path() / "DCIM";
    // False here means only that the host has not written the picture itself: the permission is
    // requested, the target path goes to the helper, and no error is logged.
    EXPECT_FALSE(SaveImg::SaveImage(&pic));
    Engine::Java::SetRuntime(nullptr);
    EXPECT_EQ(device->asked, (std::vector<std::string>{"android.permission.WRITE_EXTERNAL_STORAGE",
                                                       "getPermissions " + (folder / "7.png").string()}));
    // is_empty throws for a path that does not exist, so this also shows that the folder was made
    // before the permission stopped the save.
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(log.Errors().empty());
}
