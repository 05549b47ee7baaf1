/*
 * Builds zip bytes wholly in memory, digests bytes and applies a keyed XOR. WriteArchive queues
 * each entry against the caller's memory, the packing itself happens when the archive is closed,
 * and the finished bytes are then read back from the same buffer source. ContentHash and Encipher
 * keep no state, so their order is up to the caller: a digest taken before Encipher describes the
 * bytes as they were before the XOR.
 */
#include "tools/pack/Archive.h"

#include <openssl/evp.h>
#include <zip.h>

#include <cstdio>
#include <memory>

namespace KeloPack {

namespace {

// 1980-01-01 00:00:00, the earliest time a zip entry can carry.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTime = 0;
// Zip keeps the Unix mode in the upper 16 bits: 0100000 marks a regular file and 0644 is
// rw-r--r--.
constexpr zip_uint32_t kFileMode = 0100644u << 16;

std::string ZipError(zip_error_t* error) { return zip_error_strerror(error); }

}  // namespace

Engine::Result<Bytes> WriteArchive(const std::vector<ArchiveEntry>& entries, std::string_view label) {
    const std::string where = "bundle '" + std::string(label) + "'";
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) return Engine::Fail(where + ": " + ZipError(&error));
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keepBuffer(buffer, &zip_source_free);

    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) return Engine::Fail(where + ": " + ZipError(&error));
    zip_source_keep(buffer);  // the archive's close must not free the bytes we read back

    // The message is built before zip_discard because zip_strerror reads it from the archive.
    auto fail = [&](std::string what) {
        what = where + ": " + what + ": " + zip_strerror(archive);
        zip_discard(archive);
        return Engine::Fail(std::move(what));
    };
    for (const auto& entry : entries) {
        // The final 0 leaves ownership with the caller; libzip reads these bytes only at
        // zip_close.
        zip_source_t* data = zip_source_buffer(archive, entry.data->data(), entry.data->size(), 0);
        if (!data) return fail("cannot add '" + entry.name + "'");
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // zip_file_add takes over the source only when it succeeds.
            zip_source_free(data);
            return fail("cannot add '" + entry.name + "'");
        }
        const auto i = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive, i, entry.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 9) != 0 ||
            zip_file_set_dostime(archive, i, kDosTime, kDosDate, 0) != 0 ||
            zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, kFileMode) != 0)
            return fail("cannot set the attributes of '" + entry.name + "'");
    }
    if (zip_close(archive) != 0) return fail("cannot write the archive");

    if (zip_source_open(buffer) != 0) return Engine::Fail(where + ": cannot read the archive back");
    Bytes out;
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    if (size > 0) {
        out.resize(static_cast<size_t>(size));
        if (zip_source_read(buffer, out.data(), out.size()) != size) {
            zip_source_close(buffer);
            return Engine::Fail(where + ": cannot read the archive back");
        }
    }
    zip_source_close(buffer);
    return out;
}

std::string ContentHash(const Bytes& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // Sixteen of the 32 digest bytes give 32 digits, high nibble first: 0xa7 becomes "a7".
    for (unsigned int i = 0; i < 16 && i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0xf];
    }
    return out;
}

void Encipher(Bytes& data, std::string_view key) {
    // The loop stops at the first of three bounds: with a full key, a 10-byte file has 10 bytes
    // combined and a 100-byte file 32.
    for (size_t i = 0; i < kKeyLength && i < key.size() && i < data.size(); ++i)
        data[i] ^= static_cast<uint8_t>(key[i]);
}

}  // namespace KeloPack
