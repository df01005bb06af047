/*
 * Gives tests one way to shape paths, make symbolic links, set modification times and append to
 * files on Linux and Windows, with each function picking its system's calls at compile time. Paths
 * arrive as UTF-8 and reach the system through NativePath. MakeLink reports failure by returning
 * false; SetModifiedTime and AppendToFile throw std::runtime_error instead.
 */
#include "support/file_system.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "core/platform/platform.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#endif

namespace quillet::testing {

namespace {

#ifdef _WIN32
std::wstring Wide(const std::string& utf8) {
    return NativePath(utf8).wstring();
}
#endif

}  // namespace

std::string SystemForm(std::string_view path) {
    std::string system(path);
#ifdef _WIN32
    // On Windows "/w/x" becomes "\w\x", and because it starts with the separator it then becomes
    // "E:\w\x"; a relative "w/x" only becomes "w\x".
    std::replace(system.begin(), system.end(), '/', platform::kSeparator);
    if (!system.empty() && system.front() == platform::kSeparator) {
        system.insert(0, StoredRoot());
    }
#endif
    return system;
}

std::string StoredRoot() {
#ifdef _WIN32
    return "E:";
#else
    return "";
#endif
}

bool MakeLink(const std::string& target, const std::string& link, LinkTo kind) {
#ifdef _WIN32
    // Relative targets must use the system's separator to be followed.
    std::string systemTarget = target;
    std::replace(systemTarget.begin(), systemTarget.end(), '/', platform::kSeparator);
    constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    const DWORD flags = kUnprivileged | (kind == LinkTo::Folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    if (!::CreateSymbolicLinkW(Wide(link).c_str(), Wide(systemTarget).c_str(), flags)) {
        return false;
    }
#else
    std::error_code failed;
    if (kind == LinkTo::Folder) {
        std::filesystem::create_directory_symlink(NativePath(target), NativePath(link), failed);
    } else {
        std::filesystem::create_symlink(NativePath(target), NativePath(link), failed);
    }
    if (failed) {
        return false;
    }
#endif
    // Success is judged by looking at the link afterwards rather than by the creating call alone,
    // since that call can report success and make nothing.
    return platform::IsLink(link);
}

void SetModifiedTime(const std::string& path, std::int64_t seconds, std::int64_t nanoseconds) {
#ifdef _WIN32
    // FILETIME counts 100 ns steps from 1601.
    constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000LL;
    // For 1 second and 250 nanoseconds this is the 1970 offset plus 10000000 plus 2 ticks, and the
    // last 50 ns are lost; the 64-bit count is then split into its low and high 32-bit halves.
    const std::int64_t ticks = kTicksFrom1601To1970 + seconds * 10'000'000 + nanoseconds / 100;
    FILETIME time{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
    HANDLE file = ::CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    const bool set = file != INVALID_HANDLE_VALUE && ::SetFileTime(file, nullptr, nullptr, &time);
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
    }
#else
    // The first entry is the access time, set to the whole second; the second entry is the
    // modification time, with its nanoseconds.
    const timespec times[2] = {{seconds, 0}, {seconds, nanoseconds}};
    const bool set = ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
#endif
    if (!set) {
        throw std::runtime_error("cannot set the time of " + path);
    }
}

void AppendToFile(const std::string& path, const std::string& text) {
    std::ofstream out(NativePath(path), std::ios::binary | std::ios::app);
    out << text;
    // Flushing before the check makes a failed write show in the stream's state, so it throws here
    // rather than going unnoticed when the stream closes.
    out.flush();
    if (!out) {
        throw std::runtime_error("cannot append to " + path);
    }
}

}  // namespace quillet::testing
