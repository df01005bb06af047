/*
 * Tests the strong cipher kind end to end through the run fixture. Each test writes random
 * sources, encrypts them with options built by Strong, then verifies or decrypts the protected
 * copies. It checks the stored layout, the row statuses and the working tree. Encrypt, decrypt and
 * VerifyProtectedFile all read the fixture's shared context, which holds the key secret and the
 * volume serial, so a case that alters it must restore it before the next case. The loops that
 * reuse dir/doc.bin remove what each case left, so the next case starts from an empty name.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/protect/strong_format.h"
#include "run_fixture.h"

namespace quillet::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;

// The plaintext chunk size; the round-trip cases sit one byte below, on and one byte above it.
constexpr std::size_t kChunk = kStrongChunkBytes;
constexpr std::size_t kHeader = StrongHeader::kSize;

class StrongRunTest : public RunTest {
protected:
    // Every run here uses this key unless a case temporarily replaces context.keySecret.
    StrongRunTest() { context.keySecret = KeySecret(KeyBytesOf("abcd")); }

    // The three leading fields are set positionally from bound, skip and deleteAfter. The least
    // KDF cost keeps each strong run fast.
    static EncryptOptions Strong(bool bound = false, std::uint32_t skip = 0, bool deleteAfter = false) {
        EncryptOptions options{bound, skip, deleteAfter};
        options.cipher = CipherKind::Strong;
        options.kdfCost = kLeastKdfCost;
        return options;
    }

    // A strong protected copy of a random source at dir/doc.bin, and the source's bytes.
    Bytes protect(std::size_t length = 3 * kChunk + 10, std::uint32_t skip = 0, bool bound = false) {
        const Bytes plain = source("dir/doc.bin", length);
        // deleteAfter is true, so the source is gone after this call and only the protected copy
        // remains; the returned plain bytes are what a later decrypt must reproduce.
        EXPECT_EQ(encrypt({"dir/doc.bin"}, Strong(bound, skip, true)).rows[0].status, RowStatus::Encrypted);
        return plain;
    }
};

TEST_F(StrongRunTest, RoundTripsAroundChunkBoundariesWithAndWithoutPrefixAndBinding) {
    struct Case {
        std::size_t length;
        std::uint32_t skip;
        bool bound;
    };
    // The cases cover lengths one below, on and one above a chunk, and a 5 MiB body. The prefix of
    // 65534 is one under the 65535 that the rules test refuses. A 1020-byte prefix of a 1024-byte
    // file leaves a 4-byte body, which must still be accepted.
    const Case cases[] = {{kChunk - 1, 0, false}, {kChunk, 0, true},        {kChunk + 1, 0, false},
                          {kChunk + 1, 99, true}, {5u << 20, 65534, false}, {1024, 1020, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.length << " bytes, prefix " << c.skip << ", bound " << c.bound);
        const Bytes plain = protect(c.length, c.skip, c.bound);
        const Bytes stored = ReadFile(prot("dir/doc.bin"));
        EXPECT_EQ(CipherKindOfFirstByte(stored[0]), CipherKind::Strong);
        // StrongFileLength gives the expected stored size from the plain length and prefix alone,
        // so the layout formula is not restated here.
        EXPECT_EQ(stored.size(), StrongFileLength(c.length, c.skip));
        // The kept prefix sits in the clear right after the fixed-size header, byte for byte as in
        // the source.
        EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + c.skip, stored.begin() + kHeader));
        // Verification runs first because the decrypt below, called with {true}, leaves no
        // protected copy, as the later check shows.
        EXPECT_EQ(VerifyProtectedFile(prot("dir/doc.bin"), context), RowStatus::Verified);
        EXPECT_EQ(decrypt({"dir/doc.bin"}, {true}).rows[0].status, RowStatus::Decrypted);
        EXPECT_EQ(ReadFile(work("dir/doc.bin")), plain);
        EXPECT_FALSE(PathExists(prot("dir/doc.bin")));
        // Removes the restored file so the next case starts with neither name present.
        std::filesystem::remove(work("dir/doc.bin"));
    }
}

// One source is encrypted with the default cipher kind and one with the strong kind and binding. A
// single decrypt call must restore both, choosing each file's kind from its own bytes.
TEST_F(StrongRunTest, OneDecryptionRunRestoresBothKinds) {
    // Different seeds make the two sources differ, so a swapped output would fail the comparisons.
    const Bytes fast = source("fast.bin", 5000, 1);
    const Bytes strong = source("strong.bin", 5000, 2);
    EXPECT_EQ(encrypt({"fast.bin"}, {false, 0, true}).rows[0].status, RowStatus::Encrypted);
    EXPECT_EQ(encrypt({"strong.bin"}, Strong(true, 0, true)).rows[0].status, RowStatus::Encrypted);
    const MemoryRows rows = decrypt({"fast.bin", "strong.bin"});
    EXPECT_EQ(rows.rows[0].status, RowStatus::Decrypted);
    EXPECT_EQ(rows.rows[1].status, RowStatus::Decrypted);
    EXPECT_EQ(ReadFile(work("fast.bin")), fast);
    EXPECT_EQ(ReadFile(work("strong.bin")), strong);
}

TEST_F(StrongRunTest, TheFilesOfOneRunShareOneRunSaltAndKey) {
    std::vector<std::string> names;
    for (int i = 0; i < 5; ++i) {
        names.push_back("f" + std::to_string(i) + ".bin");
        source(names.back(), 2000, static_cast<std::uint32_t>(i));
    }
    const MemoryRows rows = encrypt(names, Strong());
    for (const auto& row : rows.rows) {
        EXPECT_EQ(row.status, RowStatus::Encrypted);
    }
    // Takes bytes 20 to 35 of a stored file, which this test treats as the run salt.
    const auto saltOf = [&](const std::string& name) {
        const Bytes stored = ReadFile(prot(name));
        return Bytes(stored.begin() + 20, stored.begin() + 36);
    };
    // Every file from one encrypt call must carry the same salt as the first one.
    for (const auto& name : names) {
        EXPECT_EQ(saltOf(name), saltOf(names[0])) << name;
    }
    source("later.bin", 2000, 9);
    // A separate encrypt call is a new run, and its salt must differ from the earlier run's.
    EXPECT_EQ(encrypt({"later.bin"}, Strong()).rows[0].status, RowStatus::Encrypted);
    EXPECT_NE(saltOf("later.bin"), saltOf(names[0])) << "a new run, a new salt";
}

TEST_F(StrongRunTest, TheRunsRulesForSourcesApplyToTheStrongKindToo) {
    struct Case {
        std::size_t length;
        std::uint32_t skip;
        RowStatus expected;
    };
    // 1023 bytes is below the size the rules accept; the 1024-byte round-trip case shows that 1024
    // passes. A prefix equal to the length, or of 65535 even in a large file, is too large. A
    // prefix of 1997 in 2000 bytes leaves a 3-byte body, which is refused, while the 4-byte body
    // above is accepted.
    const Case cases[] = {
        {1023, 0, RowStatus::TooSmall},
        {2000, 2000, RowStatus::SkipTooLarge},
        {100000, 65535, RowStatus::SkipTooLarge},
        {2000, 1997, RowStatus::BodyTooShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.length << " bytes, prefix " << c.skip);
        source("doc.bin", c.length);
        EXPECT_EQ(encrypt({"doc.bin"}, Strong(false, c.skip, true)).rows[0].status, c.expected);
        // A refused source stays in place, and no protected file or folder appears beside the
        // existing .Protected entries.
        EXPECT_TRUE(PathExists(work("doc.bin")));
        EXPECT_EQ(tree(), (Strings{".Protected/", ".Protected/desktop.ini", "doc.bin"}));
    }
}

// Each damaged file gets its status, nothing appears at the restored place (not even the chunks
// that did authenticate before the damage), and the protected file stays, even with deletion on.
TEST_F(StrongRunTest, DamageAWrongKeyOrAnotherVolumeLeaveNothingBehind) {
    // With the 10-byte prefix that protect is given below, this is the offset where the first
    // sealed chunk begins.
    const std::size_t body = kHeader + 10;
    using Change = std::function<void(Bytes&)>;
    struct Case {
        const char* what;
        bool bound;
        Change change;
        std::function<void(RunContext&)> otherContext;
        RowStatus expected;
    };
    const auto none = [](Bytes&) {};
    const auto same = [](RunContext&) {};
    // Changes to the header bytes give HeaderDamaged. A changed salt byte, another key or another
    // volume serial on a bound file give WrongKey. Damage to the clear prefix or the last chunk,
    // truncation that drops whole sealed chunks, and appended bytes all give ContentDamaged, so
    // none of these can pass as a shorter or longer valid file.
    const Case cases[] = {
        {"magic", false, [](Bytes& f) { f[2] ^= 1; }, same, RowStatus::HeaderDamaged},
        {"header cut short", false, [](Bytes& f) { f.resize(kHeader - 1); }, same, RowStatus::HeaderDamaged},
        {"cost beyond what a reader accepts", false, [](Bytes& f) { f[19] = 0xFF; }, same, RowStatus::HeaderDamaged},
        {"run salt", false, [](Bytes& f) { f[25] ^= 1; }, same, RowStatus::WrongKey},
        {"wrong key", false, none, [](RunContext& c) { c.keySecret = KeySecret(KeyBytesOf("abce")); },
         RowStatus::WrongKey},
        {"bound, other volume", true, none, [](RunContext& c) { c.volumeSerial ^= 0x80000000; }, RowStatus::WrongKey},
        {"prefix", false, [&](Bytes& f) { f[kHeader + 1] ^= 1; }, same, RowStatus::ContentDamaged},
        {"last chunk", false, [](Bytes& f) { f[f.size() - 5] ^= 1; }, same, RowStatus::ContentDamaged},
        {"cut at a chunk boundary", false, [&](Bytes& f) { f.resize(body + 2 * kStrongSealedChunkBytes); }, same,
         RowStatus::ContentDamaged},
        {"bytes appended", false, [](Bytes& f) { f.push_back(0); }, same, RowStatus::ContentDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case protects a fresh 3-chunk file with a 10-byte prefix, bound only where the case
        // asks.
        protect(3 * kChunk + 10, 10, c.bound);
        Bytes stored = ReadFile(prot("dir/doc.bin"));
        c.change(stored);
        WriteFile(prot("dir/doc.bin"), stored);
        // The context is saved, altered for this case, used for both decrypt and verify, then
        // restored before the later checks and the next case.
        const RunContext original = context;
        c.otherContext(context);
        const MemoryRows rows = decrypt({"dir/doc.bin"}, {true});
        // Verification still finds the protected file because a failed decrypt keeps it even with
        // deletion on.
        EXPECT_EQ(VerifyProtectedFile(prot("dir/doc.bin"), context), c.expected);
        context = original;
        EXPECT_EQ(rows.rows[0].status, c.expected);
        EXPECT_FALSE(rows.rows[0].checked);
        // The protected file must be left byte for byte as the case wrote it.
        EXPECT_EQ(ReadFile(prot("dir/doc.bin")), stored);
        EXPECT_EQ(tree(),
                  (Strings{".Protected/", ".Protected/desktop.ini", ".Protected/dir/", ".Protected/dir/doc.bin"}));
        // Removes the protected folder so the next case protects from scratch.
        std::filesystem::remove_all(prot("dir"));
    }
}

// The run reads and writes a large body in batches, so the chunks before a damaged one have already
// gone into the output when the damage is found; they never appear under the real name, because
// the output only gets its name once the whole file has authenticated.
TEST_F(StrongRunTest, ChunksReadBeforeTheDamageNeverReachTheRealName) {
    // 3 MiB, a body large enough that, per the comment above, it is read and written in several
    // batches.
    protect(3u << 20);
    Bytes stored = ReadFile(prot("dir/doc.bin"));
    // The flipped byte lies near the end, so the chunks before it authenticate and are written out
    // before the damage is found.
    stored[stored.size() - 100] ^= 1;
    WriteFile(prot("dir/doc.bin"), stored);
    EXPECT_EQ(decrypt({"dir/doc.bin"}, {true}).rows[0].status, RowStatus::ContentDamaged);
    EXPECT_EQ(tree(), (Strings{".Protected/", ".Protected/desktop.ini", ".Protected/dir/", ".Protected/dir/doc.bin"}));
    EXPECT_EQ(ReadFile(prot("dir/doc.bin")), stored);
}

}  // namespace
}  // namespace quillet::testing
