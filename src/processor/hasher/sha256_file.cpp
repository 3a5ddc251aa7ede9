/*
 * Hashes files and in-memory bytes to SHA-256 text by feeding a Sha256Stream. The path form opens
 * a reader and passes it to the reader form, which takes 64 KiB at a time until a read yields zero
 * bytes.
 */
#include "processor/hasher/sha256_file.hpp"

#include <vector>

#include "platform/os_error.hpp"
#include "platform/regular_file.hpp"
#include "processor/hasher/sha256_stream.hpp"

namespace pelmarin {
namespace {

constexpr size_t kChunkSize = 65536;

}  // namespace

Result<std::string> sha256_file(const std::filesystem::path& path) {
    platform::RegularFileReader reader;
    if (int err = reader.open(path)) return platform::os_error(err);
    return sha256_of(reader);
}

Result<std::string> sha256_of(platform::RegularFileReader& reader) {
    // The caller may have read from this reader already; without the rewind only the remaining
    // bytes would be hashed.
    if (int err = reader.rewind()) return platform::os_error(err);
    Sha256Stream digest;
    std::vector<std::byte> chunk(kChunkSize);
    for (;;) {
        size_t got = 0;
        if (int err = reader.read(chunk, got)) return platform::os_error(err);
        if (got == 0) break;
        // Only the bytes just read count, since a short read leaves older data in the rest of the
        // chunk.
        digest.update(std::span(chunk.data(), got));
    }
    return digest.finish();
}

std::string sha256_hex(std::string_view bytes) {
    Sha256Stream digest;
    digest.update(std::as_bytes(std::span(bytes.data(), bytes.size())));
    auto hex = digest.finish();
    // Only an allocation failure inside the library gets here; an empty text never equals a digest.
    return hex ? std::move(hex).value() : std::string();
}

}  // namespace pelmarin
