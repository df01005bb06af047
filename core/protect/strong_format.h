#pragma once

// The strong kind of protected file: Argon2id key derivation and AES-256-GCM in the STREAM
// construction (chunks with a counter and a last-chunk flag in the nonce). Its layout is described
// in docs/format.md; this header holds the numbers and the header's encoding, nothing that needs a
// key.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quillet {

// Which cipher a protected file uses. Bit 0 of a file's first byte tells them apart: set in every
// legacy file, clear in every strong one.
enum class CipherKind { Fast, Strong };

[[nodiscard]] inline CipherKind CipherKindOfFirstByte(std::uint8_t first) {
    return (first & 0x01) != 0 ? CipherKind::Fast : CipherKind::Strong;
}

// Argon2id's cost: passes over the memory, and the memory in KiB.
struct KdfCost {
    std::uint32_t passes = 0;
    std::uint32_t memoryKiB = 0;
    bool operator==(const KdfCost&) const = default;
};

// What new files get: 128 MiB and 4 passes, about half a second on the two-core machine the
// program was measured on (bench/kernel_bench.cpp, BM_StrongKdf), so that every guess of a key
// costs that much, on a graphics card as on a processor.
inline constexpr KdfCost kDefaultKdfCost{4, 128 * 1024};
// The cheapest cost Argon2id allows; only tests and the format's examples use it.
inline constexpr KdfCost kLeastKdfCost{1, 8};
// The dearest cost a reader accepts by default. A file that asks for more is refused as damaged
// rather than letting a forged header hold the machine for minutes or exhaust its memory.
inline constexpr KdfCost kMostKdfCost{16, 4 * 1024 * 1024};

[[nodiscard]] inline bool KdfCostWithin(KdfCost cost, KdfCost most) {
    return cost.passes >= kLeastKdfCost.passes && cost.memoryKiB >= kLeastKdfCost.memoryKiB &&
           cost.passes <= most.passes && cost.memoryKiB <= most.memoryKiB;
}

// The plaintext of every chunk of the body but the last; the last holds fewer bytes (maybe none).
inline constexpr std::size_t kStrongChunkBytes = 64 * 1024;
// What each chunk gains: its 16-byte GCM authenticator.
inline constexpr std::size_t kStrongChunkOverhead = 16;
inline constexpr std::size_t kStrongSealedChunkBytes = kStrongChunkBytes + kStrongChunkOverhead;

// The fixed-size header at the start of every strong file; all numbers little-endian.
struct StrongHeader {
    static constexpr std::size_t kSize = 84;
    static constexpr std::size_t kTaggedBytes = 68;  // the header tag covers bytes 0 to 67
    static constexpr std::uint8_t kVersion = 1;
    static constexpr std::uint8_t kBoundMark = 0x80;
    static constexpr std::uint16_t kMaxSkipCount = 65534;
    static constexpr std::array<std::uint8_t, 7> kMagic{'Q', 'U', 'I', 'L', 'L', 'E', 'T'};

    bool bound = false;
    std::uint16_t skipCount = 0;
    KdfCost cost;
    std::array<std::uint8_t, 16> runSalt{};   // the same in every file of one run
    std::array<std::uint8_t, 32> fileSalt{};  // new for every file
    std::array<std::uint8_t, 16> tag{};       // keyed BLAKE2b of bytes 0 to 67

    [[nodiscard]] std::array<std::uint8_t, kSize> encode() const;
    // Checks everything that can be checked without the key: the strong mark, the magic, the
    // version, the reserved bits and bytes, the prefix length and a cost within most. nullopt
    // means a damaged header (or one this version cannot read).
    [[nodiscard]] static std::optional<StrongHeader> parse(std::span<const std::uint8_t, kSize> bytes,
                                                           KdfCost most = kMostKdfCost);
};

// The length of a strong file whose source has length bytes, skip of them in the prefix.
[[nodiscard]] std::uint64_t StrongFileLength(std::uint64_t length, std::uint32_t skip);

}  // namespace quillet
