#pragma once

// What tests need of the file system that Linux and Windows do differently.

#include <cstdint>
#include <string>
#include <string_view>

namespace quillet::testing {

// A path that a test writes the Linux way ("/w/x", "w/x") in the system's own form: as it is on
// Linux; on Windows with "\" for "/" and an absolute path on drive E: ("E:\w\x"). For tests of
// path rules only: nothing is made there.
[[nodiscard]] std::string SystemForm(std::string_view path);
// A drive root as it is stored (without its separator): "" on Linux, "E:" on Windows, the drive
// SystemForm puts absolute paths on.
[[nodiscard]] std::string StoredRoot();

// Makes link, a symbolic link to target (relative to the link's folder or absolute). False where
// the system will not make one: on Windows without the privilege or developer mode, and under
// Wine, whose call reports success and makes nothing; a test then cannot show what it is about.
enum class LinkTo { File, Folder };
[[nodiscard]] bool MakeLink(const std::string& target, const std::string& link, LinkTo kind);
inline constexpr const char* kNoLinksHere =
    "this system cannot make symbolic links (Wine, or Windows without the right)";

// Sets the modification time of the file at path, to the nanosecond where the system keeps that
// much (Windows: to 100 ns).
void SetModifiedTime(const std::string& path, std::int64_t seconds, std::int64_t nanoseconds);

// Appends text to the end of the file at path, as a logger would, through a handle of its own.
void AppendToFile(const std::string& path, const std::string& text);

}  // namespace quillet::testing
