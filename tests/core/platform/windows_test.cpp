// The Windows side of the platform layer checked against the system itself: the attributes and the
// profile the shell reads, drive roots, volume serials, names in UTF-16, renames that must not
// replace, and partial files whose open handle is their lock.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// <windows.h> maps this name to its own call; here it names the platform layer's.
#undef WriteProfileString

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/browse/file_tree.h"
#include "core/platform/platform.h"
#include "core/protect/partial_file.h"
#include "core/protect/protected_folder.h"
#include "core/protect/run_fixture.h"
#include "support/file_system.h"
#include "support/temp_dir.h"

namespace quillet::testing {
namespace {

using Strings = std::vector<std::string>;

std::wstring Wide(const std::string& utf8) {
    return NativePath(utf8).wstring();
}

DWORD AttributesOf(const std::string& path) {
    return ::GetFileAttributesW(Wide(path).c_str());
}

bool UnderWine() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Wine shows every name that starts with a dot as hidden, whatever its attributes say, unless its
// ShowDotFiles option is on; then it reports the attributes that were set, as Windows does.
bool WineHidesDotNames() {
    if (!UnderWine()) {
        return false;
    }
    wchar_t value[8] = {};
    DWORD size = sizeof value;
    if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Wine", L"ShowDotFiles", RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS) {
        return true;
    }
    return std::wstring(L"yYtT1").find(value[0]) == std::wstring::npos;
}

// What the system's own profile reader (the shell's) finds under [.ShellClassInfo].
std::string ShellValue(const std::string& iniPath, const wchar_t* key) {
    wchar_t value[256] = {};
    ::GetPrivateProfileStringW(L".ShellClassInfo", key, L"", value, 256, Wide(iniPath).c_str());
    return Utf8Of(std::filesystem::path(value));
}

std::string Text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// ---------------------------------------------------------------------------------------------
// The protected folder's disguise

class ProtectedFolderAttributes : public ::testing::Test {
protected:
    void SetUp() override {
        if (WineHidesDotNames()) {
            GTEST_SKIP()
                << "Wine shows \".Protected\" as hidden whatever its attributes: its ShowDotFiles option is off";
        }
    }

    // The folder's attributes without the directory bit. Wine keeps only the hidden and system
    // bits of a folder, never its archive bit.
    [[nodiscard]] DWORD folderAttributes() const {
        return AttributesOf(paths.protectedDir) & ~FILE_ATTRIBUTE_DIRECTORY;
    }
    [[nodiscard]] static DWORD expectedFolderAttributes() {
        return UnderWine() ? FILE_ATTRIBUTE_SYSTEM : FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    }

    TempDir temp;
    PathSet paths = MakePathSet(temp.path(), temp / "quillet.exe");
};

TEST_F(ProtectedFolderAttributes, SystemButNotHiddenWithAHiddenSystemDesktopIniTheShellReads) {
    PrepareProtectedFolder(paths);

    EXPECT_EQ(folderAttributes(), expectedFolderAttributes());
    EXPECT_EQ(AttributesOf(paths.desktopIniPath),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(ShellValue(paths.desktopIniPath, L"CLSID"), "{645FF040-5081-101B-9F08-00AA002F954E}");
    EXPECT_EQ(ShellValue(paths.desktopIniPath, L"LocalizedResourceName"), "@%SystemRoot%\\system32\\shell32.dll,-8964");
    // In one section, CLSID first.
    const std::string text = Text(ReadFile(paths.desktopIniPath));
    const std::size_t section = text.find("[.ShellClassInfo]\r\n");
    const std::size_t clsid = text.find("\r\nCLSID=");
    const std::size_t name = text.find("\r\nLocalizedResourceName=");
    ASSERT_NE(section, std::string::npos) << text;
    EXPECT_LT(section, clsid) << text;
    EXPECT_LT(clsid, name) << text;
    EXPECT_EQ(text.find('[', section + 1), std::string::npos) << "one section only: " << text;
}

// The next start puts back what the user changed, through a desktop.ini that is already hidden.
TEST_F(ProtectedFolderAttributes, AreSetAgainOnAFolderTheUserHid) {
    MakeFolders(paths.protectedDir);
    ASSERT_TRUE(::SetFileAttributesW(Wide(paths.protectedDir).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    WriteFile(paths.desktopIniPath, "[.ShellClassInfo]\r\nIconResource=x.ico\r\nCLSID={0}\r\n");
    ASSERT_TRUE(::SetFileAttributesW(Wide(paths.desktopIniPath).c_str(), FILE_ATTRIBUTE_HIDDEN));

    PrepareProtectedFolder(paths);

    EXPECT_EQ(folderAttributes(), expectedFolderAttributes());
    EXPECT_EQ(AttributesOf(paths.desktopIniPath),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(ShellValue(paths.desktopIniPath, L"IconResource"), "x.ico");
    EXPECT_EQ(ShellValue(paths.desktopIniPath, L"CLSID"), "{645FF040-5081-101B-9F08-00AA002F954E}");
}

// ---------------------------------------------------------------------------------------------
// Drive roots and network shares

TEST(WindowsPaths, ARootIsStoredWithoutItsSeparatorAndMappedWithOne) {
    struct Case {
        const char* workingDir;
        const char* currentDir;
        const char* file;
        const char* protectedPath;
    };
    const Case cases[] = {
        {"E:\\", "E:", "E:\\a.txt", "E:\\.Protected\\a.txt"},
        {"E:/", "E:", "E:\\d\\a.txt", "E:\\.Protected\\d\\a.txt"},
        {"E:", "E:", "E:\\a.txt", "E:\\.Protected\\a.txt"},
        {"\\\\server\\share\\", "\\\\server\\share", "\\\\server\\share\\a.txt",
         "\\\\server\\share\\.Protected\\a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.workingDir);
        const PathSet paths = MakePathSet(c.workingDir, "E:\\quillet.exe");
        EXPECT_EQ(paths.currentDir, c.currentDir);
        EXPECT_EQ(paths.protectedDir, std::string(c.currentDir) + "\\.Protected");
        EXPECT_EQ(paths.desktopIniPath, std::string(c.currentDir) + "\\.Protected\\desktop.ini");
        EXPECT_EQ(ToProtectedPath(paths, c.file), c.protectedPath);
        EXPECT_EQ(ToRestoredPath(paths, c.protectedPath), c.file);
    }
    EXPECT_EQ(ToProtectedPath(MakePathSet("E:\\", ""), "F:\\a.txt"), std::nullopt);
}

TEST(WindowsPaths, RootsAndTheFormsTheSystemIsGiven) {
    EXPECT_EQ(platform::SystemFolderPath("E:"), "E:\\");
    EXPECT_EQ(platform::SystemFolderPath("E:\\data"), "E:\\data");
    EXPECT_EQ(platform::StoredFolderPath("E:\\data\\\\"), "E:\\data");
    EXPECT_EQ(platform::RootOf("E:\\data"), "E:");
    EXPECT_EQ(platform::RootOf("e:/data"), "e:");
    EXPECT_EQ(platform::RootOf("\\\\server\\share\\data"), "\\\\server\\share");
    // "E:data" is relative to drive E's current folder, "\data" to the current drive.
    EXPECT_EQ(platform::RootOf("E:data"), std::nullopt);
    EXPECT_EQ(platform::RootOf("\\data"), std::nullopt);

    // A stored drive root names the drive's root folder, not its current folder.
    const char* drive = std::getenv("SystemDrive");
    const std::string systemDrive = drive != nullptr ? drive : "C:";
    EXPECT_TRUE(platform::IsFolder(systemDrive));
    auto listing = platform::ListFolder(systemDrive);
    ASSERT_TRUE(listing);
    bool hasWindows = false;
    for (const auto& entry : listing.value()) {
        hasWindows = hasWindows || (entry.name == "windows" || entry.name == "Windows");
    }
    EXPECT_TRUE(hasWindows) << "the listing of " << systemDrive << " is not its root";
}

// ---------------------------------------------------------------------------------------------
// The volume serial of a drive

// scripts/test-windows.sh maps a test drive to a folder whose root holds the serial Wine reports
// for it, and says which drive and serial in the environment.
TEST(WindowsVolumeSerial, IsTheDrivesOwn) {
    const char* drive = std::getenv("QUILLET_TEST_DRIVE");
    const char* serial = std::getenv("QUILLET_TEST_DRIVE_SERIAL");
    if (drive == nullptr || serial == nullptr) {
        GTEST_SKIP() << "no test drive: QUILLET_TEST_DRIVE and QUILLET_TEST_DRIVE_SERIAL are not set";
    }
    const auto expected = static_cast<std::uint32_t>(std::stoul(serial, nullptr, 16));
    EXPECT_EQ(platform::VolumeSerialOf(std::string(drive) + "\\some\\file"), expected);
    EXPECT_EQ(platform::VolumeSerialOf(std::string(drive) + "\\"), expected);
}

TEST(WindowsVolumeSerial, TwoFoldersOfOneDriveShareIt) {
    TempDir a;
    TempDir b;
    EXPECT_NE(platform::VolumeSerialOf(a.path()), 0u);
    EXPECT_EQ(platform::VolumeSerialOf(a / "file"), platform::VolumeSerialOf(b.path()));
}

// ---------------------------------------------------------------------------------------------
// Names in UTF-16

class WindowsNames : public RunTest {};

// The name on disk is the UTF-16 of the UTF-8 the program holds (not its bytes read in the ANSI
// code page), and the listings give it back in UTF-8.
TEST_F(WindowsNames, ChineseNamesRoundTripAndAreListedInUtf8) {
    const auto bytes = source("子目录/中文名.txt", 5000);
    ASSERT_EQ(encrypt({"子目录/中文名.txt"}, {false, 0, true}).rows[0].status, RowStatus::Encrypted);

    WIN32_FIND_DATAW found{};
    HANDLE search =
        ::FindFirstFileW((Wide(context.paths.protectedDir) + L"\\\u5b50\u76ee\u5f55\\*.txt").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    ::FindClose(search);
    EXPECT_EQ(std::wstring(found.cFileName), L"\u4e2d\u6587\u540d.txt");

    auto listing = platform::ListFolder(prot("子目录"));
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing.value().size(), 1u);
    EXPECT_EQ(listing.value()[0].name, "中文名.txt");
    const FileTree scanned = ScanFolder(context.paths.protectedDir, {});
    ASSERT_NE(scanned.find(prot("子目录/中文名.txt")), nullptr);
    EXPECT_EQ(scanned.find(prot("子目录/中文名.txt"))->entry.name, "中文名.txt");

    ASSERT_EQ(decrypt({"子目录/中文名.txt"}, {true}).rows[0].status, RowStatus::Decrypted);
    EXPECT_EQ(ReadFile(work("子目录/中文名.txt")), bytes);
    EXPECT_EQ(tree(), (Strings{".Protected/", ".Protected/desktop.ini", "子目录/", "子目录/中文名.txt"}));
}

// Names that end in a dot or a space are made by Linux, and sticks carry them to Windows, where a
// path in the classic form loses those characters and names another file. The test reaches them
// in the "\\?\" form, which passes a name as it is.
std::wstring ExactPath(const std::string& path) {
    return L"\\\\?\\" + Wide(path);
}

void MakeFileExactly(const std::string& path, const std::string& text) {
    HANDLE file = ::CreateFileW(ExactPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    ::CloseHandle(file);
}

Strings NamesIn(const std::string& folder) {
    Strings names;
    auto listing = platform::ListFolder(folder);
    EXPECT_TRUE(listing) << folder;
    if (listing) {
        for (const auto& entry : listing.value()) {
            names.push_back(entry.name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ContentOf(const std::string& path) {
    auto file = platform::File::OpenForReading(path);
    if (!file) {
        return "cannot open: " + file.error().message();
    }
    std::string text(64, '\0');
    auto length = file.value().ReadFull(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    text.resize(length ? length.value() : 0);
    return text;
}

TEST_F(WindowsNames, NamesEndingInADotOrASpaceKeepThemThroughARun) {
    ASSERT_TRUE(::CreateDirectoryW(ExactPath(work("folder.")).c_str(), nullptr));
    MakeFileExactly(work("folder./inner "), "in a folder whose name ends in a dot, " + std::string(1000, 'i'));
    MakeFileExactly(work("notes."), "a name that ends in a dot, " + std::string(1000, 'n'));
    MakeFileExactly(work("draft "), "a name that ends in a space, " + std::string(1000, 'd'));
    const Strings names = {"draft ", "folder./inner ", "notes."};

    const MemoryRows encrypted = encrypt(names, {false, 0, true});
    for (const auto& row : encrypted.rows) {
        EXPECT_EQ(row.status, RowStatus::Encrypted) << "[" << row.entry.path << "]";
    }
    EXPECT_EQ(NamesIn(work("")), Strings{".Protected"});
    EXPECT_EQ(NamesIn(prot("")), (Strings{"desktop.ini", "draft ", "folder.", "notes."}));
    EXPECT_EQ(NamesIn(prot("folder.")), Strings{"inner "});

    const MemoryRows decrypted = decrypt(names, {true});
    for (const auto& row : decrypted.rows) {
        EXPECT_EQ(row.status, RowStatus::Decrypted) << "[" << row.entry.path << "]";
    }
    EXPECT_EQ(NamesIn(work("")), (Strings{".Protected", "draft ", "folder.", "notes."}));
    EXPECT_EQ(ContentOf(work("notes.")).substr(0, 26), "a name that ends in a dot,");
    EXPECT_EQ(ContentOf(work("draft ")).substr(0, 28), "a name that ends in a space,");
    EXPECT_EQ(ContentOf(work("folder./inner ")).substr(0, 38), "in a folder whose name ends in a dot, ");
    // The temporary folder's removal goes through the classic form, which cannot reach these names.
    for (const char* file : {"folder./inner ", "notes.", "draft "}) {
        EXPECT_TRUE(::DeleteFileW(ExactPath(work(file)).c_str())) << file;
    }
    EXPECT_TRUE(::RemoveDirectoryW(ExactPath(work("folder.")).c_str()));
}

// ---------------------------------------------------------------------------------------------
// Renames that must not replace

TEST(WindowsRename, NoReplaceNeverTakesAnExistingNameWhateverItsCase) {
    struct Case {
        const char* existing;
        bool isFolder;
        const char* to;
    };
    const Case cases[] = {{"doc.txt", false, "doc.txt"}, {"doc.txt", false, "DOC.TXT"}, {"Folder", true, "folder"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.existing) + " <- " + c.to);
        TempDir dir;
        WriteFile(dir / "new.quillet-partial", "new bytes");
        if (c.isFolder) {
            MakeFolders(dir / c.existing);
        } else {
            WriteFile(dir / c.existing, "old bytes");
        }
        const Status renamed = platform::RenameNoReplace(dir / "new.quillet-partial", dir / c.to);
        ASSERT_FALSE(renamed);
        EXPECT_EQ(renamed.error().code, EEXIST);
        EXPECT_EQ(Text(ReadFile(dir / "new.quillet-partial")), "new bytes");
        EXPECT_EQ(ListTree(dir.path()).size(), 2u);
        if (!c.isFolder) {
            EXPECT_EQ(Text(ReadFile(dir / c.existing)), "old bytes");
        }
    }
}

TEST(WindowsRename, ReplacingAFileReplacesOnlyARegularFile) {
    TempDir dir;
    WriteFile(dir / "new", "new bytes");
    WriteFile(dir / "old", "old bytes");
    MakeFolders(dir / "folder");
    WriteFile(dir / "folder/inside", "kept");

    const Status ontoFolder = platform::RenameReplacingFile(dir / "new", dir / "folder");
    ASSERT_FALSE(ontoFolder);
    EXPECT_EQ(ontoFolder.error().code, EEXIST);
    EXPECT_EQ(ListTree(dir.path()), (Strings{"folder/", "folder/inside", "new", "old"}));

    ASSERT_TRUE(platform::RenameReplacingFile(dir / "new", dir / "old"));
    EXPECT_EQ(ListTree(dir.path()), (Strings{"folder/", "folder/inside", "old"}));
    EXPECT_EQ(Text(ReadFile(dir / "old")), "new bytes");
}

TEST(WindowsRename, ReplacingAFileRefusesALink) {
    TempDir dir;
    WriteFile(dir / "target", "target bytes");
    WriteFile(dir / "new", "new bytes");
    if (!MakeLink(dir / "target", dir / "link", LinkTo::File)) {
        GTEST_SKIP() << kNoLinksHere;
    }
    const Status ontoLink = platform::RenameReplacingFile(dir / "new", dir / "link");
    ASSERT_FALSE(ontoLink);
    EXPECT_EQ(ontoLink.error().code, EEXIST);
    EXPECT_TRUE(platform::IsLink(dir / "link"));
    EXPECT_EQ(Text(ReadFile(dir / "target")), "target bytes");
}

// A file a run has open for reading can still be renamed and removed, as on Linux, so that the user
// may move or delete a file the run is reading. The name of a removed file that is still open may
// stay until the last handle closes.
TEST(WindowsOpenFiles, AFileOpenForReadingCanBeRenamedAndRemoved) {
    TempDir dir;
    WriteFile(dir / "source", "bytes");
    auto open = platform::File::OpenForReading(dir / "source");
    ASSERT_TRUE(open);
    ASSERT_TRUE(platform::RenameNoReplace(dir / "source", dir / "moved"));
    EXPECT_TRUE(platform::RemoveFile(dir / "moved"));
    std::vector<std::uint8_t> bytes(5);
    EXPECT_EQ(open.value().ReadFull(bytes).value(), 5u);
    EXPECT_TRUE(open.value().Close());
    EXPECT_EQ(ListTree(dir.path()), Strings{});
}

// ---------------------------------------------------------------------------------------------
// Partial files: no lock but the writer's open handle

TEST(WindowsPartialFiles, ALiveWritersFileIsKeptAndAClosedOnesIsRemoved) {
    TempDir dir;
    const std::string name = PartialFileName("doc.txt", 0);
    auto writer = platform::File::CreateNew(dir / name);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(platform::LockForWriting(writer.value()));
    const std::vector<std::uint8_t> written = {1, 2, 3};
    ASSERT_TRUE(writer.value().WriteAll(written));

    EXPECT_FALSE(platform::RemoveIfStale(dir.path(), name));
    EXPECT_TRUE(PathExists(dir / name));
    // The writer is not disturbed by the attempt: it goes on writing and closes normally.
    EXPECT_TRUE(writer.value().WriteAll(written));
    ASSERT_TRUE(writer.value().Close());
    EXPECT_EQ(ReadFile(dir / name).size(), 6u);

    EXPECT_TRUE(platform::RemoveIfStale(dir.path(), name));
    EXPECT_FALSE(PathExists(dir / name));
    EXPECT_FALSE(platform::RemoveIfStale(dir.path(), name)) << "nothing left to remove";
}

TEST(WindowsPartialFiles, AFolderWithAPartialFilesNameIsNotRemoved) {
    TempDir dir;
    const std::string name = PartialFileName("staging", 0);
    MakeFolders(dir / name);
    EXPECT_FALSE(platform::RemoveIfStale(dir.path(), name));
    EXPECT_TRUE(PathExists(dir / name));
}

}  // namespace
}  // namespace quillet::testing
