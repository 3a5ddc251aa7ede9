#include "processor/hasher/sha256_file.hpp"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <vector>

#include "platform/regular_file.hpp"

namespace pelmarin {
namespace {

constexpr size_t kChunkSize = 65536;

struct DigestContextFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

// EVP picks the processor's SHA extensions when they are present.
DigestContext new_sha256_context() {
    DigestContext ctx(EVP_MD_CTX_new());
    if (ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) ctx.reset();
    return ctx;
}

Result<std::string> finish_hex(EVP_MD_CTX* ctx) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx, digest.data(), &len) != 1) return ErrorChain::message("SHA-256 digest failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0F];
    }
    return out;
}

}  // namespace

Result<std::string> sha256_file(const std::filesystem::path& path) {
    platform::RegularFileReader reader;
    if (int err = reader.open(path)) return ErrorChain::os(err);

    DigestContext ctx = new_sha256_context();
    if (!ctx) return ErrorChain::message("SHA-256 digest failed");
    std::vector<std::byte> chunk(kChunkSize);
    for (;;) {
        size_t got = 0;
        if (int err = reader.read(chunk, got)) return ErrorChain::os(err);
        if (got == 0) break;
        if (EVP_DigestUpdate(ctx.get(), chunk.data(), got) != 1) return ErrorChain::message("SHA-256 digest failed");
    }
    return finish_hex(ctx.get());
}

std::string sha256_hex(std::string_view bytes) {
    DigestContext ctx = new_sha256_context();
    if (ctx && EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) == 1) {
        auto hex = finish_hex(ctx.get());
        if (hex) return std::move(hex).value();
    }
    // Only an allocation failure inside the library gets here; an empty text never equals a digest.
    return std::string();
}

}  // namespace pelmarin
