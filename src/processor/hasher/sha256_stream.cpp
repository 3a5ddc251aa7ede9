/*
 * Wraps an OpenSSL digest context that takes bytes as they arrive. A failure in setup or in an
 * update sets a flag, later updates then do nothing, and finish reports it. Finish closes the
 * digest, so it comes last and once, and a moved-from stream has no state to use.
 */
#include "processor/hasher/sha256_stream.hpp"

#include <openssl/evp.h>

#include <array>

namespace pelmarin {

struct Sha256Stream::State {
    EVP_MD_CTX* ctx = nullptr;
    bool failed = false;
    ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
    state_->ctx = EVP_MD_CTX_new();
    state_->failed = state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1;
}

// Defaulted here, where State is complete, because unique_ptr needs the full type to delete it.
Sha256Stream::Sha256Stream(Sha256Stream&&) noexcept = default;
Sha256Stream& Sha256Stream::operator=(Sha256Stream&&) noexcept = default;
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::span<const std::byte> bytes) {
    if (state_->failed) return;
    if (EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()) != 1) state_->failed = true;
}

Result<std::string> Sha256Stream::finish() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int len = 0;
    if (state_->failed || EVP_DigestFinal_ex(state_->ctx, digest.data(), &len) != 1)
        return ErrorChain::message("SHA-256 digest failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        // High four bits first, so the byte 0x0A gives "0a".
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0F];
    }
    return out;
}

}  // namespace pelmarin
