/*
 * Checks the string-only side of volume identity on Linux, so no mounts are touched.
 * ParseMountInfoLine splits one mountinfo line into its fields, and FindMountOfDevice runs it over
 * a whole table to pick a device's mount. SerialFromVolumeId turns a file system's textual id into
 * the 32-bit serial Windows shows. IsVolatileFileSystem picks out types with no lasting identity.
 */
#include "core/platform/volume_id.h"

#include <gtest/gtest.h>

namespace quillet::platform {
namespace {

// Every field of a line with two optional fields is read; the device number "98:0" is split at its
// colon into major 98 and minor 0.
TEST(MountInfoLine, ReadsEveryField) {
    const auto entry =
        ParseMountInfoLine("36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 shared:7 - ext3 /dev/root rw,errors=continue");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->mountId, 36);
    EXPECT_EQ(entry->parentId, 35);
    EXPECT_EQ(entry->major, 98u);
    EXPECT_EQ(entry->minor, 0u);
    EXPECT_EQ(entry->root, "/mnt1");
    EXPECT_EQ(entry->mountPoint, "/mnt2");
    EXPECT_EQ(entry->mountOptions, "rw,noatime");
    // Optional fields are the variable run between the mount options and the lone "-", and they
    // keep their order.
    EXPECT_EQ(entry->optionalFields, (std::vector<std::string>{"master:1", "shared:7"}));
    EXPECT_EQ(entry->fsType, "ext3");
    EXPECT_EQ(entry->source, "/dev/root");
    EXPECT_EQ(entry->superOptions, "rw,errors=continue");
}

TEST(MountInfoLine, DecodesEscapesInPaths) {
    // A USB stick labelled "MY DISK" mounted by a desktop, with a tab and a backslash for good measure.
    const auto entry =
        ParseMountInfoLine(R"(120 27 8:17 / /media/user/MY\040DISK\011x\134y rw - vfat /dev/sdb1 rw,fmask=0022)");
    ASSERT_TRUE(entry);
    // \040, \011 and \134 are three-digit octal escapes for space, tab and backslash, and they are
    // decoded in the mount point.
    EXPECT_EQ(entry->mountPoint, "/media/user/MY DISK\tx\\y");
    EXPECT_TRUE(entry->optionalFields.empty());
    EXPECT_EQ(entry->fsType, "vfat");
    EXPECT_EQ(entry->source, "/dev/sdb1");
    // A backslash that does not start three octal digits is an ordinary character.
    EXPECT_EQ(ParseMountInfoLine(R"(1 0 8:1 / /a\9b rw - ext4 /dev/sda1 rw)")->mountPoint, R"(/a\9b)");
}

TEST(MountInfoLine, RefusesMalformedLines) {
    // Each line fails for a single reason: the "-" separator is absent, a fixed field or the
    // trailing super options are missing, or a number does not parse completely.
    for (const char* line : {
             "",
             "36 35 98:0 /mnt1 /mnt2 rw ext3 /dev/root rw",     // no separator
             "36 35 98:0 /mnt1 /mnt2 - ext3 /dev/root rw",      // a fixed field missing
             "36 35 98:0 /mnt1 /mnt2 rw - ext3 /dev/root",      // super options missing
             "x 35 98:0 /mnt1 /mnt2 rw - ext3 /dev/root rw",    // mount id not a number
             "36 35 98-0 /mnt1 /mnt2 rw - ext3 /dev/root rw",   // device number without colon
             "36 35 98:0x /mnt1 /mnt2 rw - ext3 /dev/root rw",  // trailing junk in the device number
         }) {
        EXPECT_FALSE(ParseMountInfoLine(line)) << line;
    }
}

TEST(MountInfoLine, FindsTheLastMountOfADevice) {
    // /dev/shm mounted twice, one over the other, the way a container sets it up.
    const std::string table =
        "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
        "25 23 0:23 / /dev/shm rw,relatime - tmpfs tmpfs rw\n"
        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
        "garbage line\n"
        "30 25 0:23 / /dev/shm rw,relatime - tmpfs tmpfs rw\n"
        "44 27 8:17 / /media/stick rw - vfat /dev/sdb1 rw";  // no final line end
    // 0:23 is mounted by ids 25 and 30, and the later line wins. The unparsable "garbage line"
    // between them is skipped rather than ending the scan, and the last line is read without a
    // line end.
    EXPECT_EQ(FindMountOfDevice(table, 0, 23)->mountId, 30);
    EXPECT_EQ(FindMountOfDevice(table, 254, 0)->source, "/dev/vda");
    EXPECT_EQ(FindMountOfDevice(table, 8, 17)->mountPoint, "/media/stick");
    // No entry has 8:1, and an empty table has none at all, so both give no result.
    EXPECT_FALSE(FindMountOfDevice(table, 8, 1));
    EXPECT_FALSE(FindMountOfDevice("", 0, 23));
}

TEST(VolumeId, SerialAsWindowsReportsIt) {
    struct Case {
        const char* fsType;
        const char* id;
        std::optional<std::uint32_t> serial;
    };
    // FAT and exFAT ids "XXXX-XXXX" are read as eight hex digits in either case. Sixteen-digit
    // NTFS ids keep their last eight, so "0123456789ABCDEF" gives 0x89ABCDEF, and UUIDs keep their
    // first eight. The type is matched without regard to case, and fuseblk takes either the FAT or
    // the NTFS form.
    const Case cases[] = {
        {"vfat", "ABCD-1234", 0xABCD1234},
        {"vfat", "abcd-12ef", 0xABCD12EF},
        {"msdos", "0000-0001", 0x00000001},
        {"exfat", "1A2B-3C4D", 0x1A2B3C4D},
        {"VFAT", "ABCD-1234", 0xABCD1234},
        {"ntfs", "0123456789ABCDEF", 0x89ABCDEF},
        {"ntfs3", "0123456789abcdef", 0x89ABCDEF},
        {"fuseblk", "0123456789ABCDEF", 0x89ABCDEF},  // ntfs-3g
        {"fuseblk", "ABCD-1234", 0xABCD1234},         // exfat-fuse
        {"ext4", "3e6be9de-8139-11d1-9106-a43f08d823a6", 0x3E6BE9DE},
        {"btrfs", "FFFFFFFF-0000-0000-0000-000000000000", 0xFFFFFFFF},
        // The form must match the type.
        {"vfat", "0123456789ABCDEF", std::nullopt},
        {"ntfs", "ABCD-1234", std::nullopt},
        {"ext4", "ABCD-1234", std::nullopt},
        {"vfat", "3e6be9de-8139-11d1-9106-a43f08d823a6", std::nullopt},
        // Garbage.
        {"vfat", "", std::nullopt},
        {"vfat", "ABCD1234", std::nullopt},
        {"vfat", "ABCD-123", std::nullopt},
        {"vfat", "ABCG-1234", std::nullopt},
        {"vfat", "+BCD-1234", std::nullopt},
        {"ntfs", "0123456789ABCDEG", std::nullopt},
        {"ntfs", "0123456789ABCDE", std::nullopt},
        {"ext4", "3e6be9de-8139-11d1-9106-a43f08d823a", std::nullopt},
        {"ext4", "3e6be9de81-39-11d1-9106-a43f08d823a6", std::nullopt},
        {"ext4", "3e6be9dx-8139-11d1-9106-a43f08d823a6", std::nullopt},
        {"iso9660", "2021-01-31-12-00-00-00", std::nullopt},
    };
    // A well-formed id of the wrong form for its type gives no serial, as does a non-hex digit, a
    // leading "+" or a wrong length.
    for (const Case& c : cases) {
        EXPECT_EQ(SerialFromVolumeId(c.fsType, c.id), c.serial) << c.fsType << " " << c.id;
    }
}

TEST(VolumeId, MemoryAndOverlayFileSystemsAreVolatile) {
    // Memory-backed and overlay types count as volatile; disk file systems, FAT and NTFS among
    // them, do not.
    for (const char* type : {"tmpfs", "overlay", "proc", "ramfs", "devtmpfs"}) {
        EXPECT_TRUE(IsVolatileFileSystem(type)) << type;
    }
    for (const char* type : {"vfat", "exfat", "ntfs3", "ext4", "btrfs"}) {
        EXPECT_FALSE(IsVolatileFileSystem(type)) << type;
    }
}

}  // namespace
}  // namespace quillet::platform
