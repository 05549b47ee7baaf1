/*
 * Turns the command line into a HostOptions. Defaults are filled in first, CLI11 then parses and
 * runs its simple per-option checks, and the checks it cannot express follow by hand: screen size,
 * overrides, key, dots per inch and safe area. Folder paths are made absolute last. The order
 * matters, since the safe area is measured against the screen size accepted just before it. A
 * returned value is the exit code to stop with, and by then the options may be only partly filled,
 * so they should be used only when nothing is returned.
 */
#include "apps/host/HostOptions.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "apps/host/ConfigOverrides.h"
#include "platform/net/FileAddress.h"
#include "update/model/ListSignature.h"

namespace KeloHost {

namespace {
// Tries XDG_DATA_HOME, then HOME, then the system's temporary folder. A variable that is set but
// empty counts as unset; otherwise the result would be a path at the file system's root, such as
// "/kelo".
std::string DefaultPersistent() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/kelo";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/kelo";
    return (std::filesystem::temp_directory_path() / "kelo").string();
}
}  // namespace

std::optional<int> ParseOptions(int argc, char** argv, HostOptions& o) {
    CLI::App app{"kelo-host: runs the Kelo game host headless, driving frames until told to stop"};
    // These must be set before the options are registered, because capture_default_str records the
    // current value for the help text at the moment it is called.
    o.packagePath = KELO_DEFAULT_PACKAGE_DIR;
    o.dataPath = std::filesystem::current_path().string();
    o.persistentPath = DefaultPersistent();
    // CLI11 writes into plain numbers here, and the option pointers tell afterwards whether the
    // user gave the option. That keeps "not given" apart from a number in the optional fields of
    // HostOptions.
    long frames = 0;
    double seconds = 0;
    auto* fr = app.add_option("--frames", frames, "Run this many frames, then quit")->check(CLI::PositiveNumber);
    auto* se = app.add_option("--seconds", seconds, "Run this long (real seconds), then quit")->check(CLI::PositiveNumber);
    app.add_option("--fps", o.fps, "Target frame rate; 0 runs frames back to back")->capture_default_str()->check(CLI::NonNegativeNumber);
    app.add_option("--package", o.packagePath, "Packaged files folder (holds <target>/ with version.txt)")->capture_default_str();
    app.add_option("--data", o.dataPath, "Application data folder")->capture_default_str();
    app.add_option("--persistent", o.persistentPath, "Persistent data folder (downloaded content, preferences)")->capture_default_str();
    app.add_option("--platform", o.platform, "Platform to present: linux, windows, macos, ios, android")
        ->capture_default_str()
        ->check(CLI::IsMember({"linux", "windows", "macos", "ios", "android"}));
    app.add_option("--app-version", o.version, "Application version text")->capture_default_str();
    app.add_option("--language", o.language, "System language name (e.g. English, ChineseSimplified)");
    app.add_option("--script", o.scriptFile, "Run this Lua file once the root is initialised and its environment loaded, then quit "
                   "(with --frames or --seconds: keep running to that bound)")->check(CLI::ExistingFile);
    app.add_flag("--print-api", o.printApi, "Print the script API bound to Lua and exit");
    app.add_option("--emit-stubs", o.stubsFile, "Write EmmyLua annotation stubs of the script API to FILE and exit");
    app.add_flag("--open-urls", o.openUrls, "Hand addresses the game opens to the desktop opener");
    app.add_flag("--debug-console", o.debugConsole, "Open the debug console (the debug options and a data panel) at start");
    app.add_option("--low-memory-at", o.lowMemoryFrames,
                   "Raise the platform's low-memory notice before this frame (1 = the first); may be repeated")
        ->check(CLI::PositiveNumber);
    app.add_option("--screenshot", o.screenshotFile, "Write the UI frame as a PNG to FILE (headless)");
    long shotFrame = 0;
    auto* sf = app.add_option("--screenshot-frame", shotFrame, "Take the screenshot after this frame (default: the last; "
                              "without --frames the run stops after it, at frame 60 by default)")
                   ->check(CLI::PositiveNumber);
    // Kept as text and taken apart after parsing, since width and height arrive in one argument.
    std::string screen = "1280x720";
    app.add_option("--screen", screen, "Screen size WIDTHxHEIGHT in pixels")->capture_default_str();
    app.add_option("--click", o.clicks, "FRAME:X,Y: a pointer press and release on the screen (top-left origin) before "
                   "that frame; may be repeated");
    app.add_option("--sdk-sim", o.sdkSimFile, "Simulate the platform SDK's Java helper with the answers FILE maps to each "
                   "Java method (JSON, see docs/sdk-simulator.md)")->check(CLI::ExistingFile);
    app.add_option("--photo-dir", o.photoDir, "Folder saved pictures go to (default: <persistent>/DCIM)");
    app.add_option("--answer", o.answer, "Headless answer to every question the player is asked (the native dialog "
                   "directly, the content's dialogs by a click on their button): ok or cancel, or a list such as "
                   "ok,cancel answered in order (the last repeats)")
        ->capture_default_str();
    app.add_option("--config", o.configs, "KEY=VALUE: replace a framework setting after the content's configuration "
                   "script has run (e.g. RootURL=http://127.0.0.1:8080/); may be repeated");
    app.add_option("--source-scripts", o.sourceScripts, "Development: run the Lua scripts of the content source tree DIR "
                   "(DIR/Assets/ToolGen/..., DIR/Assets/Game/Config/...) instead of the packed ones")
        ->check(CLI::ExistingDirectory);
    std::string contentKey;
    auto* ck = app.add_option("--content-public-key", contentKey, "Development: the Ed25519 public key (64 hex digits) version "
                              "lists must be signed with, in place of the build's; \"\" turns the check off");
    app.add_option("--dpi", o.dpi, "Dots per inch the screen reports (Engine.Screen.dpi), 1 to 2000")->capture_default_str();
    std::string safeArea;
    app.add_option("--safe-area", safeArea, "X,Y,W,H: the device's safe area in screen pixels, origin bottom-left as "
                   "Engine.Screen.safeArea reads it (default: the whole screen); a window resize keeps its margins");
    app.add_flag("--window", o.window, "Show the frames live in a window (needs a display and libkelo_window.so "
                 "beside kelo-host); mouse input becomes pointer input, a resize changes the screen, closing quits");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports a request for help as a ParseError as well. exit prints the fitting text
        // and returns 0 for help, or a non-zero code for a real mistake.
        return app.exit(e);
    }
    if (*sf) o.screenshotFrame = shotFrame;
    {
        int w = 0, h = 0;
        char x = 0;
        std::istringstream in(screen);
        // For "1280x720" the stream yields 1280, 'x' and 720. "1280*720" fails on the separator.
        // Both limits are inclusive, so 16 and 8192 are accepted.
        if (!(in >> w >> x >> h) || x != 'x' || w < 16 || h < 16 || w > 8192 || h > 8192) {
            std::fprintf(stderr, "--screen '%s' is not WIDTHxHEIGHT with sides from 16 to 8192\n", screen.c_str());
            return 2;
        }
        o.screenWidth = w;
        o.screenHeight = h;
    }
    // Only the check matters here: the parsed values are dropped and o.configs keeps the raw
    // strings. A mistyped key or value thus stops the run before anything starts.
    if (auto overrides = ParseConfigOverrides(o.configs); !overrides) {
        std::cerr << "kelo-host: " << overrides.Error() << "\n";
        return 2;
    }
    // Asks whether the option was given, not whether its text is empty. Not given leaves
    // contentPublicKey without a value, while an explicit "" is stored as an empty string, which
    // has its own meaning. For that reason a parse failure counts only when the text is not empty.
    if (*ck) {
        if (auto key = Kelo::ListSignature::ParsePublicKey(contentKey); !contentKey.empty() && !key) {
            std::cerr << "kelo-host: --content-public-key: " << key.Error() << "\n";
            return 2;
        }
        o.contentPublicKey = contentKey;
    }
    // Written as a negated range so that a NaN, for which both comparisons are false, is refused
    // as well.
    if (!(o.dpi >= 1 && o.dpi <= 2000)) {
        std::fprintf(stderr, "--dpi %g is not from 1 to 2000\n", double(o.dpi));
        return 2;
    }
    if (!safeArea.empty()) {
        std::array<float, 4> r{};
        char c1 = 0, c2 = 0, c3 = 0;
        std::istringstream in(safeArea);
        // All four numbers and the three commas must be present. Skipping blanks and then asking
        // for the end of the stream accepts trailing spaces but refuses extra text, so
        // "0,0,10,10,5" fails.
        const bool read = bool(in >> r[0] >> c1 >> r[1] >> c2 >> r[2] >> c3 >> r[3]) && c1 == ',' && c2 == ',' && c3 == ',' &&
                          (in >> std::ws).eof();
        // Adding the four numbers tests them all at once, as a single NaN or infinity makes the
        // sum non-finite. The far edges may touch the screen's edge: on 1280x720, "0,34,1280,686"
        // passes because 34 + 686 is 720, while a height of 687 gives 721 and is refused.
        const bool inside = read && std::isfinite(r[0] + r[1] + r[2] + r[3]) && r[0] >= 0 && r[1] >= 0 && r[2] >= 1 &&
                            r[3] >= 1 && r[0] + r[2] <= float(o.screenWidth) && r[1] + r[3] <= float(o.screenHeight);
        if (!inside) {
            std::fprintf(stderr, "--safe-area '%s' is not X,Y,W,H (pixels, W and H at least 1) inside the %dx%d screen\n",
                         safeArea.c_str(), o.screenWidth, o.screenHeight);
            return 2;
        }
        o.safeArea = r;
    }
    // Without the option the field stays empty, meaning no bound of that sort, instead of holding
    // the 0 the local started with.
    if (*fr) o.frames = frames;
    if (*se) o.seconds = seconds;
    // A folder may be given as a file address; the folders become file addresses again later,
    // which must be absolute.
    if (!o.photoDir.empty()) o.photoDir = std::filesystem::absolute(o.photoDir).lexically_normal().string();
    // An empty path means the option was not used, so it must stay empty and not be turned into an
    // absolute path.
    if (!o.sourceScripts.empty())
        o.sourceScripts = std::filesystem::absolute(o.sourceScripts).lexically_normal().string();
    // Addresses become plain paths first, because absolute would treat a scheme as part of a
    // relative name. Normalising then works on the text alone: from /home/u, "a/../b" becomes
    // "/home/u/b", without looking at links or at whether the folder exists.
    for (std::string* folder : {&o.packagePath, &o.dataPath, &o.persistentPath}) {
        if (Engine::HasScheme(*folder)) {
            auto path = Engine::FilePathOf(*folder);
            if (!path) {
                std::cerr << "kelo-host: not a local folder address: " << *folder << "\n";
                return 2;
            }
            *folder = *path;
        }
        *folder = std::filesystem::absolute(*folder).lexically_normal().string();
    }
    return std::nullopt;
}

}  // namespace KeloHost
