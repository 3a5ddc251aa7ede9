/*
 * Computes SHA-256 digests piece by piece with the Windows CNG library. create() makes a hash
 * object from the shared provider, update() feeds it as often as needed, and finish() takes the
 * digest and frees the object. After finish(), or after being moved from, a Sha256 has no state,
 * and update() and finish() return an error instead of touching a null handle.
 */
#include "platform/sha256.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <string>
#include <utility>

namespace pelmarin::platform {
namespace {

// Writes the status as eight hex digits, filling from the right: for 0xC000000D, hex[7] gets D
// first and hex[0] gets C last.
ErrorChain digest_failed(NTSTATUS status) {
    return ErrorChain::message("SHA-256 digest failed (status 0x" + [status] {
        char hex[9];
        static constexpr char kHex[] = "0123456789ABCDEF";
        auto v = static_cast<unsigned long>(status);
        for (int i = 7; i >= 0; --i, v >>= 4) hex[i] = kHex[v & 0xF];
        hex[8] = '\0';
        return std::string(hex);
    }() + ")");
}

// One provider for the whole process: opening it is the slow part, and a provider handle may be
// shared by threads (each digest has its own hash object).
Result<BCRYPT_ALG_HANDLE> sha256_provider() {
    // Runs once, even when several threads arrive together. A failed opening is kept too, so later
    // calls return the same error without a new attempt.
    static const auto opened = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        const NTSTATUS status = BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
        return std::make_pair(handle, status);
    }();
    if (!BCRYPT_SUCCESS(opened.second)) return digest_failed(opened.second);
    return opened.first;
}

}  // namespace

// The handle stays null if BCryptCreateHash fails, and the destructor then has nothing to destroy.
struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        if (hash) BCryptDestroyHash(hash);
    }
};

Sha256::Sha256(std::unique_ptr<State> state) : state_(std::move(state)) {}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

Result<Sha256> Sha256::create() {
    PEL_TRY(BCRYPT_ALG_HANDLE provider, sha256_provider());
    auto state = std::make_unique<State>();
    // With no buffer given, CNG allocates the hash object's memory itself; with no secret, this is
    // a plain hash and not an HMAC.
    const NTSTATUS status = BCryptCreateHash(provider, &state->hash, nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status)) return digest_failed(status);
    return Sha256(std::move(state));
}

Status Sha256::update(std::span<const std::byte> bytes) {
    if (!state_) return ErrorChain::message("SHA-256 digest failed");
    // BCryptHashData takes a 32-bit length.
    constexpr size_t kMaxChunk = 1u << 30;
    // At most 1 GiB goes in per call: 2.5 GiB is hashed as 1, 1 and 0.5. Empty input makes no call
    // and succeeds.
    while (!bytes.empty()) {
        const size_t n = bytes.size() < kMaxChunk ? bytes.size() : kMaxChunk;
        // The parameter is not const, but the function does not modify the input.
        auto* data = reinterpret_cast<PUCHAR>(const_cast<std::byte*>(bytes.data()));
        const NTSTATUS status = BCryptHashData(state_->hash, data, static_cast<ULONG>(n), 0);
        if (!BCRYPT_SUCCESS(status)) return digest_failed(status);
        bytes = bytes.subspan(n);
    }
    return {};
}

Result<Sha256Digest> Sha256::finish() {
    if (!state_) return ErrorChain::message("SHA-256 digest failed");
    Sha256Digest digest{};
    const NTSTATUS status =
        BCryptFinishHash(state_->hash, reinterpret_cast<PUCHAR>(digest.data()), static_cast<ULONG>(digest.size()), 0);
    // A finished hash object cannot take more data, so it is dropped before the status is checked;
    // a failed finish ends the digest as well.
    state_.reset();
    if (!BCRYPT_SUCCESS(status)) return digest_failed(status);
    return digest;
}

}  // namespace pelmarin::platform
