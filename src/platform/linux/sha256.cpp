/*
 * Computes a SHA-256 digest in one pass over OpenSSL's EVP interface: create() prepares the
 * context, update() feeds bytes in order and finish() hands out the result. An object that was
 * finished or moved from has no state, and further calls on it fail.
 */
#include "platform/sha256.hpp"

#include <openssl/evp.h>

namespace pelmarin::platform {

struct Sha256::State {
    EVP_MD_CTX* ctx = nullptr;
    // Freeing a null context is allowed, so a failed allocation in create() needs no special case.
    ~State() { EVP_MD_CTX_free(ctx); }
};

namespace {
ErrorChain digest_failed() { return ErrorChain::message("SHA-256 digest failed"); }
}  // namespace

Sha256::Sha256(std::unique_ptr<State> state) : state_(std::move(state)) {}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

Result<Sha256> Sha256::create() {
    auto state = std::make_unique<State>();
    state->ctx = EVP_MD_CTX_new();
    if (!state->ctx || EVP_DigestInit_ex(state->ctx, EVP_sha256(), nullptr) != 1) return digest_failed();
    return Sha256(std::move(state));
}

Status Sha256::update(std::span<const std::byte> bytes) {
    if (!state_ || EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()) != 1) return digest_failed();
    return {};
}

Result<Sha256Digest> Sha256::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (!state_ || EVP_DigestFinal_ex(state_->ctx, reinterpret_cast<unsigned char*>(digest.data()), &length) != 1 ||
        length != digest.size())
        return digest_failed();
    // Ends the object's use, as a finalised context cannot take more data.
    state_.reset();
    return digest;
}

}  // namespace pelmarin::platform
