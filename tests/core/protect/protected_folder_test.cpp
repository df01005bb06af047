/*
 * Unit tests for the path and folder helpers behind the protected folder. They cover building a
 * PathSet from a working directory, mapping a working path to its mirror under .Protected and
 * back, and splitting a path into folder and name. They also cover creating and removing chains of
 * folders and preparing .Protected with its desktop.ini. Path tables are written the Linux way and
 * passed through SystemForm, so they check the system's own separators; folder tests each use a
 * fresh TempDir.
 */
#include "core/protect/protected_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/file_system.h"
#include "support/temp_dir.h"

namespace quillet {
namespace {

using testing::ListTree;
using testing::MakeFolders;
using testing::PathExists;
using testing::ReadFile;
using testing::StoredRoot;
using testing::SystemForm;
using testing::TempDir;
using testing::WriteFile;
using Strings = std::vector<std::string>;

// Turns file bytes into a string so file text can be compared directly.
std::string Text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// The paths of these tables are written the Linux way and checked in the system's own form.
TEST(PathSet, StoresTheWorkingDirectoryWithoutATrailingSeparator) {
    struct Case {
        std::string workingDir;
        std::string currentDir;
        std::string protectedDir;
    };
    // A trailing separator is dropped, while the root keeps its stored root form and gets
    // .Protected with no doubled separator.
    const Case cases[] = {
        {"/media/stick", "/media/stick", "/media/stick/.Protected"},
        {"/media/stick/", "/media/stick", "/media/stick/.Protected"},
        {"/", StoredRoot(), "/.Protected"},
    };
    for (const Case& c : cases) {
        const PathSet paths = MakePathSet(SystemForm(c.workingDir), SystemForm("/media/stick/quillet"));
        EXPECT_EQ(paths.currentDir, SystemForm(c.currentDir));
        EXPECT_EQ(paths.protectedDir, SystemForm(c.protectedDir));
        EXPECT_EQ(paths.desktopIniPath, SystemForm(c.protectedDir + "/desktop.ini"));
    }
}

TEST(PathMapping, MirrorsTheWorkingDirectoryAndBack) {
    struct Case {
        const char* workingDir;
        const char* file;
        const char* protectedPath;
    };
    // A .Protected folder below the top level is an ordinary name and is mirrored like any other.
    const Case cases[] = {
        {"/w", "/w/x/y/b.doc", "/w/.Protected/x/y/b.doc"},
        {"/", "/a.txt", "/.Protected/a.txt"},
        {"/w", "/w/x/.Protected/c", "/w/.Protected/x/.Protected/c"},
    };
    for (const Case& c : cases) {
        const PathSet paths = MakePathSet(SystemForm(c.workingDir), SystemForm("/bin/q"));
        EXPECT_EQ(ToProtectedPath(paths, SystemForm(c.file)), SystemForm(c.protectedPath));
        // Each mapping undoes the other for every row.
        EXPECT_EQ(ToRestoredPath(paths, SystemForm(c.protectedPath)), SystemForm(c.file));
    }
}

TEST(PathMapping, RefusesPathsThatDoNotLieBelowTheirRoot) {
    const PathSet paths = MakePathSet(SystemForm("/w"), SystemForm("/bin/q"));
    // "/wxy/a" extends the root's name by two characters: only the separator check refuses it.
    const char* outside[] = {"/w",       "/w/", "/wx/a", "/wxy/a", "/wxyz/a/b", "/other/a", "/w/../etc/passwd",
                             "/w/a/./b", "w/a", ""};
    // Refused: the root with or without a separator, siblings whose names start with the root's,
    // another root, paths holding .. or ., a relative path and an empty one.
    for (const char* path : outside) {
        EXPECT_EQ(ToProtectedPath(paths, SystemForm(path)), std::nullopt) << path;
    }
    // Restoring needs a path strictly inside the top .Protected, so the folder itself, plain
    // working paths, climbs back out and names that merely start with .Protected are refused.
    const char* notProtected[] = {"/w/a",
                                  "/w/.Protected",
                                  "/w/.Protected/",
                                  "/w/.Protected/../a",
                                  "/w/.ProtectedX/a",
                                  "/w/.ProtectedXY/a",
                                  "/w/.ProtectedXYZ/a/b"};
    for (const char* path : notProtected) {
        EXPECT_EQ(ToRestoredPath(paths, SystemForm(path)), std::nullopt) << path;
    }
}

TEST(PathMapping, FolderOfKeepsTheRestOfThePath) {
    // The folder part keeps its trailing separator.
    EXPECT_EQ(FolderOf(SystemForm("/w/data/a")), SystemForm("/w/data/"));
    // A folder named like the file still splits at the last separator.
    EXPECT_EQ(FolderOf(SystemForm("/w/a/a")), SystemForm("/w/a/"));
    EXPECT_EQ(NameOf(SystemForm("/w/data/a")), "a");
}

TEST(Folders, EnsureCreatesMissingLevelsAndRemoveStopsAtTheWorkingDirectory) {
    TempDir temp;
    const std::string work = temp / "w";
    MakeFolders(temp / "w/x");
    WriteFile(temp / "w/x/keep.txt", "keep");

    // The trailing separator marks every level as a folder; three missing ones are made below the
    // existing x.
    EnsureFolders(temp / "w/x/y/z/q/");
    EXPECT_EQ(ListTree(work), (Strings{"x/", "x/keep.txt", "x/y/", "x/y/z/", "x/y/z/q/"}));
    // A second call finds every level present and adds nothing.
    EnsureFolders(temp / "w/x/y/z/q/");
    EXPECT_EQ(ListTree(work).size(), 5u);

    // Removal walks up from q, deleting each emptied level, and stops at x because it still holds
    // keep.txt.
    RemoveEmptiedFolders(temp / "w/x/y/z/q/", work);
    EXPECT_EQ(ListTree(work), (Strings{"x/", "x/keep.txt"}));

    // An emptied working directory is never removed, even though Linux would allow it.
    MakeFolders(temp / "w/only/one");
    std::filesystem::remove(temp / "w/x/keep.txt");
    std::filesystem::remove(temp / "w/x");
    RemoveEmptiedFolders(temp / "w/only/one/", work);
    EXPECT_TRUE(PathExists(work));
    EXPECT_TRUE(ListTree(work).empty());
}

TEST(Folders, ALevelThatIsAFileIsNotReplaced) {
    TempDir temp;
    WriteFile(temp / "blocker", "file");
    // The file in the way is neither replaced by a folder nor changed.
    EnsureFolders(temp / "blocker/inner/");
    EXPECT_EQ(Text(ReadFile(temp / "blocker")), "file");
}

TEST(ProtectedFolder, IsCreatedWithItsDesktopIni) {
    TempDir temp;
    const PathSet paths = MakePathSet(temp.path(), "/bin/q");
    PrepareProtectedFolder(paths);
    // A new desktop.ini holds exactly these three lines with CRLF endings.
    EXPECT_EQ(Text(ReadFile(paths.desktopIniPath)),
              "[.ShellClassInfo]\r\n"
              "CLSID={645FF040-5081-101B-9F08-00AA002F954E}\r\n"
              "LocalizedResourceName=@%SystemRoot%\\system32\\shell32.dll,-8964\r\n");
}

TEST(ProtectedFolder, RestoresTheTwoKeysAndKeepsEverythingElse) {
    TempDir temp;
    const PathSet paths = MakePathSet(temp.path(), "/bin/q");
    MakeFolders(paths.protectedDir);
    WriteFile(paths.desktopIniPath,
              "[.ShellClassInfo]\r\nIconResource=x.ico\r\nCLSID={00000000}\r\n[Other]\r\nA=1\r\n");
    // The wrong CLSID is rewritten in place and the missing key is added after it in the same
    // section, while IconResource and the [Other] section stay as they were.
    PrepareProtectedFolder(paths);
    EXPECT_EQ(Text(ReadFile(paths.desktopIniPath)),
              "[.ShellClassInfo]\r\nIconResource=x.ico\r\nCLSID={645FF040-5081-101B-9F08-00AA002F954E}\r\n"
              "LocalizedResourceName=@%SystemRoot%\\system32\\shell32.dll,-8964\r\n[Other]\r\nA=1\r\n");
}

TEST(ProtectedFolder, AFileInItsPlaceIsLeftAlone) {
    TempDir temp;
    const PathSet paths = MakePathSet(temp.path(), "/bin/q");
    WriteFile(paths.protectedDir, "not a folder");
    PrepareProtectedFolder(paths);
    // A file where .Protected should be is left with its own content.
    EXPECT_EQ(Text(ReadFile(paths.protectedDir)), "not a folder");
}

}  // namespace
}  // namespace quillet
