/*
 * Wraps libsodium's hashing, comparison and random calls, each passing through one lazy start of
 * the library whose result is kept.
 */
#include "platform/PlatHash.h"

#include <sodium.h>

namespace plat {

namespace {
bool Ready() {
    // sodium_init returns 1 if the library was already started, so only a negative result is a
    // failure.
    static const bool s_ready = sodium_init() >= 0;
    return s_ready;
}
}  // namespace

bool Blake2b(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t length,
             uint8_t (&out)[kHashBytes]) {
    if (!Ready() || keyLength > crypto_generichash_KEYBYTES_MAX) return false;
    // An empty key goes in as null, which asks libsodium for the unkeyed hash.
    return crypto_generichash(out, kHashBytes, data, length, keyLength ? key : nullptr, keyLength) == 0;
}

bool Sha256(const uint8_t* data, size_t length, uint8_t (&out)[kHashBytes]) {
    static_assert(crypto_hash_sha256_BYTES == kHashBytes, "a SHA-256 digest is 32 bytes");
    if (!Ready()) return false;
    return crypto_hash_sha256(out, data, length) == 0;
}

bool ConstantTimeEqual(const uint8_t* a, const uint8_t* b, size_t length) {
    if (!Ready()) {
        // Gathers every difference without an early exit.
        uint8_t diff = 0;
        for (size_t i = 0; i < length; ++i) diff = uint8_t(diff | (a[i] ^ b[i]));
        return diff == 0;
    }
    return sodium_memcmp(a, b, length) == 0;
}

void RandomBytes(uint8_t* out, size_t length) {
    if (Ready()) randombytes_buf(out, length);
}

}  // namespace plat
