// The volume serial number, file attributes and the profile writer on Windows: the system's own
// calls, which are what the protected folder's disguise is made for.

#include <vector>

#include "core/platform/platform.h"
#include "core/platform/win32_internal.h"

namespace quillet::platform {

std::uint32_t VolumeSerialOf(const std::string& path) {
    // The root of the volume that holds path ("E:\" for a file on drive E; a folder mounted as a
    // volume, or a network share, has its own root), which is the volume whose number "vol" shows.
    std::vector<wchar_t> root(MAX_PATH + 1, L'\0');
    if (!::GetVolumePathNameW(SystemPath(path).c_str(), root.data(), static_cast<DWORD>(root.size()))) {
        return 0;
    }
    DWORD serial = 0;
    if (!::GetVolumeInformationW(root.data(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) {
        return 0;
    }
    return serial;
}

std::optional<std::uint32_t> VolumeSerialOfDevice(const std::string&) {
    // Reading a raw device or image needs no Windows build: the serial of a mounted volume comes
    // from the system itself (VolumeSerialOf).
    return std::nullopt;
}

Status SetFatAttributes(const std::string& path, std::uint32_t attributes) {
    // Windows keeps these attributes on every volume, NTFS included, and its shell reads them.
    if (!::SetFileAttributesW(SystemPath(path).c_str(), attributes)) {
        return LastError("SetFileAttributesW");
    }
    return {};
}

Status WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view value) {
    // The system's own writer, which is what the shell expects to read back.
    if (!::WritePrivateProfileStringW(Widen(section).c_str(), Widen(key).c_str(), Widen(value).c_str(),
                                      SystemPath(path).c_str())) {
        return LastError("WritePrivateProfileStringW");
    }
    return {};
}

}  // namespace quillet::platform
