#include "processor/hasher/sha256_file.hpp"

#include <vector>

#include "platform/regular_file.hpp"
#include "platform/sha256.hpp"

namespace pelmarin {
namespace {

constexpr size_t kChunkSize = 65536;

std::string hex_text(const platform::Sha256Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (std::byte b : digest) {
        const auto v = std::to_integer<unsigned>(b);
        out += kHex[v >> 4];
        out += kHex[v & 0x0F];
    }
    return out;
}

}  // namespace

Result<std::string> sha256_file(const std::filesystem::path& path) {
    platform::RegularFileReader reader;
    if (int err = reader.open(path)) return ErrorChain::os(err);

    PEL_TRY(platform::Sha256 digest, platform::Sha256::create());
    std::vector<std::byte> chunk(kChunkSize);
    for (;;) {
        size_t got = 0;
        if (int err = reader.read(chunk, got)) return ErrorChain::os(err);
        if (got == 0) break;
        PEL_TRY_STATUS(digest.update(std::span(chunk.data(), got)));
    }
    PEL_TRY(platform::Sha256Digest value, digest.finish());
    return hex_text(value);
}

std::string sha256_hex(std::string_view bytes) {
    auto digest = platform::Sha256::create();
    if (digest && digest->update(std::as_bytes(std::span(bytes.data(), bytes.size())))) {
        auto value = digest->finish();
        if (value) return hex_text(*value);
    }
    // Only an allocation failure inside the library gets here; an empty text never equals a digest.
    return std::string();
}

}  // namespace pelmarin
