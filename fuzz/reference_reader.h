#pragma once

// The expected outcome of reading a protected file, computed from the format description
// (docs/format.md) one word at a time, by code that shares nothing with the core's fast path. The
// fuzz targets compare the core against it.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "core/key/key_material.h"
#include "core/protect/row_status.h"

namespace quillet::fuzz {

using quillet::RowStatus;
using Bytes = std::vector<std::uint8_t>;

// The key material of the key "abcd", and a volume serial for bound files.
constexpr quillet::KeyMaterial kKey{0x64636261, 1805, 280};
constexpr std::uint32_t kVolumeSerial = 0x1234ABCD;

[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz: %s\n", what.c_str());
    std::abort();
}

inline std::string Name(RowStatus status) {
    return std::string(quillet::StatusCode(status));
}

// ---------------------------------------------------------------------------------------------
// The expected outcome, computed from the format description one word at a time.

struct Expected {
    RowStatus status = RowStatus::HeaderDamaged;
    Bytes restored;  // the prefix and the decrypted body, when the status is Decrypted
};

inline std::uint32_t ReadLe32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

inline std::uint32_t ReferenceCrc(std::span<const std::uint8_t> bytes) {
    std::uint32_t reg = 0xFFFFFFFF;
    for (const std::uint8_t b : bytes) {
        reg ^= b;
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg >> 1) ^ ((reg & 1) != 0 ? 0xEDB88320 : 0);
        }
    }
    return reg;
}

inline Expected ReferenceDecrypt(std::span<const std::uint8_t> file) {
    constexpr std::size_t kHeaderSize = 16;
    if (file.size() < kHeaderSize || (file[0] & 0x01) == 0) {
        return {};
    }
    const std::size_t skip = static_cast<std::size_t>(file[2]) | static_cast<std::size_t>(file[3]) << 8;
    if (skip > file.size()) {
        return {};
    }
    const std::span<const std::uint8_t> rest = file.subspan(kHeaderSize);
    const std::size_t prefix = std::min(skip, rest.size());
    Expected expected{RowStatus::Decrypted, Bytes(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(prefix))};

    const bool bound = (file[0] & 0x80) != 0;
    std::uint32_t state = kKey.keySeed ^ (bound ? kVolumeSerial : 0);
    for (std::size_t i = prefix; i < rest.size(); i += 2) {
        state = state * 22695477u + 1u;
        const auto k = static_cast<std::uint16_t>((state >> 16) & 0x7FFF);
        const bool whole = i + 1 < rest.size();
        const auto e = static_cast<std::uint16_t>(rest[i] | (whole ? rest[i + 1] << 8 : 0));
        const auto sum = static_cast<std::uint16_t>(e + kKey.keySub);
        const auto w = static_cast<std::uint16_t>(static_cast<std::uint16_t>(sum ^ k) - kKey.keyAdd);
        expected.restored.push_back(static_cast<std::uint8_t>(w & 0xFF));
        if (whole) {
            expected.restored.push_back(static_cast<std::uint8_t>(w >> 8));
        }
    }
    const auto body = std::span(expected.restored).subspan(prefix);
    if (ReferenceCrc(body) != ReadLe32(file, 4)) {
        expected.status = RowStatus::WrongKey;
        expected.restored.clear();
    }
    return expected;
}

}  // namespace quillet::fuzz
