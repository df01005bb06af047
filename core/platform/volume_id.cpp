#include "core/platform/volume_id.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace quillet::platform {

namespace {

// Splits on single spaces and keeps empty fields, because the kernel writes an empty field (for
// example an empty mount source) as nothing between two spaces.
std::vector<std::string_view> SplitOnSpaces(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t space = text.find(' ', start);
        if (space == std::string_view::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, space - start));
        start = space + 1;
    }
}

bool IsOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

// The kernel writes a space, tab, newline or backslash in a path as a backslash and three octal
// digits ("\040" for a space). Anything else after a backslash is taken literally.
std::string DecodeOctalEscapes(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && IsOctalDigit(text[i + 1]) && IsOctalDigit(text[i + 2]) &&
            IsOctalDigit(text[i + 3])) {
            const int code = (text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0');
            decoded.push_back(static_cast<char>(code));
            i += 3;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

template <class Number>
std::optional<Number> ParseDecimal(std::string_view text) {
    Number number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return number;
}

bool ParseDeviceNumber(std::string_view text, MountInfoEntry& entry) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    const auto major = ParseDecimal<unsigned int>(text.substr(0, colon));
    const auto minor = ParseDecimal<unsigned int>(text.substr(colon + 1));
    if (!major || !minor) {
        return false;
    }
    entry.major = *major;
    entry.minor = *minor;
    return true;
}

std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

std::optional<std::uint32_t> ParseHex32(std::string_view text) {
    if (text.size() != 8) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool AllHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), IsHexDigit);
}

// FAT and exFAT: the 32-bit serial written as two groups of four hex digits, "ABCD-1234".
std::optional<std::uint32_t> SerialFromFatId(std::string_view id) {
    if (id.size() != 9 || id[4] != '-') {
        return std::nullopt;
    }
    const std::string digits = std::string(id.substr(0, 4)) + std::string(id.substr(5));
    return ParseHex32(digits);
}

// NTFS: the 64-bit serial as 16 hex digits, most significant first; Windows reports its low half.
std::optional<std::uint32_t> SerialFromNtfsId(std::string_view id) {
    if (id.size() != 16 || !AllHex(id)) {
        return std::nullopt;
    }
    return ParseHex32(id.substr(8));
}

// A UUID in its usual 8-4-4-4-12 form; the serial is its first 32 bits.
std::optional<std::uint32_t> SerialFromUuid(std::string_view id) {
    constexpr std::array<std::size_t, 4> kDashes = {8, 13, 18, 23};
    if (id.size() != 36) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool dashHere = std::find(kDashes.begin(), kDashes.end(), i) != kDashes.end();
        if (dashHere != (id[i] == '-') || (!dashHere && !IsHexDigit(id[i]))) {
            return std::nullopt;
        }
    }
    return ParseHex32(id.substr(0, 8));
}

}  // namespace

std::optional<MountInfoEntry> ParseMountInfoLine(std::string_view line) {
    const std::vector<std::string_view> fields = SplitOnSpaces(line);
    const auto separator = std::find(fields.begin(), fields.end(), "-");
    // Six fixed fields come before the optional ones, and three follow the separator.
    if (separator == fields.end() || separator - fields.begin() < 6 || fields.end() - separator < 4) {
        return std::nullopt;
    }
    MountInfoEntry entry;
    const auto mountId = ParseDecimal<int>(fields[0]);
    const auto parentId = ParseDecimal<int>(fields[1]);
    if (!mountId || !parentId || !ParseDeviceNumber(fields[2], entry)) {
        return std::nullopt;
    }
    entry.mountId = *mountId;
    entry.parentId = *parentId;
    entry.root = DecodeOctalEscapes(fields[3]);
    entry.mountPoint = DecodeOctalEscapes(fields[4]);
    entry.mountOptions = std::string(fields[5]);
    for (auto field = fields.begin() + 6; field != separator; ++field) {
        entry.optionalFields.emplace_back(*field);
    }
    entry.fsType = DecodeOctalEscapes(separator[1]);
    entry.source = DecodeOctalEscapes(separator[2]);
    entry.superOptions = std::string(separator[3]);
    return entry;
}

std::optional<MountInfoEntry> FindMountOfDevice(std::string_view mountInfoText, unsigned int major,
                                                unsigned int minor) {
    std::optional<MountInfoEntry> found;
    std::size_t start = 0;
    while (start < mountInfoText.size()) {
        std::size_t end = mountInfoText.find('\n', start);
        if (end == std::string_view::npos) {
            end = mountInfoText.size();
        }
        auto entry = ParseMountInfoLine(mountInfoText.substr(start, end - start));
        if (entry && entry->major == major && entry->minor == minor) {
            found = std::move(entry);
        }
        start = end + 1;
    }
    return found;
}

std::optional<std::uint32_t> ParseSerialText(std::string_view text) {
    return SerialFromFatId(text);
}

bool IsVolatileFileSystem(std::string_view fsType) {
    static constexpr std::array<std::string_view, 20> kVolatile = {
        "tmpfs",  "ramfs",     "overlay", "aufs",    "proc", "sysfs",  "devtmpfs", "devpts",     "cgroup", "cgroup2",
        "mqueue", "hugetlbfs", "debugfs", "tracefs", "bpf",  "pstore", "configfs", "securityfs", "nsfs",   "rootfs",
    };
    return std::find(kVolatile.begin(), kVolatile.end(), fsType) != kVolatile.end();
}

std::optional<std::uint32_t> SerialFromVolumeId(std::string_view fsType, std::string_view idString) {
    const std::string type = AsciiLower(fsType);
    if (type == "vfat" || type == "msdos" || type == "fat" || type == "exfat") {
        return SerialFromFatId(idString);
    }
    if (type == "ntfs" || type == "ntfs3") {
        return SerialFromNtfsId(idString);
    }
    if (type == "fuseblk") {
        // A FUSE driver on a block device hides the real type; in practice it is NTFS or exFAT,
        // and the identifier's form tells which.
        if (auto serial = SerialFromFatId(idString)) {
            return serial;
        }
        if (auto serial = SerialFromNtfsId(idString)) {
            return serial;
        }
    }
    return SerialFromUuid(idString);
}

}  // namespace quillet::platform
