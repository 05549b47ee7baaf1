// Reads one local file through a web request, then sends one request curl has to make, and
// prints after each whether libcurl is mapped into this process; then the same for the font
// libraries around the first font opened. Run by the web request tests in a process of its own,
// since any earlier transfer or font would have loaded the libraries.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/engine/FrameHooks.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/net/FileAddress.h"
#include "platform/net/WebRequest.h"
#include "platform/render/Font.h"

namespace {

bool Mapped(const char* library) {
    void* lib = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (lib) dlclose(lib);
    return lib != nullptr;
}
bool CurlMapped() { return Mapped("libcurl.so.4"); }

// A loopback port nothing listens on: an ephemeral one, bound and released again.
int ClosedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return -1;
    close(fd);
    return ntohs(addr.sin_port);
}

bool Finish(Engine::WebRequest& request) {
    for (int i = 0; i < 100000 && !request.IsDone(); ++i) {
        Engine::FrameHooks::Run(Engine::FrameStage::EarlyUpdate);
        Engine::MainThreadQueue::Drain();
    }
    return request.IsDone();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <scratch folder>\n", argv[0]);
        return 2;
    }
    auto file = std::filesystem::path(argv[1]) / "version.txt";
    std::ofstream(file) << "1.0.0";
    auto local = Engine::WebRequest::Get(Engine::FileAddressOf(file.string()));
    local->SendWebRequest();
    if (!Finish(*local)) return 3;
    std::printf("file %s body=%s curl=%d\n", local->IsNetworkError() ? "failed" : "read", local->Text().c_str(),
                CurlMapped() ? 1 : 0);
    int port = ClosedPort();
    if (port <= 0) return 5;
    auto remote = Engine::WebRequest::Get("http://127.0.0.1:" + std::to_string(port) + "/v.txt");
    remote->SetTimeout(5);
    remote->SendWebRequest();
    if (!Finish(*remote)) return 4;
    std::printf("http curl=%d\n", CurlMapped() ? 1 : 0);
    std::printf("no font freetype=%d harfbuzz=%d\n", Mapped("libfreetype.so.6") ? 1 : 0,
                Mapped("libharfbuzz.so.0") ? 1 : 0);
    std::string error;
    auto font = Engine::Render::Font::Load((std::filesystem::path(argv[1]) / "none.ttf").string(), error);
    std::printf("font %s freetype=%d harfbuzz=%d\n", font ? "opened" : "refused", Mapped("libfreetype.so.6") ? 1 : 0,
                Mapped("libharfbuzz.so.0") ? 1 : 0);
    return 0;
}
