#pragma once

#include <cstddef>
#include <cstdint>

#include "core/key/key_material.h"

namespace quillet {

// The keystream is a 32-bit linear congruential generator; each 16-bit word of a body takes one step.
inline constexpr std::uint32_t kKeystreamMultiplier = 22695477;  // 0x015A4E35
inline constexpr std::uint32_t kKeystreamIncrement = 1;

// The seed of a file's keystream: the key seed, mixed with the volume serial for a bound file.
[[nodiscard]] std::uint32_t CipherSeed(const KeyMaterial& key, std::uint32_t volumeSerial, bool bound);

// Encrypts count body bytes in place and advances state by one step per word. A chunk of odd
// length must be the last of its body: its final byte is a word whose high byte is 0.
void EncryptChunk(std::uint32_t& state, const KeyMaterial& key, std::uint8_t* bytes, std::size_t count);
void DecryptChunk(std::uint32_t& state, const KeyMaterial& key, std::uint8_t* bytes, std::size_t count);

// The kernels behind the two calls, exposed so that tests and benchmarks can compare them.
enum class CipherKernel { Portable, Avx2 };
[[nodiscard]] bool CipherKernelAvailable(CipherKernel kernel);
void EncryptChunkWith(CipherKernel kernel, std::uint32_t& state, const KeyMaterial& key, std::uint8_t* bytes,
                      std::size_t count);
void DecryptChunkWith(CipherKernel kernel, std::uint32_t& state, const KeyMaterial& key, std::uint8_t* bytes,
                      std::size_t count);

// The affine map that advances the keystream by k steps at once: S(n+k) = multiplier * S(n) + increment.
struct KeystreamJump {
    std::uint32_t multiplier = 1;
    std::uint32_t increment = 0;
    [[nodiscard]] std::uint32_t apply(std::uint32_t state) const { return multiplier * state + increment; }
};
[[nodiscard]] KeystreamJump KeystreamJumpOf(std::uint64_t steps);

}  // namespace quillet
