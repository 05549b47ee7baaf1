#pragma once
// Small source trees written at test time, and readers for what kelo-pack wrote.
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "tests/support/EngineFixture.h"
#include "tools/pack/Pack.h"

namespace KeloPackTest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline void WriteText(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const fs::path& path) {
    Bytes b = ReadAll(path);
    return std::string(b.begin(), b.end());
}

// Every file below `root` by its relative path.
inline std::map<std::string, Bytes> ReadTree(const fs::path& root) {
    std::map<std::string, Bytes> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).generic_string()] = ReadAll(e.path());
    return files;
}

// Entry name → bytes of a zip archive held in memory; empty when it is not a zip.
inline std::map<std::string, std::string> ZipEntries(const Bytes& archive) {
    std::map<std::string, std::string> out;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    if (!src) return out;
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &error);
    if (!za) {
        zip_source_free(src);
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        if (f) {
            zip_fread(f, data.data(), st.size);
            zip_fclose(f);
        }
        out[st.name] = data;
    }
    zip_close(za);
    return out;
}

// A source tree in a temporary folder; removed with the object.
class Tree {
public:
    void Write(const std::string& relative, std::string_view text) { WriteText(_dir.path() / relative, text); }
    fs::path Root() const { return _dir.path(); }
    fs::path Out() const { return _dir.path() / "out"; }

private:
    KeloTest::TempDir _dir;
};

inline KeloPack::PackOptions Options(const fs::path& source, const fs::path& out) {
    KeloPack::PackOptions o;
    o.source = source;
    o.out = out;
    o.version = "1.0.0";
    o.key = KELO_TEST_KEY;
    o.quiet = true;
    return o;
}

struct RunResult {
    int exitCode = -1;
    std::string output;  // stdout and stderr together
};

// Runs the kelo-pack program; arguments are quoted for the shell.
inline RunResult RunTool(const std::vector<std::string>& args) {
    std::string command = "'" KELO_PACK_EXE "'";
    for (const auto& a : args) {
        command += " '";
        for (char c : a) command += (c == '\'') ? std::string("'\\''") : std::string(1, c);
        command += "'";
    }
    command += " 2>&1";
    RunResult r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
    const int status = pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace KeloPackTest
