#pragma once

// Shared between the portable kernel and the AVX2 kernel, which lives in a file of its own so that
// only it is compiled for AVX2.

#include <cstddef>
#include <cstdint>

#include "core/key/key_material.h"

namespace quillet::detail {

enum class CipherDirection { Encrypt, Decrypt };

template <CipherDirection kDirection>
inline std::uint16_t TransformWord(std::uint16_t word, std::uint16_t keyWord, const KeyMaterial& key) {
    if constexpr (kDirection == CipherDirection::Encrypt) {
        return static_cast<std::uint16_t>(static_cast<std::uint16_t>(word + key.keyAdd) ^ keyWord) - key.keySub;
    } else {
        return static_cast<std::uint16_t>(static_cast<std::uint16_t>(word + key.keySub) ^ keyWord) - key.keyAdd;
    }
}

void EncryptPortable(std::uint32_t& state, const KeyMaterial& key, std::uint8_t* bytes, std::size_t count);
void DecryptPortable(std::uint32_t& state, const KeyMaterial& key, std::uint8_t* bytes, std::size_t count);
void EncryptAvx2(std::uint32_t& state, const KeyMaterial& key, std::uint8_t* bytes, std::size_t count);
void DecryptAvx2(std::uint32_t& state, const KeyMaterial& key, std::uint8_t* bytes, std::size_t count);

}  // namespace quillet::detail
