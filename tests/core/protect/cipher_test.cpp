/*
 * Pins the byte-level protection format: the CRC-32 register carried uninverted across chunks, and
 * the word cipher's output for a fixed key and seed. It also covers the jump that skips steps of
 * the linear congruential keystream state, the AVX2 kernel's agreement with the portable one, and
 * the 16-byte header layout. The cipher state is passed by reference and advances with each chunk.
 * Chunked and one-pass encryption must therefore give the same bytes and the same final state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/protect/crc32.h"
#include "core/protect/protected_header.h"
#include "core/protect/word_cipher.h"
#include "support/temp_dir.h"

namespace quillet {
namespace {

using quillet::testing::RandomBytes;

// The key "abc": seed 0x00636261, keyAdd 1805, keySub 280.
constexpr KeyMaterial kAbc{0x00636261, 1805, 280};

// The bytes of a C string, without its terminator.
std::vector<std::uint8_t> Bytes(const char* text) {
    return {text, text + std::strlen(text)};
}

// Reads two hex digits per byte, so the input must have even length.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// A bit-at-a-time CRC-32 written from the polynomial, independent of the table-driven library.
std::uint32_t ReferenceCrc32(const std::vector<std::uint8_t>& bytes) {
    // Reflected CRC-32 with polynomial 0xEDB88320: the register starts at all ones, the low bit
    // goes first, and the result is complemented.
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) {
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xEDB88320u : 0u);
        }
    }
    return ~crc;
}

TEST(Crc32, StoresTheRegisterWithoutFinalInversion) {
    const auto check = Bytes("123456789");
    // 0x340BC6D9 is the complement of 0xCBF43926, the standard CRC-32 check value for "123456789",
    // which shows the final inversion is left out. A zero length leaves any register unchanged.
    EXPECT_EQ(Crc32Update(kCrcInitial, check.data(), check.size()), 0x340BC6D9u);
    EXPECT_EQ(Crc32Update(0x12345678, check.data(), 0), 0x12345678u);
}

TEST(Crc32, CarriesTheRegisterAcrossChunksOfAnySize) {
    const auto data = RandomBytes(100'003, 1);
    // Except for 1, each split leaves a short last chunk, since 100003 is not a multiple of 7,
    // 4096 or 65536.
    for (std::size_t split : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{65'536}}) {
        std::uint32_t reg = kCrcInitial;
        for (std::size_t at = 0; at < data.size(); at += split) {
            reg = Crc32Update(reg, data.data() + at, std::min(split, data.size() - at));
        }
        // The reference returns the finished CRC, so its complement is the register the library
        // carries.
        EXPECT_EQ(reg, ~ReferenceCrc32(data)) << split;
    }
}

TEST(WordCipher, MatchesAKnownVector) {
    // Worked out by hand from the keystream and the word transform: body "Quillet!!" (odd length).
    struct Case {
        bool bound;
        const char* encrypted;
    };
    // The same key and seed give different ciphertext when bound, because the bound flag goes into
    // CipherSeed.
    const Case cases[] = {{false, "e02e372ff451024aa9"}, {true, "3161135d5c24c21da1"}};
    for (const Case& c : cases) {
        auto body = Bytes("Quillet!!");
        std::uint32_t state = CipherSeed(kAbc, 0x1234ABCD, c.bound);
        EncryptChunk(state, kAbc, body.data(), body.size());
        EXPECT_EQ(body, FromHex(c.encrypted)) << c.bound;
    }
    const auto body = Bytes("Quillet!!");
    // The CRC of the plain body is pinned alongside, as the uninverted register.
    EXPECT_EQ(Crc32Update(kCrcInitial, body.data(), body.size()), 0x3A43BFCBu);
}

// Flipping only bit 31 of the starting state leaves all 1001 encrypted bytes the same.
TEST(WordCipher, SeedsThatDifferOnlyInTheTopBitGiveTheSameKeystream) {
    auto a = RandomBytes(1001, 2);
    auto b = a;
    std::uint32_t s1 = 0x00636261;
    std::uint32_t s2 = 0x80636261;
    EncryptChunk(s1, kAbc, a.data(), a.size());
    EncryptChunk(s2, kAbc, b.data(), b.size());
    EXPECT_EQ(a, b);
}

TEST(WordCipher, KeystreamJumpEqualsSingleSteps) {
    // The state advances as state * kKeystreamMultiplier + kKeystreamIncrement modulo 2^32. Counts
    // under 5000 are checked against that many single steps. 2^33, too many to step, is checked
    // against two composed jumps of 2^32.
    for (std::uint64_t steps : {0ull, 1ull, 2ull, 63ull, 64ull, 1000ull, 1ull << 33}) {
        std::uint32_t state = 0xDEADBEEF;
        if (steps < 5000) {
            for (std::uint64_t i = 0; i < steps; ++i) {
                state = state * kKeystreamMultiplier + kKeystreamIncrement;
            }
            EXPECT_EQ(KeystreamJumpOf(steps).apply(0xDEADBEEF), state) << steps;
        } else {
            // Jumps compose: 2^33 steps are two jumps of 2^32, and 2^32 steps are the identity's
            // multiple of the period, tested through composition.
            EXPECT_EQ(KeystreamJumpOf(steps).apply(0xDEADBEEF),
                      KeystreamJumpOf(steps / 2).apply(KeystreamJumpOf(steps / 2).apply(0xDEADBEEF)));
        }
    }
}

// Every fast kernel gives the portable kernel's bytes and state, at every alignment and length,
// and when a body is cut into chunks of even length.
TEST(WordCipher, FastKernelsMatchThePortableOne) {
    if (!CipherKernelAvailable(CipherKernel::Avx2)) {
        GTEST_SKIP() << "this processor has no AVX2";
    }
    const auto source = RandomBytes(4096 + 64, 3);
    const KeyMaterial key{0x9E3779B9, 0xBEEF, 0x1234};
    // Offsets 0 to 31 cover every placement within 32 bytes, the width of an AVX2 register. The
    // lengths run from 0 to 3 and sit on either side of 128 and 256, both odd and even.
    for (std::size_t offset = 0; offset < 32; ++offset) {
        for (std::size_t length : {0, 1, 2, 3, 127, 128, 129, 255, 256, 257, 1000, 1001, 4096}) {
            for (bool encrypt : {true, false}) {
                std::vector<std::uint8_t> expected(source.begin(), source.begin() + offset + length);
                std::vector<std::uint8_t> actual = expected;
                std::uint32_t expectedState = 0x13579BDF;
                std::uint32_t actualState = expectedState;
                if (encrypt) {
                    EncryptChunkWith(CipherKernel::Portable, expectedState, key, expected.data() + offset, length);
                    EncryptChunkWith(CipherKernel::Avx2, actualState, key, actual.data() + offset, length);
                } else {
                    DecryptChunkWith(CipherKernel::Portable, expectedState, key, expected.data() + offset, length);
                    DecryptChunkWith(CipherKernel::Avx2, actualState, key, actual.data() + offset, length);
                }
                // ASSERT stops at the first mismatch instead of reporting all 832 offset, length
                // and direction combinations.
                ASSERT_EQ(actual, expected) << "offset " << offset << " length " << length;
                ASSERT_EQ(actualState, expectedState);
            }
        }
    }
}

TEST(WordCipher, ChunkedBodyEqualsOnePassAndDecryptsBack) {
    const auto plain = RandomBytes(16385, 4);
    auto onePass = plain;
    std::uint32_t state = 77;
    EncryptChunk(state, kAbc, onePass.data(), onePass.size());

    // Chunks of 8192, 8192 and 1 byte: the even chunks come before the odd tail and carry the
    // state, so the result equals one pass.
    auto chunked = plain;
    std::uint32_t chunkState = 77;
    for (std::size_t at = 0; at < chunked.size(); at += 8192) {
        EncryptChunk(chunkState, kAbc, chunked.data() + at, std::min<std::size_t>(8192, chunked.size() - at));
    }
    EXPECT_EQ(chunked, onePass);
    EXPECT_EQ(chunkState, state);

    std::uint32_t back = 77;
    // Decrypting from the same starting state 77 gives the plain bytes back.
    DecryptChunk(back, kAbc, chunked.data(), chunked.size());
    EXPECT_EQ(chunked, plain);
}

TEST(ProtectedHeader, EncodesLittleEndianFieldsAndIgnoresReservedBytes) {
    ProtectedHeader header;
    header.flags = 0x81;
    header.skipCount = 0x1234;
    header.crc = 0xA1B2C3D4;
    header.checkWord = 0x01020304;
    const auto bytes = header.encode();
    // Flags sit at byte 0 and byte 1 is reserved. skipCount is little-endian at bytes 2-3, crc at
    // 4-7 and checkWord at 8-11, and bytes 12-15 are zero.
    const std::vector<std::uint8_t> expected = {0x81, 0,    0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1,
                                                0x04, 0x03, 0x02, 0x01, 0,    0,    0,    0};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected);

    auto withReserved = bytes;
    withReserved[1] = 0xFF;
    withReserved[15] = 0xFF;
    const ProtectedHeader decoded = ProtectedHeader::decode(withReserved);
    EXPECT_EQ(decoded.flags, 0x81);
    EXPECT_EQ(decoded.skipCount, 0x1234);
    EXPECT_EQ(decoded.crc, 0xA1B2C3D4u);
    EXPECT_EQ(decoded.checkWord, 0x01020304u);
    EXPECT_TRUE(decoded.isProtected());
    EXPECT_TRUE(decoded.isBound());
}

}  // namespace
}  // namespace quillet
