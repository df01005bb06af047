// The volume serial number and the FAT attributes on Linux.

#include <blkid/blkid.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/platform/platform.h"
#include "core/platform/volume_id.h"

namespace quillet::platform {

namespace {

constexpr const char* kMountInfoPath = "/proc/self/mountinfo";
constexpr const char* kByUuidFolder = "/dev/disk/by-uuid";

struct ProbeDeleter {
    void operator()(blkid_struct_probe* probe) const { blkid_free_probe(probe); }
};
using ProbePtr = std::unique_ptr<blkid_struct_probe, ProbeDeleter>;

struct DirDeleter {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirDeleter>;

// Files under /proc report a size of 0, so the table is read as a stream until it ends.
std::string ReadMountInfo() {
    std::ifstream in(kMountInfoPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<dev_t> BlockDeviceAt(const std::string& path) {
    struct stat info {};
    if (path.empty() || path.front() != '/' || ::stat(path.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) {
        return std::nullopt;
    }
    return info.st_rdev;
}

// The block device that holds a mount. Its source names it, except when the source is a name the
// kernel made up ("/dev/root"); then the file's own device number is the block device, unless it
// is an unnamed one (major 0), which no disk has.
std::optional<dev_t> BlockDeviceOfMount(const MountInfoEntry& mount, dev_t fileDevice) {
    if (auto device = BlockDeviceAt(mount.source)) {
        return device;
    }
    if (major(fileDevice) != 0) {
        return fileDevice;
    }
    return std::nullopt;
}

// udev names each link in /dev/disk/by-uuid after the identifier of the volume it points to, so the
// identifier can be had without the right to read the device itself.
std::optional<std::uint32_t> SerialFromByUuidLinks(dev_t device, const std::string& fsType) {
    DirPtr folder(::opendir(kByUuidFolder));
    if (!folder) {
        return std::nullopt;
    }
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string name = entry->d_name;
        if (name.empty() || name.front() == '.') {
            continue;
        }
        if (BlockDeviceAt(std::string(kByUuidFolder) + "/" + name) == device) {
            return SerialFromVolumeId(fsType, name);
        }
    }
    return std::nullopt;
}

// A device node for the block device, to be read by libblkid.
std::optional<std::string> DeviceNodeOf(const MountInfoEntry& mount, dev_t device) {
    if (BlockDeviceAt(mount.source) == device) {
        return mount.source;
    }
    char* name = blkid_devno_to_devname(device);
    if (name == nullptr) {
        return std::nullopt;
    }
    std::string node = name;
    std::free(name);  // NOLINT(cppcoreguidelines-no-malloc): libblkid hands out malloc'd strings.
    return node;
}

std::optional<std::string> LookupProbeValue(blkid_probe probe, const char* name) {
    const char* value = nullptr;
    if (blkid_probe_lookup_value(probe, name, &value, nullptr) != 0 || value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);  // libblkid's text values end in a zero byte
}

}  // namespace

std::uint32_t VolumeSerialOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return 0;
    }
    const auto mount = FindMountOfDevice(ReadMountInfo(), major(info.st_dev), minor(info.st_dev));
    if (!mount || IsVolatileFileSystem(mount->fsType)) {
        return 0;
    }
    const auto device = BlockDeviceOfMount(*mount, info.st_dev);
    if (!device) {
        return 0;  // a network share or a file system without a disk behind it
    }
    if (const auto serial = SerialFromByUuidLinks(*device, mount->fsType)) {
        return *serial;
    }
    if (const auto node = DeviceNodeOf(*mount, *device)) {
        return VolumeSerialOfDevice(*node).value_or(0);
    }
    return 0;
}

std::optional<std::uint32_t> VolumeSerialOfDevice(const std::string& deviceOrImage) {
    ProbePtr probe(blkid_new_probe_from_filename(deviceOrImage.c_str()));
    if (!probe) {
        return std::nullopt;
    }
    blkid_probe_enable_superblocks(probe.get(), 1);
    blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
    // A safe probe gives up rather than guess when the device carries signs of two file systems.
    if (blkid_do_safeprobe(probe.get()) != 0) {
        return std::nullopt;
    }
    const auto type = LookupProbeValue(probe.get(), "TYPE");
    const auto uuid = LookupProbeValue(probe.get(), "UUID");
    if (!type || !uuid) {
        return std::nullopt;
    }
    return SerialFromVolumeId(*type, *uuid);
}

Status SetFatAttributes(const std::string& path, std::uint32_t attributes) {
    struct statfs volume {};
    if (::statfs(path.c_str(), &volume) != 0) {
        return SysError{"statfs", errno};
    }
    if (volume.f_type != MSDOS_SUPER_MAGIC) {
        return {};  // no attribute bits to set on this file system
    }
    // Reading is enough for the attribute call, and lets a folder be opened the same way as a file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return SysError{"open", errno};
    }
    __u32 value = attributes;
    const int result = ::ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &value);
    const int callError = errno;
    ::close(fd);
    if (result != 0) {
        return SysError{"ioctl(FAT_IOCTL_SET_ATTRIBUTES)", callError};
    }
    return {};
}

}  // namespace quillet::platform
