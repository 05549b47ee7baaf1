/*
 * Builds small malformed or misleading PNG, JPEG, zip and JSON inputs in memory, and measures the
 * peak memory of work done on such input. The pictures are assembled from chunks with correct
 * checksums, so the lie sits in the dimensions or the pixel data and not in the framing. The zips
 * start as valid archives from MakeZip and have their size fields overwritten in place. The
 * measurement runs in a forked child, so its peak is separate from that of the test process.
 */
#include "tests/support/HostileInputs.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace KeloTest {

namespace {

uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xffffffffu;
    for (unsigned char c : bytes) {
        crc ^= c;
        // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutBig32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xff));
}

// The length counts `data` alone, while the checksum covers the type and the data.
void Chunk(std::string& png, const char* type, const std::string& data) {
    PutBig32(png, uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    PutBig32(png, Crc32(body));
}

std::string Png(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType, const std::string& idat) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    PutBig32(ihdr, width);
    PutBig32(ihdr, height);
    ihdr += std::string{char(depth), char(colorType), 0, 0, 0};
    Chunk(png, "IHDR", ihdr);
    Chunk(png, "IDAT", idat);
    Chunk(png, "IEND", "");
    return png;
}

// Zip fields are little-endian, unlike the PNG ones. No bounds are checked here: the caller must
// know that `at + 4` bytes exist.
uint32_t Get32(const std::vector<std::byte>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t Get16(const std::vector<std::byte>& b, size_t at) { return uint16_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8); }
void Set32(std::vector<std::byte>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = std::byte((v >> (8 * i)) & 0xff);
}

}  // namespace

// 16-bit RGBA takes 8 bytes a pixel, so a claim of 10000x10000 stands for about 800 MB of pixels.
std::string PngClaiming(uint32_t width, uint32_t height) {
    // zlib header, one stored block of one filter byte: a start, nowhere near the claimed rows
    return Png(width, height, 16, 6, std::string("\x78\x01\x01\x01\x00\xfe\xff\x00\x00\x00\x00", 11));
}

// The 18 bytes are two rows of one filter byte and two 4-byte pixels: 2 * (1 + 2 * 4).
std::string TruncatedPng() {
    // zlib header and the start of a stored block whose length says 18 bytes, 3 of them present
    return Png(2, 2, 8, 6, std::string("\x78\x01\x01\x12\x00\xed\xff\x00\x10\x20", 10));
}

// The explicit length keeps the zero byte, where a plain literal would end. The marker's length
// field says 16 bytes, of which 6 are present.
std::string JpegStart() { return std::string("\xff\xd8\xff\xe0\x00\x10JFIF", 10); }

std::vector<std::byte> ZipWithClaims(const Entries& entries, const std::vector<std::pair<size_t, uint32_t>>& claims) {
    auto zip = MakeZip(entries);
    // The central directory lists the entries in order; each record points at its local header.
    size_t index = 0;
    for (size_t at = 0; at + 46 <= zip.size(); ++at) {
        if (Get32(zip, at) != 0x02014b50u) continue;
        for (const auto& [which, claim] : claims) {
            if (which != index) continue;
            Set32(zip, at + 24, claim);
            const size_t local = Get32(zip, at + 42);
            if (Get32(zip, local) != 0x04034b50u) throw std::runtime_error("zip: no local header");
            Set32(zip, local + 22, claim);
        }
        // Skips the fixed 46 bytes plus name, extra field and comment. The loop's own ++at
        // supplies the byte taken off: a 5-byte name alone adds 50, then 1, landing on the next
        // record at 51.
        at += 46 + Get16(zip, at + 28) + Get16(zip, at + 30) + Get16(zip, at + 32) - 1;
        ++index;
    }
    if (index != entries.size()) throw std::runtime_error("zip: central directory not found");
    return zip;
}

std::vector<std::byte> ZipWithClaim(const Entries& entries, size_t index, uint32_t claim, uint64_t* compressed) {
    auto zip = ZipWithClaims(entries, {{index, claim}});
    if (compressed) {
        size_t seen = 0;
        for (size_t at = 0; at + 46 <= zip.size(); ++at) {
            if (Get32(zip, at) != 0x02014b50u) continue;
            if (seen++ == index) {
                *compressed = Get32(zip, at + 20);
                break;
            }
            at += 45;
        }
    }
    return zip;
}

// Each level adds 29 characters, so reserving 32 a level spares deep templates repeated regrowth.
// Depth 0 gives the leaf alone.
std::string NestedTemplate(int depth) {
    std::string json;
    json.reserve(size_t(depth) * 32);
    for (int i = 0; i < depth; ++i) json += "{\"name\": \"n\", \"children\": [";
    json += "{\"name\": \"leaf\"}";
    for (int i = 0; i < depth; ++i) json += "]}";
    return json;
}

long PeakKiBInChild(const std::function<std::string()>& work, std::string& out) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        close(fds[0]);
        std::string text;
        try {
            text = work();
        } catch (const std::exception& e) {
            text = std::string("exception: ") + e.what();
        }
        for (size_t done = 0; done < text.size();) {
            ssize_t n = write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        // Leaves without running the exit handlers or flushing the stdio buffers copied from the
        // parent.
        _exit(0);
    }
    // The parent must drop its write end, or the read loop would never see end of file. Reading
    // comes before wait4 because a child with more text than the pipe holds blocks until it is
    // drained.
    close(fds[1]);
    out.clear();
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4");
    // An exception caught in the child still exits with 0 and arrives as text; a crash or other
    // exit status replaces whatever was read.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out = "child ended abnormally: status " + std::to_string(status);
    return usage.ru_maxrss;
}

}  // namespace KeloTest
