#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/key/key_material.h"
#include "core/protect/row_status.h"

namespace quillet {

// Reads a whole protected file held in memory by the rules and kernels of the decryption run: the
// header rules, the prefix, the decryption, the CRC and its comparison with the stored value.
// Returns Decrypted (restored then holds the prefix and the plaintext), HeaderDamaged or WrongKey.
// The fuzzer drives the reading path through this without touching any file.
[[nodiscard]] RowStatus DecryptProtectedBytes(std::span<const std::uint8_t> file, const KeyMaterial& key,
                                              std::uint32_t volumeSerial, std::vector<std::uint8_t>& restored);

}  // namespace quillet
