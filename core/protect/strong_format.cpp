/*
 * Encodes and decodes the 84-byte strong header at fixed offsets, and computes a strong file's
 * length from its source's. encode writes the numbers little-endian and leaves the reserved byte
 * zero. parse refuses any header encode could not have produced, or whose skip count or cost is
 * out of range, before it copies the salts and tag.
 */
#include "core/protect/strong_format.h"

#include <algorithm>

#include "core/protect/little_endian.h"

namespace quillet {

namespace {

// Byte offsets of the header's fields.
constexpr std::size_t kFlagsAt = 0;
// The offsets follow from the field sizes: 7 magic bytes end at 8, salts fill 20 to 67, and the
// 16-byte tag fills 68 to 83, ending at kSize.
constexpr std::size_t kMagicAt = 1;
constexpr std::size_t kVersionAt = 8;
constexpr std::size_t kReservedAt = 9;
constexpr std::size_t kSkipAt = 10;
constexpr std::size_t kPassesAt = 12;
constexpr std::size_t kMemoryAt = 16;
constexpr std::size_t kRunSaltAt = 20;
constexpr std::size_t kFileSaltAt = 36;
constexpr std::size_t kTagAt = 68;

template <std::size_t N>
void Put(std::uint8_t* out, const std::array<std::uint8_t, N>& field) {
    std::copy(field.begin(), field.end(), out);
}

template <std::size_t N>
void Get(const std::uint8_t* in, std::array<std::uint8_t, N>& field) {
    std::copy(in, in + N, field.begin());
}

}  // namespace

std::array<std::uint8_t, StrongHeader::kSize> StrongHeader::encode() const {
    // Zero-filled so the reserved byte and unused flag bits stay zero, which parse demands.
    std::array<std::uint8_t, kSize> bytes{};
    bytes[kFlagsAt] = bound ? kBoundMark : 0;
    Put(&bytes[kMagicAt], kMagic);
    bytes[kVersionAt] = kVersion;
    PutLe16(&bytes[kSkipAt], skipCount);
    PutLe32(&bytes[kPassesAt], cost.passes);
    PutLe32(&bytes[kMemoryAt], cost.memoryKiB);
    Put(&bytes[kRunSaltAt], runSalt);
    Put(&bytes[kFileSaltAt], fileSalt);
    Put(&bytes[kTagAt], tag);
    return bytes;
}

std::optional<StrongHeader> StrongHeader::parse(std::span<const std::uint8_t, kSize> bytes, KdfCost most) {
    // Only the bound mark may be set: bit 0 set would make it a legacy file, and the other bits
    // are kept for later versions, which would change the version number as well.
    if ((bytes[kFlagsAt] & ~kBoundMark) != 0 || !std::equal(kMagic.begin(), kMagic.end(), &bytes[kMagicAt]) ||
        bytes[kVersionAt] != kVersion || bytes[kReservedAt] != 0) {
        return std::nullopt;
    }
    StrongHeader header;
    // The earlier check leaves the flags byte either 0 or kBoundMark.
    header.bound = bytes[kFlagsAt] == kBoundMark;
    header.skipCount = GetLe16(&bytes[kSkipAt]);
    header.cost = {GetLe32(&bytes[kPassesAt]), GetLe32(&bytes[kMemoryAt])};
    if (header.skipCount > kMaxSkipCount || !KdfCostWithin(header.cost, most)) {
        return std::nullopt;
    }
    Get(&bytes[kRunSaltAt], header.runSalt);
    Get(&bytes[kFileSaltAt], header.fileSalt);
    Get(&bytes[kTagAt], header.tag);
    return header;
}

// Example: length 100000 and skip 1000 give a body of 99000, which needs 99000/65536+1 = 2 chunks.
// The total is 84+1000+99000+32 = 100116. A body of exactly 65536 also counts 2 chunks, the last
// one empty.
std::uint64_t StrongFileLength(std::uint64_t length, std::uint32_t skip) {
    const std::uint64_t body = length - skip;
    return StrongHeader::kSize + skip + body + (body / kStrongChunkBytes + 1) * kStrongChunkOverhead;
}

}  // namespace quillet
