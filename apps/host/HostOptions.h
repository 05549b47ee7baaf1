#pragma once
// What the runner is told on its command line.
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace KeloHost {

struct HostOptions {
    std::optional<long> frames;     // stop after this many frames
    std::optional<double> seconds;  // stop after this much real time
    double fps = 60;                // target frame rate; 0 runs frames back to back
    std::string dataPath;           // application data folder
    std::string packagePath;        // packaged files folder, holding <target>/
    std::string persistentPath;     // writable per-application folder
    std::string platform = "linux"; // linux, windows, macos, ios, android
    std::string version = "1.0.0";
    std::string language;           // overrides the system language when set
    std::string scriptFile;         // script mode: run this Lua file once the root is up
    bool printApi = false;
    std::string stubsFile;          // write EmmyLua stubs of the script API here, then exit
    bool openUrls = false;
    bool debugConsole = false;  // the debug console and a data panel open at start
    std::vector<long> lowMemoryFrames;  // raise the platform's low-memory notice before these frames
    std::string screenshotFile;     // write the canvas frame as a PNG here
    std::optional<long> screenshotFrame;  // after this frame (1 = the first); default: the last one
    int screenWidth = 1280, screenHeight = 720;
    std::string sdkSimFile;         // SDK simulator script: Java method -> answers (docs/sdk-simulator.md)
    std::string photoDir;           // where saved pictures go; empty: <persistent>/DCIM
    std::string answer = "ok";      // what a headless run answers every question the player is asked
    std::vector<std::string> clicks;  // "FRAME:X,Y": a pointer click before that frame (screen pixels, top-left origin)
    std::vector<std::string> configs; // "KEY=VALUE": framework settings laid over the content's (checked by ParseOptions)
    std::string sourceScripts;        // development: Lua scripts come from this content source tree
    std::optional<std::string> contentPublicKey;  // replaces the build's key for version lists; "" turns it off
    // The device's safe area (x, y, width, height; screen pixels, origin bottom-left); none: the whole screen.
    std::optional<std::array<float, 4>> safeArea;
    float dpi = 96;
    bool window = false;            // show the frames live in a window
};

// Parses argv; returns the exit code to stop with (0 for --help) when the run must not go on.
std::optional<int> ParseOptions(int argc, char** argv, HostOptions& out);

}  // namespace KeloHost
