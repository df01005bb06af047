/*
 * Checks the strong file format through whole-buffer sealing and opening. The checks cover round
 * trips across chunk edges, how legacy readers see such files, which salts differ per run and per
 * file, wrong key or volume versus damage, a long list of tamperings, the number of key
 * derivations, and byte-exact agreement with the example files in the vectors folder. Seal and
 * Open each build their own RunKeys, so every Seal call is a separate run with its own run salt,
 * and every Open derives keys afresh.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/protect/memory_reader.h"
#include "core/protect/protected_header.h"
#include "core/protect/strong_format.h"
#include "core/protect/strong_stream.h"
#include "support/fixed_random.h"
#include "support/temp_dir.h"

namespace quillet {
namespace {

using quillet::testing::RandomBytes;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kChunk = kStrongChunkBytes;
constexpr std::size_t kSealedChunk = kStrongSealedChunkBytes;
// The body starts at kHeader plus the prefix length; the prefix sits in the clear right after the
// header.
constexpr std::size_t kHeader = StrongHeader::kSize;
constexpr std::uint32_t kSerial = 0x1234ABCD;

StrongSecret Secret(const char* key = "abcd", std::uint32_t serial = kSerial) {
    return StrongSecret(KeyBytesOf(key), serial);
}

Bytes Seal(const Bytes& source, std::uint16_t skip, bool bound = false) {
    RunKeys keys(Secret());
    return SealBytes(*keys.forWriting(bound, kLeastKdfCost), source, skip);
}

OpenedBytes Open(const Bytes& file, const char* key = "abcd", std::uint32_t serial = kSerial) {
    RunKeys keys(Secret(key, serial));
    return OpenBytes(file, keys);
}

TEST(StrongFile, RoundTripsAroundChunkBoundariesWithAndWithoutPrefixAndBinding) {
    struct Case {
        std::size_t length;
        std::uint16_t skip;
        bool bound;
    };
    // Lengths sit just below, at and just above one chunk. 3 << 20 | 5 is 3145733 bytes. A prefix
    // of 65534 is the largest used here, and the last case's prefix takes the whole 5-byte source.
    const Case cases[] = {
        {0, 0, false},
        {1, 0, true},
        {kChunk - 1, 0, false},
        {kChunk, 0, true},
        {kChunk + 1, 0, false},
        {kChunk + 1, 100, true},
        {3 * kChunk, 65534, false},
        {3 << 20 | 5, 7, false},
        {5, 5, false},  // a prefix and an empty body
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.length << " bytes, prefix " << c.skip << ", bound " << c.bound);
        // The length doubles as the seed for the source bytes.
        const Bytes source = RandomBytes(c.length, static_cast<std::uint32_t>(c.length));
        const Bytes file = Seal(source, c.skip, c.bound);
        EXPECT_EQ(file.size(), StrongFileLength(c.length, c.skip));
        // Example: with a prefix of 100, source bytes 0 to 99 appear unchanged at file offsets
        // kHeader to kHeader + 99.
        EXPECT_TRUE(std::equal(source.begin(), source.begin() + c.skip, file.begin() + kHeader))
            << "the prefix is kept in the clear";
        const OpenedBytes opened = Open(file);
        EXPECT_EQ(opened.outcome, StrongRead::Ok);
        EXPECT_EQ(opened.plain, source);
    }
}

TEST(StrongFile, LegacyReadersTakeItForADamagedHeader) {
    for (const bool bound : {false, true}) {
        const Bytes file = Seal(RandomBytes(2000, 3), 0, bound);
        // The first byte alone tells a strong file from a legacy one.
        EXPECT_EQ(CipherKindOfFirstByte(file[0]), CipherKind::Strong);
        const auto legacy = ProtectedHeader::decode(std::span(file).first<ProtectedHeader::kSize>());
        EXPECT_FALSE(legacy.isProtected()) << "bit 0 clear: the legacy reading rules refuse it";
        std::vector<std::uint8_t> restored;
        // Legacy decryption refuses the file as a damaged header and writes nothing into restored.
        EXPECT_EQ(DecryptProtectedBytes(file, KeyMaterial{0x64636261, 1805, 280}, kSerial, restored),
                  RowStatus::HeaderDamaged);
        EXPECT_TRUE(restored.empty());
    }
}

TEST(StrongFile, TwoProtectionsOfTheSameSourceShareNothingButTheRunSalt) {
    const Bytes source = RandomBytes(3000, 4);
    RunKeys keys(Secret());
    const RunKeys::Entry& run = *keys.forWriting(false, kLeastKdfCost);
    const Bytes first = SealBytes(run, source, 0);
    const Bytes second = SealBytes(run, source, 0);
    // Sealed under a separate RunKeys, so it comes from another run.
    const Bytes otherRun = Seal(source, 0);
    ASSERT_EQ(first.size(), second.size());
    const auto field = [](const Bytes& file, std::size_t at, std::size_t length) {
        return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                     file.begin() + static_cast<std::ptrdiff_t>(at + length));
    };
    // Bytes 20 to 35 are compared as the run salt and bytes 36 to 67 as the file salt.
    EXPECT_EQ(field(first, 20, 16), field(second, 20, 16)) << "one run, one salt";
    EXPECT_NE(field(first, 20, 16), field(otherRun, 20, 16)) << "a new salt for every run";
    EXPECT_NE(field(first, 36, 32), field(second, 36, 32)) << "a new file salt for every file";
    // Even the sealed body differs between two files from one run.
    EXPECT_NE(field(first, kHeader, 1000), field(second, kHeader, 1000));
}

TEST(StrongFile, AWrongKeyOrVolumeIsToldApartFromDamage) {
    const Bytes loose = Seal(RandomBytes(2000, 5), 0, false);
    const Bytes bound = Seal(RandomBytes(2000, 5), 0, true);
    EXPECT_EQ(Open(loose, "abce").outcome, StrongRead::WrongKey);
    EXPECT_EQ(Open(bound, "abce").outcome, StrongRead::WrongKey);
    // A bound file opened with the serial off by one is refused as a wrong key.
    EXPECT_EQ(Open(bound, "abcd", kSerial + 1).outcome, StrongRead::WrongKey);
    EXPECT_EQ(Open(loose, "abcd", kSerial + 1).outcome, StrongRead::Ok) << "only bound files use the serial";
    // Unlike the legacy cipher, the whole key counts: "abcd" and "abcd" with its top bit changed differ.
    EXPECT_EQ(Open(loose, "abc\xe4").outcome, StrongRead::WrongKey);
}

TEST(StrongFile, EveryKindOfTamperingIsCaught) {
    constexpr std::size_t kSkip = 10;
    const Bytes source = RandomBytes(2 * kChunk + 500, 6);
    const Bytes good = Seal(source, kSkip);
    const std::size_t body = kHeader + kSkip;
    // Offset of sealed chunk i: the body starts after the header and the 10-byte prefix, and each
    // sealed chunk takes kSealedChunk bytes. The source of two chunks plus 500 bytes gives three
    // sealed chunks, the last one short.
    const auto chunkAt = [&](std::size_t i) { return static_cast<std::ptrdiff_t>(body + i * kSealedChunk); };
    using Change = std::function<void(Bytes&)>;
    const auto setByte = [](std::size_t at, std::uint8_t value) { return [=](Bytes& f) { f[at] = value; }; };
    const auto flip = [](std::size_t at) { return [=](Bytes& f) { f[at] ^= 0x01; }; };
    const auto cut = [](std::size_t length) { return [=](Bytes& f) { f.resize(length); }; };
    struct Case {
        const char* what;
        Change change;
        StrongRead expected;
    };
    // In range changes to cost fields read as a wrong key, such as 2 passes or a changed memory
    // byte, while values out of range give a damaged header, such as 0 passes or the top memory
    // byte at 0xFF. Changes to the prefix or body give damaged content.
    const Case cases[] = {
        {"legacy mark set", setByte(0, 0x01), StrongRead::HeaderDamaged},
        {"unknown flag bit", setByte(0, 0x02), StrongRead::HeaderDamaged},
        {"bound mark set", setByte(0, 0x80), StrongRead::WrongKey},
        {"magic", flip(3), StrongRead::HeaderDamaged},
        {"version", setByte(8, 2), StrongRead::HeaderDamaged},
        {"reserved byte", setByte(9, 1), StrongRead::HeaderDamaged},
        {"prefix length", flip(10), StrongRead::WrongKey},
        {"prefix length past the format's limit", [](Bytes& f) { f[10] = f[11] = 0xFF; }, StrongRead::HeaderDamaged},
        {"passes", setByte(12, 2), StrongRead::WrongKey},
        {"no passes", setByte(12, 0), StrongRead::HeaderDamaged},
        {"memory", setByte(17, 1), StrongRead::WrongKey},
        {"memory beyond what a reader accepts", setByte(19, 0xFF), StrongRead::HeaderDamaged},
        {"run salt", flip(20), StrongRead::WrongKey},
        {"file salt", flip(40), StrongRead::WrongKey},
        {"header tag", flip(75), StrongRead::WrongKey},
        {"header cut short", cut(kHeader - 1), StrongRead::HeaderDamaged},
        {"prefix byte", flip(kHeader + 3), StrongRead::ContentDamaged},
        {"prefix cut short", cut(kHeader + 5), StrongRead::ContentDamaged},
        {"no body at all", cut(body), StrongRead::ContentDamaged},
        {"first chunk", flip(body + 500), StrongRead::ContentDamaged},
        {"first chunk's authenticator", flip(body + kSealedChunk - 1), StrongRead::ContentDamaged},
        {"last chunk's authenticator", flip(good.size() - 1), StrongRead::ContentDamaged},
        {"later chunk", flip(body + 2 * kSealedChunk + 20), StrongRead::ContentDamaged},
        {"cut after the first chunk", cut(body + kSealedChunk), StrongRead::ContentDamaged},
        {"cut in the middle of a chunk", cut(body + kSealedChunk + 777), StrongRead::ContentDamaged},
        {"last byte missing", cut(good.size() - 1), StrongRead::ContentDamaged},
        {"last chunk missing", cut(body + 2 * kSealedChunk), StrongRead::ContentDamaged},
        {"two chunks swapped",
         [&](Bytes& f) { std::swap_ranges(f.begin() + chunkAt(0), f.begin() + chunkAt(1), f.begin() + chunkAt(1)); },
         StrongRead::ContentDamaged},
        {"a byte appended", [](Bytes& f) { f.push_back(0); }, StrongRead::ContentDamaged},
        {"a genuine chunk appended",
         [&](Bytes& f) { f.insert(f.end(), good.begin() + chunkAt(1), good.begin() + chunkAt(2)); },
         StrongRead::ContentDamaged},
    };
    // The untouched file has to open first, so each failure below comes from its own change.
    ASSERT_EQ(Open(good).outcome, StrongRead::Ok);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = good;
        c.change(file);
        const OpenedBytes opened = Open(file);
        EXPECT_EQ(opened.outcome, c.expected);
        // A failed open hands back no plain bytes at all, not even the part before the damage.
        EXPECT_TRUE(opened.plain.empty());
    }
    // The reader takes several chunks at a time (four in memory); a body cut where such a batch
    // ends leaves it nothing to read for the last chunk.
    Bytes longer = Seal(RandomBytes(6 * kChunk, 7), 0);
    // With no prefix, the cut keeps the header and four of the six sealed chunks.
    longer.resize(kHeader + 4 * kSealedChunk);
    EXPECT_EQ(Open(longer).outcome, StrongRead::ContentDamaged);
}

TEST(RunKeys, DeriveOnceForARunAndOncePerSaltWhenReading) {
    RunKeys writing(Secret());
    const RunKeys::Entry* run = writing.forWriting(false, kLeastKdfCost);
    // Asking again with the same binding and cost returns the entry already derived.
    EXPECT_EQ(writing.forWriting(false, kLeastKdfCost), run);
    std::vector<Bytes> files;
    for (int i = 0; i < 5; ++i) {
        files.push_back(SealBytes(*run, RandomBytes(100, static_cast<std::uint32_t>(i)), 0));
    }
    files.push_back(SealBytes(*writing.forWriting(true, kLeastKdfCost), RandomBytes(100, 9), 0));
    // Five loose files and one bound file from one RunKeys give two derivations.
    EXPECT_EQ(writing.derivations(), 2) << "one for loose files, one for bound ones";

    RunKeys reading(Secret());
    for (const Bytes& file : files) {
        EXPECT_EQ(OpenBytes(file, reading).outcome, StrongRead::Ok);
    }
    // Reading needs one derivation for the five files sharing a run salt and one for the bound
    // file.
    EXPECT_EQ(reading.derivations(), 2);
}

// ---------------------------------------------------------------------------------------------
// The format's examples in tests/vectors: each file written again with the random source fixed
// must come out byte for byte, and must read back to its source.

struct Vector {
    std::string name;
    int seed = 0;
    KeyBytes key{};
    std::uint32_t serial = 0;
    bool bound = false;
    std::uint16_t skip = 0;
    Bytes source;
};

// Reads two digits at a time; an odd last digit is ignored because a pair needs i + 1 < size.
Bytes FromHex(const std::string& hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// "hex:...", "text:..." or "pattern:N" (byte i is (31 i + 7) mod 256).
Bytes SourceOf(const std::string& description) {
    if (description.starts_with("hex:")) {
        return FromHex(description.substr(4));
    }
    if (description.starts_with("text:")) {
        return Bytes(description.begin() + 5, description.end());
    }
    const std::size_t length = std::stoul(description.substr(8));
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(31 * i + 7);
    }
    return bytes;
}

std::vector<Vector> ReadVectors() {
    std::ifstream in(std::string(QUILLET_VECTORS_DIR) + "/strong-vectors.txt");
    std::vector<Vector> vectors;
    std::string line;
    while (std::getline(in, line)) {
        // Empty lines and lines starting with '#' are not vectors.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        Vector v;
        std::string key, serial, source;
        int bound = 0;
        // std::ws drops the spaces before the source, so a "text:" description keeps any spaces
        // inside it.
        fields >> v.name >> v.seed >> key >> serial >> bound >> v.skip >> std::ws;
        std::getline(fields, source);
        const Bytes keyBytes = FromHex(key);
        std::copy(keyBytes.begin(), keyBytes.end(), v.key.begin());
        // The serial is read as hex.
        v.serial = static_cast<std::uint32_t>(std::stoul(serial, nullptr, 16));
        v.bound = bound != 0;
        v.source = SourceOf(source);
        vectors.push_back(std::move(v));
    }
    return vectors;
}

TEST(StrongFile, MatchesTheFormatsExamples) {
    const std::vector<Vector> vectors = ReadVectors();
    ASSERT_FALSE(vectors.empty());
    // QUILLET_WRITE_VECTORS=1 writes the files instead, after a deliberate change of the format.
    const bool writing = std::getenv("QUILLET_WRITE_VECTORS") != nullptr;
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.name);
        const std::string path = std::string(QUILLET_VECTORS_DIR) + "/" + v.name + ".bin";
        Bytes made;
        {
            // The fixed random source lasts only for the sealing scope, so opening below runs
            // without it.
            const quillet::testing::FixedRandom fixed(static_cast<std::uint8_t>(v.seed));
            RunKeys keys(StrongSecret(v.key, v.serial));
            made = SealBytes(*keys.forWriting(v.bound, kLeastKdfCost), v.source, v.skip);
        }
        if (writing) {
            // In writing mode the file is written first, so the comparison that follows holds by
            // construction.
            quillet::testing::WriteFile(path, made);
        }
        const Bytes stored = quillet::testing::ReadFile(path);
        EXPECT_EQ(made, stored);
        // A fresh RunKeys opens the stored file, so no key from the sealing is reused.
        RunKeys keys(StrongSecret(v.key, v.serial));
        const OpenedBytes opened = OpenBytes(stored, keys);
        EXPECT_EQ(opened.outcome, StrongRead::Ok);
        EXPECT_EQ(opened.plain, v.source);
    }
}

}  // namespace
}  // namespace quillet
