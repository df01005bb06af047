/*
 * Exercises decryption runs end to end on the RunTest fixture. Each case first protects a random
 * 5000-byte source at dir/doc.bin. It then damages the stored copy, swaps the key or volume
 * serial, or plants a file in the way. It checks the row's status, its check box and the folder
 * tree left on both sides. The fixture's context holds the key and volume serial that both encrypt
 * and decrypt read, so a case that changes it must put it back before the next protect call.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/protect/crc32.h"
#include "run_fixture.h"

namespace quillet::testing {
namespace {

using Strings = std::vector<std::string>;

class DecryptRunTest : public RunTest {
protected:
    // A protected copy of a random source at dir/doc.bin, and the source's bytes.
    std::vector<std::uint8_t> protect(bool bound = false, std::uint32_t skip = 0) {
        // The third encryption option is on, so the source is deleted and only the protected copy
        // stays under the protected folder.
        const auto plain = source("dir/doc.bin", 5000);
        EXPECT_EQ(encrypt({"dir/doc.bin"}, {bound, skip, true}).rows[0].status, RowStatus::Encrypted);
        return plain;
    }

    // Reads the whole protected file and lets the caller edit the bytes in memory, where the edit
    // may shrink, grow or clear them. It then writes the result back over the file.
    void patchProtected(const std::function<void(std::vector<std::uint8_t>&)>& change) {
        auto bytes = ReadFile(prot("dir/doc.bin"));
        change(bytes);
        WriteFile(prot("dir/doc.bin"), bytes);
    }
};

TEST_F(DecryptRunTest, AWrongKeyOrAnotherVolumeLeavesNothingAndKeepsTheProtectedFile) {
    struct Case {
        const char* what;
        bool bound;
        KeyMaterial key;
        std::uint32_t serial;
    };
    // Each case changes one thing decryption depends on: the key seed, the key word, or, for a
    // bound file, the volume serial in its low bit.
    const Case cases[] = {
        {"other key seed", false, {0x64636262, 1805, 280}, 0x1234ABCD},
        {"other key word", false, {0x64636261, 1900, 280}, 0x1234ABCD},
        {"bound, other volume", true, {0x64636261, 1805, 280}, 0x1234ABCE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        protect(c.bound);
        const auto stored = ReadFile(prot("dir/doc.bin"));
        // The context is saved and put back right after the run, because the next pass protects
        // with it and needs the right key.
        const RunContext original = context;
        context.key = c.key;
        context.volumeSerial = c.serial;
        MemoryRows rows = decrypt({"dir/doc.bin"}, {true});
        context = original;
        EXPECT_EQ(rows.rows[0].status, RowStatus::WrongKey);
        EXPECT_FALSE(rows.rows[0].checked);
        EXPECT_EQ(ReadFile(prot("dir/doc.bin")), stored) << "kept, even with deletion on";
        // No dir folder is left on the working side: the folder made for the restored file is
        // taken back with it.
        EXPECT_EQ(tree(),
                  (Strings{".Protected/", ".Protected/desktop.ini", ".Protected/dir/", ".Protected/dir/doc.bin"}));
        // Without this the next pass would find dir/doc.bin already protected and fail with
        // AlreadyExists.
        std::filesystem::remove_all(prot("dir"));
    }
}

TEST_F(DecryptRunTest, AFailedRowTakesBackOnlyTheFoldersItMade) {
    source("keep/new/doc.bin", 3000);
    // With deletion on, the source and its emptied keep/new and keep folders are removed, leaving
    // only the protected copy.
    encrypt({"keep/new/doc.bin"}, {false, 0, true});
    MakeFolders(work("keep"));  // an empty folder of the user's, there before the run
    // One flipped bit of the seed is enough to make the check fail.
    context.key.keySeed ^= 1;
    EXPECT_EQ(decrypt({"keep/new/doc.bin"}).rows[0].status, RowStatus::WrongKey);
    // keep/ stays because it existed before the run, while keep/new/, made for the restored file,
    // is gone.
    EXPECT_EQ(tree(), (Strings{".Protected/", ".Protected/desktop.ini", ".Protected/keep/", ".Protected/keep/new/",
                               ".Protected/keep/new/doc.bin", "keep/"}));
}

TEST_F(DecryptRunTest, ABoundFileFollowsItsVolumeExceptForTheTopBit) {
    const auto plain = protect(true);
    // Only the top bit of the serial changes and the bound file still restores, so that bit plays
    // no part in the binding.
    context.volumeSerial ^= 0x80000000;
    EXPECT_EQ(decrypt({"dir/doc.bin"}).rows[0].status, RowStatus::Decrypted);
    EXPECT_EQ(ReadFile(work("dir/doc.bin")), plain);
}

// Damaged headers: the reading rules, and the bytes they do not look at.
TEST_F(DecryptRunTest, ChecksTheHeaderByTheReadingRules) {
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> change;
        RowStatus status;
    };
    // The first 16 bytes are the header; these cases cut the file short, break its flags or skip
    // count, damage the body, or change bytes the reader leaves alone.
    const Case cases[] = {
        {"empty file", [](auto& b) { b.clear(); }, RowStatus::HeaderDamaged},
        {"15 bytes", [](auto& b) { b.resize(15); }, RowStatus::HeaderDamaged},
        {"zero header", [](auto& b) { std::fill(b.begin(), b.begin() + 16, 0); }, RowStatus::HeaderDamaged},
        {"flags 0x80", [](auto& b) { b[0] = 0x80; }, RowStatus::HeaderDamaged},
        {"skip past the end",
         [](auto& b) {
             // Bytes 2 and 3 hold the skip count, and 0xFFFF lies past the end of the 5016-byte
             // stored file, so the header itself is refused.
             b[2] = 0xFF;
             b[3] = 0xFF;
         },
         RowStatus::HeaderDamaged},
        {"skip equal to the length",
         [](auto& b) {
             // Low byte first, this is 5016, exactly the stored length of 5000 bytes plus the
             // 16-byte header; such a skip gets past the header and the row ends as WrongKey
             // instead.
             b[2] = 0x98;
             b[3] = 0x13;
         },
         RowStatus::WrongKey},  // 5016
        {"truncated body", [](auto& b) { b.resize(b.size() - 1); }, RowStatus::WrongKey},
        {"flipped body bit", [](auto& b) { b[100] ^= 0x01; }, RowStatus::WrongKey},
        {"flags 0x03", [](auto& b) { b[0] = 0x03; }, RowStatus::Decrypted},
        {"other check word and reserved bytes",
         [](auto& b) {
             // Changing bytes 1, 8, 12 and 15 still restores the file byte for byte, so the reader
             // does not compare them.
             b[1] = 0xAA;
             b[8] ^= 0xFF;
             b[12] = 0x55;
             b[15] = 0x01;
         },
         RowStatus::Decrypted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each pass protects afresh, so every change starts from an intact copy.
        const auto plain = protect();
        patchProtected(c.change);
        // Kept so a failed row can be shown to leave the stored file exactly as damaged.
        const auto damaged = ReadFile(prot("dir/doc.bin"));
        // Deletion is on, so a success also removes the protected copy and its emptied folder.
        MemoryRows rows = decrypt({"dir/doc.bin"}, {true});
        EXPECT_EQ(rows.rows[0].status, c.status);
        if (c.status == RowStatus::Decrypted) {
            EXPECT_EQ(ReadFile(work("dir/doc.bin")), plain);
            EXPECT_FALSE(PathExists(prot("dir")));
        } else {
            EXPECT_FALSE(PathExists(work("dir"))) << "no restored file, no emptied folder";
            EXPECT_EQ(ReadFile(prot("dir/doc.bin")), damaged);
        }
        std::filesystem::remove_all(work("dir"));
        std::filesystem::remove_all(prot("dir"));
    }
}

TEST_F(DecryptRunTest, AnExistingFileAtTheRestoredPlaceIsNeverTouched) {
    protect();
    MakeFolders(work("dir"));
    WriteFile(work("dir/doc.bin"), "newer work");
    MemoryRows rows = decrypt({"dir/doc.bin"}, {true});
    EXPECT_EQ(rows.rows[0].status, RowStatus::AlreadyExists);
    EXPECT_FALSE(rows.rows[0].checked);
    // The planted text is 10 bytes, so that size shows the 5000-byte restore did not overwrite it.
    EXPECT_EQ(ReadFile(work("dir/doc.bin")).size(), 10u);
    EXPECT_TRUE(PathExists(prot("dir/doc.bin")));
}

TEST_F(DecryptRunTest, DeletingAfterSuccessStopsAtTheProtectedFolder) {
    source("a/b/c.bin", 3000);
    encrypt({"a/b/c.bin"}, {false, 0, true});
    EXPECT_EQ(decrypt({"a/b/c.bin"}, {true}).rows[0].status, RowStatus::Decrypted);
    // Deletion removes c.bin and its emptied b and a folders on the protected side, but stops at
    // .Protected with its desktop.ini.
    EXPECT_EQ(tree(), (Strings{".Protected/", ".Protected/desktop.ini", "a/", "a/b/", "a/b/c.bin"}));
}

TEST_F(DecryptRunTest, ProgressRangeHasOneStepMore) {
    source("1.bin", 2000);
    source("2.bin", 2000);
    encrypt({"1.bin", "2.bin"});
    // The middle row names a protected file that was never made; its read fails and the run goes
    // on to the third row.
    MemoryRows rows = RowsFor({prot("1.bin"), prot("missing.bin"), prot("2.bin")});
    DecryptRun(rows, context, {});
    // Three rows give a range top of 4, one more than the row count, while positions still step by
    // one from 1.
    EXPECT_EQ(rows.progressHigh, 4);
    EXPECT_EQ(rows.positions, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(rows.rows[1].status, RowStatus::ReadFailed);
    // A failed read unchecks the row in a decryption run, whereas an encryption run leaves
    // ReadFailed rows checked.
    EXPECT_FALSE(rows.rows[1].checked);
}

TEST_F(DecryptRunTest, VerifyChecksWithoutWriting) {
    protect(true);
    const auto before = tree();
    EXPECT_EQ(VerifyProtectedFile(prot("dir/doc.bin"), context), RowStatus::Verified);
    // A bound file checked under another serial reads as a wrong key.
    context.volumeSerial = 1;
    EXPECT_EQ(VerifyProtectedFile(prot("dir/doc.bin"), context), RowStatus::WrongKey);
    EXPECT_EQ(VerifyProtectedFile(prot("nothing"), context), RowStatus::ReadFailed);
    // Neither the successful check nor the failed ones create or remove anything.
    EXPECT_EQ(tree(), before);
}

}  // namespace
}  // namespace quillet::testing
