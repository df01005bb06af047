#pragma once

#include <cstddef>
#include <cstdint>

namespace quillet {

// The CRC-32 register before the first byte; the format stores the register without final inversion.
inline constexpr std::uint32_t kCrcInitial = 0xFFFFFFFFu;

// Runs the reflected CRC-32 (polynomial 0xEDB88320, as zlib) over count bytes, from and to the raw
// register. A count of 0 leaves the register unchanged.
[[nodiscard]] std::uint32_t Crc32Update(std::uint32_t reg, const std::uint8_t* bytes, std::size_t count);

}  // namespace quillet
