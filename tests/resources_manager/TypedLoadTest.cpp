// Typed loads through the resource manager's contract ask for the type's kind: a texture asked
// for as a sprite comes back as one, synchronously and asynchronously.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

#include "platform/assets/Sprite.h"
#include "platform/assets/Texture2D.h"
#include "tests/resources_manager/ResourceTestSupport.h"

namespace RmTest {
namespace {

// Encodes a 2x2 RGBA picture in memory, so the test needs no image file on disk. The writer hands
// its output to the callback, which appends it to the string passed as context; the stride of 8 is
// 2 pixels times 4 bytes. A failed write only records a test failure, and the string is still
// returned.
std::string TinyPng() {
    const unsigned char pixels[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    std::string png;
    auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<char*>(data), static_cast<size_t>(size));
    };
    if (!stbi_write_png_to_func(append, &png, 2, 2, 4, pixels, 2 * 4)) ADD_FAILURE() << "cannot write the test picture";
    return png;
}

TEST_F(ResourceManagerTest, TypedLoadsThroughTheContractKeepTheKind) {
    KeloTest::TempDir dir;
    const std::string icon = "Assets/Game/UI/Login/Icon.png";
    fs::path content = BuildUpdate(dir.path(), "1.0.1", {{icon, TinyPng()}});
    UsePackage(content.parent_path());
    Boot();
    Kelo::IResourceManager& contract = *rm;

    // The reference has the interface's static type, so its own typed Load has to pass the
    // requested type on.
    Engine::Ref<Engine::Sprite> sprite = contract.Load<Engine::Sprite>(icon);
    EXPECT_TRUE(sprite) << "a sprite through the contract";
    EXPECT_TRUE(contract.Load<Engine::Texture2D>(icon)) << "the texture through the contract";

    Engine::Ref<Engine::Sprite> later;
    bool called = false;
    contract.LoadAsync<Engine::Sprite>(icon, Engine::Delegate<void(Engine::Ref<Engine::Sprite>)>([&](Engine::Ref<Engine::Sprite> s) {
        later = s;
        called = true;
    }));
    ASSERT_TRUE(UntilReal([&] { return called; }));
    EXPECT_TRUE(later) << "a sprite through the contract, asynchronously";
    // The streamed message is evaluated only when the check fails, so the first element is not
    // read from an empty list.
    EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
}

}  // namespace
}  // namespace RmTest
