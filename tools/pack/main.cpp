// kelo-pack: builds the packaged content folder (and the content server's folder) from a
// source tree. Exit status 0 on success, 1 on a bad input (one "kelo-pack: error: ..." line).
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "tools/pack/Pack.h"
#include "tools/pack/Signing.h"

#ifndef KELO_BUNDLE_KEY
#error "KELO_BUNDLE_KEY must be defined by the build"
#endif

// Turns the command line into PackOptions and runs one of two jobs: writing a key pair, or
// building content with Pack. Options that bind straight to a field of PackOptions keep its
// default when absent, while the optional ones go through local strings and are copied over after
// parsing. The signing key is loaded before Pack is called, so a bad key file ends the run before
// any packing. Progress goes to standard output and errors to standard error.
int main(int argc, char** argv) {
    KeloPack::PackOptions options;
    // Set before parsing, so that --key replaces it and leaving the option out keeps the build's
    // key.
    options.key = KELO_BUNDLE_KEY;
    std::string rules, serverOut, security;

    std::string genKey, signKey;
    CLI::App app{"Builds Kelo content: bundles, the bundle manifest and the version files."};
    auto* gen = app.add_option("--gen-key", genKey, "write a new signing key pair into DIR (content.key: secret, keep it out of "
                               "the repository; content.pub: the host's KELO_CONTENT_PUBLIC_KEY) and exit");
    auto* source = app.add_option("--source", options.source, "folder holding the \"Assets\" source tree");
    auto* out = app.add_option("--out", options.out, "packaged files folder; the content is written to <out>/<target>/");
    auto* version = app.add_option("--version", options.version, "resource version, for example 1.0.0");
    app.add_option("--sign-key", signKey, "sign every version list written with this secret key (from --gen-key) into <list>.sig")
        ->check(CLI::ExistingFile);
    // These three cannot be marked as required in the parser, since --gen-key runs without them.
    // They are barred next to it here, and their presence is tested by hand after the key branch.
    for (auto* o : {source, out, version}) o->excludes(gen);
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
    // Splits the one argument into two: "--security=" "--quiet" becomes "--security" "" "--quiet",
    // and the option takes the empty text as its value.
    for (size_t i = 1; i < args.size(); ++i)
        if (args[i] == "--security=") {
            args[i] = "--security";
            args.insert(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, "");
        }
    // Collected only after the last insertion, because inserting can move the strings and leave
    // earlier pointers dangling. `args` has to outlive the parse for the same reason.
    std::vector<char*> pointers;
    for (auto& a : args) pointers.push_back(a.data());
    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::ParseError& e) {
        // A request for help also arrives as a ParseError; exit prints the fitting text and
        // returns the status, which is 0 for help.
        return app.exit(e);
    }
    if (*gen) {
        auto pub = KeloPack::GenerateKeyPair(genKey);
        if (!pub) {
            std::cerr << "kelo-pack: error: " << pub.Error() << '\n';
            return 1;
        }
        std::cout << "kelo-pack: wrote a key pair into " << genKey << "; public key " << *pub << '\n';
        return 0;
    }
    if (options.source.empty() || options.out.empty() || options.version.empty()) {
        std::cerr << "kelo-pack: error: --source, --out and --version are required\n";
        return 1;
    }
    if (!signKey.empty()) {
        auto key = KeloPack::ReadSecretKey(signKey);
        if (!key) {
            std::cerr << "kelo-pack: error: " << key.Error() << '\n';
            return 1;
        }
        options.signingKey = *key;
    }
    if (!rules.empty()) options.rules = rules;
    if (!serverOut.empty()) options.serverOut = serverOut;
    // Asks whether the option was given, not whether its text is empty: an empty list is a valid
    // value and differs from no value at all.
    if (sec->count() > 0) options.security = security;

    auto report = KeloPack::Pack(options, std::cout);
    if (!report) {
        std::cerr << "kelo-pack: error: " << report.Error() << '\n';
        return 1;
    }
    return 0;
}
