#include "core/protect/memory_reader.h"

#include <algorithm>

#include "core/protect/crc32.h"
#include "core/protect/protected_header.h"
#include "core/protect/word_cipher.h"

namespace quillet {

namespace {

// The slice the run uses between the CRC and the cipher; even, so only the last slice can be odd.
constexpr std::size_t kSliceBytes = 64 * 1024;

}  // namespace

RowStatus DecryptProtectedBytes(std::span<const std::uint8_t> file, const KeyMaterial& key,
                                std::uint32_t volumeSerial, std::vector<std::uint8_t>& restored) {
    restored.clear();
    ProtectedHeader header;
    if (!CheckProtectedHeader(file.first(std::min(file.size(), ProtectedHeader::kSize)), file.size(), header)) {
        return RowStatus::HeaderDamaged;
    }
    const std::span<const std::uint8_t> rest = file.subspan(ProtectedHeader::kSize);
    // A prefix that runs past the end is copied as far as it goes; the body is then empty.
    const std::size_t prefix = std::min<std::size_t>(header.skipCount, rest.size());
    restored.assign(rest.begin(), rest.end());
    std::uint32_t state = CipherSeed(key, volumeSerial, header.isBound());
    std::uint32_t reg = kCrcInitial;
    for (std::size_t at = prefix; at < restored.size(); at += kSliceBytes) {
        const std::size_t n = std::min(kSliceBytes, restored.size() - at);
        DecryptChunk(state, key, restored.data() + at, n);
        reg = Crc32Update(reg, restored.data() + at, n);
    }
    if (reg != header.crc) {
        restored.clear();
        return RowStatus::WrongKey;
    }
    return RowStatus::Decrypted;
}

}  // namespace quillet
