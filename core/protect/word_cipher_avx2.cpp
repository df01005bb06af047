#include <immintrin.h>

#include "core/protect/word_cipher.h"
#include "core/protect/word_cipher_kernels.h"

namespace quillet::detail {

namespace {

// 64 words (128 bytes) per round, in eight vectors of eight 32-bit keystream states. Eight
// independent multiplications per round hide the latency of the multiply that carries each lane
// from round to round. The lanes of each pair of state vectors are ordered so that the saturating
// pack puts their 16 key words into word order (see LaneWordIndex).
constexpr std::size_t kWordsPerRound = 64;
constexpr std::size_t kBytesPerRound = 2 * kWordsPerRound;
constexpr int kStateVectors = 8;

// Word index, within a group of 16, of lane j of the first (a) or second (b) state vector: the
// 32-to-16-bit pack takes four lanes of a, four of b, then again four of each.
constexpr std::size_t LaneWordIndex(int vectorInPair, int lane) {
    return static_cast<std::size_t>((lane < 4 ? lane : lane + 4) + (vectorInPair == 0 ? 0 : 4));
}

template <CipherDirection kDirection>
void TransformPortable(std::uint32_t& state, const KeyMaterial& key, std::uint8_t* bytes, std::size_t count) {
    if constexpr (kDirection == CipherDirection::Encrypt) {
        EncryptPortable(state, key, bytes, count);
    } else {
        DecryptPortable(state, key, bytes, count);
    }
}

template <CipherDirection kDirection>
__m256i TransformWords(__m256i words, __m256i keyWords, __m256i add, __m256i sub) {
    if constexpr (kDirection == CipherDirection::Encrypt) {
        return _mm256_sub_epi16(_mm256_xor_si256(_mm256_add_epi16(words, add), keyWords), sub);
    } else {
        return _mm256_sub_epi16(_mm256_xor_si256(_mm256_add_epi16(words, sub), keyWords), add);
    }
}

template <CipherDirection kDirection>
void TransformAvx2(std::uint32_t& state, const KeyMaterial& key, std::uint8_t* bytes, std::size_t count) {
    const std::size_t rounds = count / kBytesPerRound;
    if (rounds == 0) {
        TransformPortable<kDirection>(state, key, bytes, count);
        return;
    }

    // Lane states: each lane starts at the state of its word's step (one past the seed for word 0).
    alignas(32) std::uint32_t initial[kStateVectors][8];
    for (int v = 0; v < kStateVectors; ++v) {
        const std::size_t groupBase = static_cast<std::size_t>(v / 2) * 16;
        for (int lane = 0; lane < 8; ++lane) {
            const std::size_t word = groupBase + LaneWordIndex(v % 2, lane);
            initial[v][lane] = KeystreamJumpOf(word + 1).apply(state);
        }
    }
    __m256i lanes[kStateVectors];
    for (int v = 0; v < kStateVectors; ++v) {
        lanes[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(initial[v]));
    }

    const KeystreamJump roundJump = KeystreamJumpOf(kWordsPerRound);
    const __m256i jumpMul = _mm256_set1_epi32(static_cast<int>(roundJump.multiplier));
    const __m256i jumpAdd = _mm256_set1_epi32(static_cast<int>(roundJump.increment));
    const __m256i keyMask = _mm256_set1_epi32(0x7FFF);
    const __m256i add = _mm256_set1_epi16(static_cast<short>(key.keyAdd));
    const __m256i sub = _mm256_set1_epi16(static_cast<short>(key.keySub));

    std::uint8_t* p = bytes;
    for (std::size_t r = 0; r < rounds; ++r, p += kBytesPerRound) {
        for (int g = 0; g < kStateVectors / 2; ++g) {
            const __m256i ka = _mm256_and_si256(_mm256_srli_epi32(lanes[2 * g], 16), keyMask);
            const __m256i kb = _mm256_and_si256(_mm256_srli_epi32(lanes[2 * g + 1], 16), keyMask);
            const __m256i keyWords = _mm256_packus_epi32(ka, kb);
            auto* block = reinterpret_cast<__m256i*>(p + 32 * g);
            const __m256i words = _mm256_loadu_si256(block);
            _mm256_storeu_si256(block, TransformWords<kDirection>(words, keyWords, add, sub));
        }
        for (int v = 0; v < kStateVectors; ++v) {
            lanes[v] = _mm256_add_epi32(_mm256_mullo_epi32(lanes[v], jumpMul), jumpAdd);
        }
    }

    state = KeystreamJumpOf(rounds * kWordsPerRound).apply(state);
    TransformPortable<kDirection>(state, key, p, count - rounds * kBytesPerRound);
}

}  // namespace

void EncryptAvx2(std::uint32_t& state, const KeyMaterial& key, std::uint8_t* bytes, std::size_t count) {
    TransformAvx2<CipherDirection::Encrypt>(state, key, bytes, count);
}

void DecryptAvx2(std::uint32_t& state, const KeyMaterial& key, std::uint8_t* bytes, std::size_t count) {
    TransformAvx2<CipherDirection::Decrypt>(state, key, bytes, count);
}

}  // namespace quillet::detail
