/*
 * Encrypts and decrypts body bytes as 16-bit little-endian words, each mixed with keyAdd, keySub
 * and a key word taken from a 32-bit linear congruential keystream that takes one step per word.
 * The portable kernel walks word by word; the AVX2 kernel uses KeystreamJumpOf to start its lanes
 * at later steps. EncryptChunk and DecryptChunk pick a kernel once per process, and since state
 * carries over between calls, a body's chunks must go through in order with one state variable.
 */
#include "core/protect/word_cipher.h"

#include "core/protect/word_cipher_kernels.h"

namespace quillet {

std::uint32_t CipherSeed(const KeyMaterial& key, std::uint32_t volumeSerial, bool bound) {
    return bound ? key.keySeed ^ volumeSerial : key.keySeed;
}

// Binary exponentiation: power holds the map for 2^bit steps and is folded into result for each
// set bit. Example, steps = 2: bit 0 is clear, power becomes (a*a, a*c + c), bit 1 folds it into
// the identity, giving S(n+2) = a*a*S(n) + a*c + c. Zero steps gives the identity (1, 0); all
// arithmetic wraps modulo 2^32 like the generator itself.
KeystreamJump KeystreamJumpOf(std::uint64_t steps) {
    // Square-and-multiply over affine maps: (a, c) composed with itself is (a*a, a*c + c).
    KeystreamJump result;
    KeystreamJump power{kKeystreamMultiplier, kKeystreamIncrement};
    while (steps != 0) {
        if ((steps & 1) != 0) {
            // Powers of one map commute, so composing them in either order gives the same result.
            result = {power.multiplier * result.multiplier, power.multiplier * result.increment + power.increment};
        }
        power = {power.multiplier * power.multiplier, power.multiplier * power.increment + power.increment};
        steps >>= 1;
    }
    return result;
}

namespace detail {

namespace {

template <CipherDirection kDirection>
void TransformPortable(std::uint32_t& state, const KeyMaterial& key, std::uint8_t* bytes, std::size_t count) {
    std::uint32_t s = state;
    const std::size_t words = count / 2;
    for (std::size_t i = 0; i < words; ++i) {
        s = s * kKeystreamMultiplier + kKeystreamIncrement;
        // Bits 16 to 30 of the state, so the key word is always below 0x8000.
        const auto k = static_cast<std::uint16_t>((s >> 16) & 0x7FFF);
        const auto w = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        const std::uint16_t r = TransformWord<kDirection>(w, k, key);
        bytes[2 * i] = static_cast<std::uint8_t>(r);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(r >> 8);
    }
    if (count % 2 != 0) {
        // The last byte of an odd body is a word with high byte 0; only its low byte is kept.
        s = s * kKeystreamMultiplier + kKeystreamIncrement;
        const auto k = static_cast<std::uint16_t>((s >> 16) & 0x7FFF);
        bytes[count - 1] = static_cast<std::uint8_t>(TransformWord<kDirection>(bytes[count - 1], k, key));
    }
    // Written back so the next chunk continues the same keystream.
    state = s;
}

}  // namespace

void EncryptPortable(std::uint32_t& state, const KeyMaterial& key, std::uint8_t* bytes, std::size_t count) {
    TransformPortable<CipherDirection::Encrypt>(state, key, bytes, count);
}

void DecryptPortable(std::uint32_t& state, const KeyMaterial& key, std::uint8_t* bytes, std::size_t count) {
    TransformPortable<CipherDirection::Decrypt>(state, key, bytes, count);
}

}  // namespace detail

bool CipherKernelAvailable(CipherKernel kernel) {
    switch (kernel) {
        case CipherKernel::Portable:
            return true;
        case CipherKernel::Avx2:
            return __builtin_cpu_supports("avx2") != 0;
    }
    // Reached only for a value outside the enum's named kernels.
    return false;
}

void EncryptChunkWith(CipherKernel kernel, std::uint32_t& state, const KeyMaterial& key, std::uint8_t* bytes,
                      std::size_t count) {
    if (kernel == CipherKernel::Avx2) {
        detail::EncryptAvx2(state, key, bytes, count);
    } else {
        detail::EncryptPortable(state, key, bytes, count);
    }
}

void DecryptChunkWith(CipherKernel kernel, std::uint32_t& state, const KeyMaterial& key, std::uint8_t* bytes,
                      std::size_t count) {
    if (kernel == CipherKernel::Avx2) {
        detail::DecryptAvx2(state, key, bytes, count);
    } else {
        detail::DecryptPortable(state, key, bytes, count);
    }
}

namespace {

CipherKernel BestKernel() {
    // Computed on the first call only; later calls reuse it.
    static const CipherKernel best =
        CipherKernelAvailable(CipherKernel::Avx2) ? CipherKernel::Avx2 : CipherKernel::Portable;
    return best;
}

}  // namespace

void EncryptChunk(std::uint32_t& state, const KeyMaterial& key, std::uint8_t* bytes, std::size_t count) {
    EncryptChunkWith(BestKernel(), state, key, bytes, count);
}

void DecryptChunk(std::uint32_t& state, const KeyMaterial& key, std::uint8_t* bytes, std::size_t count) {
    DecryptChunkWith(BestKernel(), state, key, bytes, count);
}

}  // namespace quillet
