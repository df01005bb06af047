/*
 * Checks the Linux volume serial and FAT attribute calls against real objects. FAT images built by
 * mkfs.vfat with a chosen volume id must give that id back through VolumeSerialOfDevice.
 * Unreadable or missing inputs give none, and VolumeSerialOf reports 0 where no stable serial
 * exists. SetFatAttributes must succeed off FAT without touching permission bits, but fail with
 * the statfs error when the path is missing.
 */
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/platform/platform.h"
#include "support/temp_dir.h"

// The FAT tests read real images made by mkfs.vfat. This kernel cannot mount FAT, so the attribute
// call is checked only where it must do nothing: on file systems that are not FAT.

namespace quillet::platform {
namespace {

using quillet::testing::TempDir;

std::optional<std::string> FindMkfsVfat() {
    // `command -v` exits 0 only when the search path finds the tool; its output is discarded, so
    // only the exit status counts.
    if (std::system("command -v mkfs.vfat >/dev/null 2>&1") == 0) {
        return std::string("mkfs.vfat");
    }
    // Administrative tools are often outside an ordinary user's search path.
    for (const char* candidate : {"/usr/sbin/mkfs.vfat", "/sbin/mkfs.vfat"}) {
        if (::access(candidate, X_OK) == 0) {
            return std::string(candidate);
        }
    }
    return std::nullopt;
}

bool IsTmpfs(const std::string& path) {
    struct statfs volume {};
    // A failed statfs counts as not tmpfs, so the caller skips its check.
    return ::statfs(path.c_str(), &volume) == 0 && volume.f_type == TMPFS_MAGIC;
}

TEST(VolumeSerial, ReadsTheSerialOfFatImages) {
    const auto mkfs = FindMkfsVfat();
    if (!mkfs) {
        GTEST_SKIP() << "mkfs.vfat (dosfstools) is not installed, so no FAT image can be made";
    }
    struct Case {
        const char* options;
        const char* kilobytes;
        std::uint32_t serial;
    };
    // -i sets the volume id in hex, and the last mkfs argument is the size in kilobytes. The -F
    // choices force FAT16 and FAT32, so each FAT variant is read.
    const Case cases[] = {
        {"-i 1234ABCD", "1024", 0x1234ABCD},         // FAT12, as on a small stick
        {"-F 16 -i 00C0FFEE", "16384", 0x00C0FFEE},  // FAT16
        {"-F 32 -i 89abcdef", "40000", 0x89ABCDEF},  // FAT32; sparse, so cheap despite the size
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string image = dir / (std::string("fat-") + c.kilobytes + ".img");
        // -C makes mkfs create the image file itself instead of writing to an existing device.
        const std::string command = *mkfs + " -C " + c.options + " '" + image + "' " + c.kilobytes + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        EXPECT_EQ(VolumeSerialOfDevice(image), c.serial) << c.options;
    }
}

TEST(VolumeSerial, NothingToReadGivesNoSerial) {
    TempDir dir;
    quillet::testing::WriteFile(dir / "zeros.img", std::vector<std::uint8_t>(64 * 1024, 0));
    EXPECT_FALSE(VolumeSerialOfDevice(dir / "zeros.img"));
    // An all-zero image and a missing file both give no serial; VolumeSerialOf reports the same
    // absence as 0.
    EXPECT_FALSE(VolumeSerialOfDevice(dir / "missing.img"));
    EXPECT_EQ(VolumeSerialOf(dir / "missing"), 0u);
}

TEST(VolumeSerial, VolumesWithoutStableIdentityGiveZero) {
    EXPECT_EQ(VolumeSerialOf("/proc/self"), 0u);
    if (!IsTmpfs("/dev/shm")) {
        GTEST_SKIP() << "/dev/shm is not a tmpfs here";
    }
    EXPECT_EQ(VolumeSerialOf("/dev/shm"), 0u);
}

TEST(FatAttributes, DoNothingOffFat) {
    TempDir dir;
    const std::string file = dir / "desktop.ini";
    quillet::testing::WriteFile(file, std::string("x"));
    // A known mode lets the check below prove that the attribute calls changed nothing.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

    EXPECT_TRUE(SetFatAttributes(file, kAttributeHidden | kAttributeSystem | kAttributeReadOnly));
    EXPECT_TRUE(SetFatAttributes(dir.path(), kAttributeReadOnly));

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(FatAttributes, MissingObjectIsAnError) {
    TempDir dir;
    const Status status = SetFatAttributes(dir / "missing", kAttributeHidden);
    ASSERT_FALSE(status);
    // The error records the failing call and its errno: statfs gives ENOENT for the missing path.
    EXPECT_EQ(status.error().call, "statfs");
    EXPECT_EQ(status.error().code, ENOENT);
}

}  // namespace
}  // namespace quillet::platform
