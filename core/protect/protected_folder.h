#pragma once

#include <optional>
#include <string>

namespace quillet {

inline constexpr const char* kProtectedFolderName = ".Protected";
inline constexpr const char* kDesktopIniName = "desktop.ini";

// The paths the program works with, fixed at start-up.
struct PathSet {
    std::string currentDir;      // the working directory, stored without a trailing separator
    std::string modulePath;      // the running program
    std::string protectedDir;    // currentDir, a separator and ".Protected"
    std::string desktopIniPath;  // protectedDir, a separator and "desktop.ini"
};

// Builds the path set of a working directory. A trailing separator is dropped, so that appending a
// separator and ".Protected" always gives one separator; the root "/" becomes "", "E:\" becomes "E:".
[[nodiscard]] PathSet MakePathSet(const std::string& workingDir, const std::string& modulePath);

// Creates the protected folder when missing and disguises it as the Recycle Bin: its attributes and
// its desktop.ini. No failure is reported: a folder that could not be made shows up later as the
// statuses of the files that a run could not write.
// A protected folder that is a link (to a folder elsewhere, or dangling) is left alone: nothing is
// created, set or written through it, and runs refuse to use it (ProtectedFolderIsLink).
void PrepareProtectedFolder(const PathSet& paths);

// True when the protected folder is a link. Such a folder is not used: its rows fail with
// "路径中有链接，未处理", its scan is empty, and the front ends say so once (StartupProblem).
[[nodiscard]] bool ProtectedFolderIsLink(const PathSet& paths);

// The place of a file of the working directory in the protected folder, and back. A path that
// does not lie strictly below the root it must come from has no such place.
[[nodiscard]] std::optional<std::string> ToProtectedPath(const PathSet& paths, const std::string& path);
[[nodiscard]] std::optional<std::string> ToRestoredPath(const PathSet& paths, const std::string& path);

// The path up to and including its last separator.
[[nodiscard]] std::string FolderOf(const std::string& path);
// The name after the last separator.
[[nodiscard]] std::string NameOf(const std::string& path);

// Creates each missing folder of folder (ending in a separator), outermost first. Failures are
// ignored: the file that is then opened in that folder reports them. Returns the outermost folder
// it created, if any, so that a row that fails can take back exactly what it made.
std::optional<std::string> EnsureFolders(const std::string& folder);

// Removes folder (ending in a separator) if it is empty, then each parent that this leaves empty,
// stopping at the first that still holds something. It never removes workingDir or anything
// above or beside it.
void RemoveEmptiedFolders(const std::string& folder, const std::string& workingDir);

// True when path lies strictly below folder.
[[nodiscard]] bool IsBelow(const std::string& path, const std::string& folder);

}  // namespace quillet
