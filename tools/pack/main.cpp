// kelo-pack: builds the packaged content folder (and the content server's folder) from a
// source tree. Exit status 0 on success, 1 on a bad input (one "kelo-pack: error: ..." line).
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "tools/pack/Pack.h"

#ifndef KELO_BUNDLE_KEY
#error "KELO_BUNDLE_KEY must be defined by the build"
#endif

int main(int argc, char** argv) {
    KeloPack::PackOptions options;
    options.key = KELO_BUNDLE_KEY;
    std::string rules, serverOut, security;

    CLI::App app{"Builds Kelo content: bundles, the bundle manifest and the version files."};
    app.add_option("--source", options.source, "folder holding the \"Assets\" source tree")->required();
    app.add_option("--out", options.out, "packaged files folder; the content is written to <out>/<target>/")->required();
    app.add_option("--version", options.version, "resource version, for example 1.0.0")->required();
    app.add_option("--rules", rules, "packing rules: a JSON object with the PackingRules fields");
    app.add_option("--server-out", serverOut,
                   "content server folder; <server-out>/<target>/ gets the files and version_<version>.txt");
    app.add_option("--target", options.target, "windows, android, ios or macos (default: the rules' TargetName, else windows)");
    auto* key = app.add_option("--key", options.key, "32-byte key for enciphered bundles (default: the build's key)");
    auto* sec = app.add_option("--security", security,
                               "SecurityAssetBundles for content without a configuration script");
    app.add_flag("--quiet", options.quiet, "no progress lines");
    app.add_option("--max-depth", options.maxDepth, "deepest nesting of objects in a template or scene (default 256)")
        ->check(CLI::Range(1, 4096));  // the check itself recurses once per level
    (void)key;
    // "--security=" means the empty list; the parser would take the next argument as its value.
    std::vector<std::string> args(argv, argv + argc);
    for (size_t i = 1; i < args.size(); ++i)
        if (args[i] == "--security=") {
            args[i] = "--security";
            args.insert(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, "");
        }
    std::vector<char*> pointers;
    for (auto& a : args) pointers.push_back(a.data());
    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    if (!rules.empty()) options.rules = rules;
    if (!serverOut.empty()) options.serverOut = serverOut;
    if (sec->count() > 0) options.security = security;

    auto report = KeloPack::Pack(options, std::cout);
    if (!report) {
        std::cerr << "kelo-pack: error: " << report.Error() << '\n';
        return 1;
    }
    return 0;
}
