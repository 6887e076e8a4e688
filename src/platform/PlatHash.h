// Keyed hashing for secrets that must not travel in the clear: BLAKE2b
// (libsodium), SHA-256 of files and a comparison whose time does not depend on where two
// digests differ.
// Threads: any; no shared state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

constexpr size_t kHashBytes = 32;

// BLAKE2b-256 of data, keyed by key (at most 64 bytes; 0 for none). False
// when the key is too long or the library cannot start.
bool Blake2b(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t length,
             uint8_t (&out)[kHashBytes]);

// SHA-256 of data (what a downloaded update is checked against). False
// when the library cannot start.
bool Sha256(const uint8_t* data, size_t length, uint8_t (&out)[kHashBytes]);

// Equal in a time that depends on the length only.
bool ConstantTimeEqual(const uint8_t* a, const uint8_t* b, size_t length);

// Fills out with bytes from the kernel's random source.
void RandomBytes(uint8_t* out, size_t length);

}  // namespace plat
