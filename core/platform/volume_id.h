#pragma once

// Text handling behind the volume serial number: reading the kernel's mount table and turning the
// identifier Linux shows for a volume into the 32-bit serial Windows reports for the same volume.
// Nothing here calls the operating system, so all of it can be checked against fixed text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::platform {

// One line of /proc/self/mountinfo, with the escapes in its path-like fields decoded.
struct MountInfoEntry {
    int mountId = 0;
    int parentId = 0;
    unsigned int major = 0;
    unsigned int minor = 0;
    std::string root;        // the folder of the file system that is mounted here
    std::string mountPoint;  // where it is mounted
    std::string mountOptions;
    std::vector<std::string> optionalFields;  // "shared:1", "master:2", ...
    std::string fsType;                       // "vfat", "ext4", "tmpfs", ...
    std::string source;                       // "/dev/sdb1", "tmpfs", "overlay", ...
    std::string superOptions;
};

// Parses one line (without its line end); nullopt when the line does not have the kernel's shape.
[[nodiscard]] std::optional<MountInfoEntry> ParseMountInfoLine(std::string_view line);

// The entry for the file system on device major:minor in the whole text of a mountinfo file. When
// the same file system is mounted more than once, the entries agree on everything this program
// asks of them; the last one is returned because it is the one a path lookup would meet.
[[nodiscard]] std::optional<MountInfoEntry> FindMountOfDevice(std::string_view mountInfoText, unsigned int major,
                                                              unsigned int minor);

// True for file systems that live in memory or are assembled at mount time, whose identity can
// change from one mount to the next; their volumes have no serial number worth binding to.
[[nodiscard]] bool IsVolatileFileSystem(std::string_view fsType);

// The serial Windows reports for a volume of this type whose identifier Linux (blkid,
// /dev/disk/by-uuid) shows as idString:
//   FAT and exFAT "ABCD-1234"          -> 0xABCD1234
//   NTFS "0123456789ABCDEF" (64 bits)  -> its low 32 bits, 0x89ABCDEF
//   any other type with a UUID         -> its first 32 bits
// nullopt when the identifier does not have the form that type uses.
// A serial written as Windows and blkid show a FAT volume's: "ABCD-1234", in either letter case.
[[nodiscard]] std::optional<std::uint32_t> ParseSerialText(std::string_view text);

[[nodiscard]] std::optional<std::uint32_t> SerialFromVolumeId(std::string_view fsType, std::string_view idString);

}  // namespace quillet::platform
