/*
 * Builds an archive in memory with libzip: the entries go into a buffer source, which is then
 * reopened and read back whole.
 */
#include "tests/support/ZipWriter.h"

#include <zip.h>

#include <cstdio>
#include <stdexcept>

namespace KeloTest {

std::vector<std::byte> MakeZip(const Entries& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) throw std::runtime_error("zip buffer");
    // The archive takes over one reference and zip_close drops it; this extra one keeps the buffer
    // alive for reading until zip_source_free.
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error(std::string("zip open: ") + zip_error_strerror(&error));
    for (const auto& [name, content] : entries) {
        // The source points at the entry's text without copying it, and zip_close reads that text,
        // so the entries must stay unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0)
            throw std::runtime_error("zip add " + name + ": " + zip_strerror(archive));
    }
    if (zip_close(archive) != 0) throw std::runtime_error("zip close");
    std::vector<std::byte> bytes;
    if (zip_source_open(buffer) != 0) throw std::runtime_error("zip reopen");
    zip_source_seek(buffer, 0, SEEK_END);
    bytes.resize(size_t(zip_source_tell(buffer)));
    zip_source_seek(buffer, 0, SEEK_SET);
    if (zip_source_read(buffer, bytes.data(), bytes.size()) != zip_int64_t(bytes.size())) throw std::runtime_error("zip read");
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return bytes;
}

}  // namespace KeloTest
