/*
 * Drives encryption runs through the RunTest fixture and checks what they leave behind. It looks
 * at the 16-byte header and body of each protected file, the status and check box of each row, the
 * progress positions and the folders on both sides. Many cases encrypt with deletion on and then
 * decrypt back, so one run covers both directions and must give the source's exact bytes. Failing
 * rows are checked for keeping the source and leaving no partial output. The last test follows
 * permission bits and modification times to the protected copy and back.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>

#include "core/protect/chunk_writer.h"
#include "core/protect/crc32.h"
#include "run_fixture.h"

namespace quillet::testing {
namespace {

using Strings = std::vector<std::string>;

// Decodes the first 16 bytes of a stored file as its header; the file must hold at least that many
// bytes.
ProtectedHeader HeaderOf(const std::vector<std::uint8_t>& file) {
    return ProtectedHeader::decode(std::span<const std::uint8_t, 16>(file.data(), 16));
}

class EncryptRunTest : public RunTest {};

// Body lengths around the cipher's odd final word, the run's slices and its chunks, with and
// without a prefix, bound and not bound: each protected file has the format's layout and decrypts
// back to the source's exact bytes.
TEST_F(EncryptRunTest, ProtectsAndRestoresEveryByte) {
    struct Case {
        std::uint32_t skip;
        std::size_t body;
        bool bound;
    };
    const std::size_t chunk = ChunkWriter::kChunkBytes;
    // 1020+4 and 1019+5 make 1024-byte files, the smallest accepted, with 4- and 5-byte bodies.
    // Other lengths sit one byte around 8192, 16384, 65536 and the chunk size. 65534 is the
    // largest skip accepted.
    const Case cases[] = {
        {1020, 4, false},  {1019, 5, true},      {0, 8191, false},          {0, 8192, true},
        {0, 8193, false},  {100, 16385, true},   {0, 65537, false},         {65534, chunk - 1, true},
        {0, chunk, false}, {0, chunk + 1, true}, {3, 3 * chunk + 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "skip " << c.skip << " body " << c.body << " bound " << c.bound);
        // The file is exactly prefix plus body long, so the first c.skip bytes are the prefix the
        // header says to leave alone.
        const auto plain = source("dir/sub/file.bin", c.skip + c.body, static_cast<std::uint32_t>(c.body));
        MemoryRows rows = encrypt({"dir/sub/file.bin"}, {c.bound, c.skip, true});
        ASSERT_EQ(rows.rows[0].status, RowStatus::Encrypted);
        EXPECT_FALSE(rows.rows[0].checked);
        EXPECT_FALSE(PathExists(work("dir"))) << "the source and its emptied folders are deleted";

        const auto stored = ReadFile(prot("dir/sub/file.bin"));
        // A protected file is its source plus the 16-byte header, with no padding for any body
        // length.
        ASSERT_EQ(stored.size(), plain.size() + 16);
        const ProtectedHeader header = HeaderOf(stored);
        // Bit 0 is set in both cases, and 0x80 is added only for a file bound to its volume.
        EXPECT_EQ(header.flags, c.bound ? 0x81 : 0x01);
        EXPECT_EQ(header.skipCount, c.skip);
        const std::vector<std::uint8_t> body(plain.begin() + c.skip, plain.end());
        // The CRC covers only the body, not the prefix that is stored unchanged after the header.
        EXPECT_EQ(header.crc, Crc32Update(kCrcInitial, body.data(), body.size()));
        // The first four body bytes are read low byte first. body[3] is widened to 32 bits before
        // its shift, so a set top bit cannot overflow the int it would otherwise be promoted to.
        const std::uint32_t first4 = body[0] | body[1] << 8 | body[2] << 16 | static_cast<std::uint32_t>(body[3]) << 24;
        EXPECT_EQ(header.checkWord, ~first4);
        EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + c.skip, stored.begin() + 16)) << "prefix unchanged";

        MemoryRows back = decrypt({"dir/sub/file.bin"}, {true});
        ASSERT_EQ(back.rows[0].status, RowStatus::Decrypted);
        EXPECT_EQ(ReadFile(work("dir/sub/file.bin")), plain);
        // Deletion after decrypting leaves only the protected folder and its desktop.ini next to
        // the restored tree.
        EXPECT_EQ(tree(), (Strings{".Protected/", ".Protected/desktop.ini", "dir/", "dir/sub/", "dir/sub/file.bin"}));
        std::filesystem::remove_all(work("dir"));
    }
}

// Each failing status, its check box, and what is left on disk: never a half-written file.
TEST_F(EncryptRunTest, FailuresLeaveNothingHalfWritten) {
    struct Case {
        const char* name;
        std::size_t length;
        std::uint32_t skip;
        RowStatus status;
        bool staysChecked;
    };
    // 1023 bytes is one under the 1024 minimum. A skip equal to the length, or of 65535, is too
    // large. A 1024-byte prefix leaves bodies of 3 and 1 bytes, under the 4 a body needs.
    const Case cases[] = {
        {"small.bin", 1023, 0, RowStatus::TooSmall, true},
        {"equal.bin", 2000, 2000, RowStatus::SkipTooLarge, false},
        {"huge.bin", 200000, 65535, RowStatus::SkipTooLarge, false},
        {"short.bin", 1027, 1024, RowStatus::BodyTooShort, false},
        {"short1.bin", 1025, 1024, RowStatus::BodyTooShort, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = source(std::string("f/") + c.name, c.length);
        MemoryRows rows = encrypt({std::string("f/") + c.name}, {false, c.skip, true});
        EXPECT_EQ(rows.rows[0].status, c.status);
        // Only TooSmall keeps its row checked; the skip and body refusals uncheck theirs.
        EXPECT_EQ(rows.rows[0].checked, c.staysChecked);
        EXPECT_EQ(ReadFile(work(std::string("f/") + c.name)), bytes) << "the source is kept";
        // A row that fails before creating its output keeps the folders made for it; one that fails
        // later takes them back with the output.
        EXPECT_FALSE(PathExists(prot(std::string("f/") + c.name)));
        EXPECT_EQ(PathExists(prot("f")), c.status == RowStatus::TooSmall);
        std::filesystem::remove_all(work("f"));
        std::filesystem::remove_all(prot("f"));
    }
}

TEST_F(EncryptRunTest, ExactBoundsAreAccepted) {
    // 1024 bytes is the smallest file and 65534 the largest skip that pass, and the header stores
    // that skip as given.
    source("min.bin", 1024);
    source("skip.bin", 70000);
    MemoryRows rows = encrypt({"min.bin"});
    EXPECT_EQ(rows.rows[0].status, RowStatus::Encrypted);
    // Deletion is off here, so skip.bin stays in the working directory.
    rows = encrypt({"skip.bin"}, {false, 65534, false});
    EXPECT_EQ(rows.rows[0].status, RowStatus::Encrypted);
    EXPECT_EQ(HeaderOf(ReadFile(prot("skip.bin"))).skipCount, 65534);
}

TEST_F(EncryptRunTest, AnExistingProtectedFileIsNeverTouched) {
    source("a/doc.txt", 4096);
    MakeFolders(prot("a"));
    WriteFile(prot("a/doc.txt"), "older protected copy");
    MemoryRows rows = encrypt({"a/doc.txt"}, {false, 0, true});
    EXPECT_EQ(rows.rows[0].status, RowStatus::AlreadyExists);
    // The name is taken, so the row fails but stays checked, and the source is kept although
    // deletion is on.
    EXPECT_TRUE(rows.rows[0].checked);
    const std::string older = "older protected copy";
    EXPECT_EQ(ReadFile(prot("a/doc.txt")), std::vector<std::uint8_t>(older.begin(), older.end()));
    EXPECT_TRUE(PathExists(work("a/doc.txt")));
}

TEST_F(EncryptRunTest, UnreadableSourcesFailButKeepTheTargetFolders) {
    MakeFolders(work("x/folder"));
    // A missing file and a folder both fail as unreadable, and their rows stay checked for another
    // try.
    MemoryRows rows = encrypt({"x/missing.bin", "x/folder"});
    EXPECT_EQ(rows.rows[0].status, RowStatus::ReadFailed);
    EXPECT_EQ(rows.rows[1].status, RowStatus::ReadFailed);
    EXPECT_TRUE(rows.rows[0].checked);
    // The protected x folder made for them remains, since neither row got as far as creating its
    // output.
    EXPECT_TRUE(PathExists(prot("x/")));
}

#ifndef _WIN32  // Windows has no FIFO in a folder
TEST_F(EncryptRunTest, AFifoIsRefusedWithoutBlocking) {
    // Opening a FIFO for reading normally waits for a writer, so the run must refuse it and move
    // on instead of hanging.
    ASSERT_EQ(::mkfifo(work("pipe").c_str(), 0600), 0);
    MemoryRows rows = encrypt({"pipe"});
    EXPECT_EQ(rows.rows[0].status, RowStatus::ReadFailed);
}
#endif

TEST_F(EncryptRunTest, PathsOutsideTheWorkingDirectoryAreRefused) {
    // An absolute path elsewhere, a path that climbs out with .., and the working directory itself
    // are all refused.
    MemoryRows rows = RowsFor({SystemForm("/etc/hostname"), work("../escape.bin"), work("")});
    EncryptRun(rows, context, {});
    for (const auto& row : rows.rows) {
        EXPECT_EQ(row.status, RowStatus::OutsideWorkingDir) << row.entry.path;
    }
}

TEST_F(EncryptRunTest, WorksThroughCheckedRowsInOrderAndMovesTheProgressBar) {
    source("1.bin", 2048);
    source("2.bin", 2048);
    source("3.bin", 100);
    source("4.bin", 2048);
    MemoryRows rows = RowsFor({work("1.bin"), work("2.bin"), work("3.bin"), work("4.bin")});
    // This row is unchecked and marked as a removed duplicate, so the run must skip it and leave
    // its status as it is.
    rows.rows[1].checked = false;
    rows.rows[1].status = RowStatus::DuplicateRemoved;
    EncryptRun(rows, context, {});
    // The top is the number of checked rows, and positions run from 1 up to one past it.
    EXPECT_EQ(rows.progressHigh, 3);
    EXPECT_EQ(rows.positions, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(rows.rows[0].status, RowStatus::Encrypted);
    EXPECT_EQ(rows.rows[1].status, RowStatus::DuplicateRemoved);
    EXPECT_FALSE(rows.rows[1].checked);
    EXPECT_FALSE(PathExists(prot("2.bin")));
    // 3.bin has only 100 bytes, under the 1024 minimum.
    EXPECT_EQ(rows.rows[2].status, RowStatus::TooSmall);
    EXPECT_EQ(rows.rows[3].status, RowStatus::Encrypted);

    MemoryRows none = RowsFor({});
    // With no rows at all the run still reports position 1 against a top of 0.
    EncryptRun(none, context, {});
    EXPECT_EQ(none.progressHigh, 0);
    EXPECT_EQ(none.positions, std::vector<int>{1});
}

TEST_F(EncryptRunTest, ANameWithSpacesChineseAndNonUtf8BytesRoundTrips) {
#ifdef _WIN32
    // Windows names are UTF-16: bytes that are not UTF-8 cannot name a file there.
    const std::string name = "年报 2026 ½.doc";
#else
    // These two bytes are not valid UTF-8, so the round trip shows names are carried as the
    // system's own bytes.
    const std::string name = "年报 2026 \xff\xfe.doc";
#endif
    const auto bytes = source("文件夹/" + name, 5000);
    EXPECT_EQ(encrypt({"文件夹/" + name}, {false, 0, true}).rows[0].status, RowStatus::Encrypted);
    EXPECT_EQ(decrypt({"文件夹/" + name}).rows[0].status, RowStatus::Decrypted);
    EXPECT_EQ(ReadFile(work("文件夹/" + name)), bytes);
}

// A protected copy takes its source's permission bits and times, and a restored file takes them
// back, so that a private file stays private and keeps its date. Windows has no permission bits:
// there only the times are handed on.
TEST_F(EncryptRunTest, CopiesKeepThePermissionBitsAndTimesOfTheirOriginal) {
    struct Case {
        unsigned mode;
        std::int64_t modifiedSeconds;
    };
    // The modes cover owner-only, mixed execute bits and read-only, and each time is paired with a
    // sub-second part.
    const Case cases[] = {{0600, 1'000'000'000}, {0751, 1'700'000'123}, {0444, 86'400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::oct << c.mode);
        const auto plain = source("sub/key.txt", 3000);
        // A 250 ms fraction is added, so the check proves nanoseconds survive both copies and not
        // just whole seconds.
        SetModifiedTime(work("sub/key.txt"), c.modifiedSeconds, 250'000'000);
#ifndef _WIN32
        ASSERT_EQ(::chmod(work("sub/key.txt").c_str(), c.mode), 0);
#endif

        ASSERT_EQ(encrypt({"sub/key.txt"}, {false, 0, true}).rows[0].status, RowStatus::Encrypted);
        ASSERT_EQ(decrypt({"sub/key.txt"}, {true}).rows[0].status, RowStatus::Decrypted);

        const auto restored = platform::FactsOf(work("sub/key.txt"));
        ASSERT_TRUE(restored);
        EXPECT_EQ(restored.value().modifiedNs, c.modifiedSeconds * 1'000'000'000 + 250'000'000);
#ifndef _WIN32
        struct stat info {};
        ASSERT_EQ(::stat(work("sub/key.txt").c_str(), &info), 0);
        // Masking with 07777 keeps the permission, set-id and sticky bits and drops the file-type
        // bits of st_mode.
        EXPECT_EQ(info.st_mode & 07777, c.mode);
#endif
        EXPECT_EQ(ReadFile(work("sub/key.txt")), plain);
        std::filesystem::remove_all(work("sub"));
    }
}

}  // namespace
}  // namespace quillet::testing
