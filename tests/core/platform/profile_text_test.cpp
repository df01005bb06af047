#include "core/platform/profile_text.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cerrno>

#include "core/platform/platform.h"
#include "support/temp_dir.h"

namespace quillet::platform {
namespace {

using quillet::testing::ListTree;
using quillet::testing::ReadFile;
using quillet::testing::TempDir;
using quillet::testing::WriteFile;

constexpr const char* kShellSection = ".ShellClassInfo";
constexpr const char* kClsid = "{645FF040-5081-101B-9F08-00AA002F954E}";
constexpr const char* kLocalizedName = R"(@%SystemRoot%\system32\shell32.dll,-8964)";

std::string ReadText(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// What the protected folder does to its desktop.ini.
std::string WithShellKeys(std::string_view text) {
    return UpdateProfileText(UpdateProfileText(text, kShellSection, "CLSID", kClsid), kShellSection,
                             "LocalizedResourceName", kLocalizedName);
}

TEST(ProfileText, UpdatesAsTheWindowsWriterDoes) {
    struct Case {
        const char* what;
        const char* existing;
        const char* section;
        const char* key;
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"new file", "", "s", "k", "v", "[s]\r\nk=v\r\n"},
        {"value replaced, other lines kept byte for byte", "; note \r\n[s]\r\na = 1\r\nk=old\r\nb=2\r\n", "s", "k",
         "new", "; note \r\n[s]\r\na = 1\r\nk=new\r\nb=2\r\n"},
        {"names match without case or surrounding blanks; the file's spelling of the key stays",
         "[ Shell ]\r\n\tKEY  =  old\r\n", " shell", "key ", "v", "[ Shell ]\r\nKEY=v\r\n"},
        {"key added after the section's last entry, before its blank lines", "[a]\r\nx=1\r\n\r\n\r\n[b]\r\ny=2\r\n",
         "a", "k", "v", "[a]\r\nx=1\r\nk=v\r\n\r\n\r\n[b]\r\ny=2\r\n"},
        {"key added to an empty last section", "[a]\r\nx=1\r\n[b]\r\n", "B", "k", "v", "[a]\r\nx=1\r\n[b]\r\nk=v\r\n"},
        {"missing section appended at the end; LF and missing line ends become CRLF", "[a]\nx=1\n\nlast", "s", "k", "v",
         "[a]\r\nx=1\r\n\r\nlast\r\n[s]\r\nk=v\r\n"},
        {"the same key in another section, a comment and text before any section are not it",
         "k=top\r\n[other]\r\nk=1\r\n[s]\r\n;k=comment\r\n", "s", "k", "v",
         "k=top\r\n[other]\r\nk=1\r\n[s]\r\n;k=comment\r\nk=v\r\n"},
        {"a line with an opening bracket only is no section header", "[s\r\nk=1\r\n", "s", "k", "v",
         "[s\r\nk=1\r\n[s]\r\nk=v\r\n"},
        {"the first of two equal keys is the one replaced", "[s]\r\nk=1\r\nk=2\r\n", "s", "k", "v",
         "[s]\r\nk=v\r\nk=2\r\n"},
        {"only the first '=' separates key and value", "[s]\r\nk=a=b\r\n", "s", "k", "x=y", "[s]\r\nk=x=y\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdateProfileText(c.existing, c.section, c.key, c.value), c.expected) << c.what;
    }
}

TEST(ProfileText, DesktopIniOfAProtectedFolder) {
    EXPECT_EQ(WithShellKeys(""), std::string("[.ShellClassInfo]\r\n") + "CLSID=" + kClsid + "\r\n" +
                                     "LocalizedResourceName=" + kLocalizedName + "\r\n");

    // A desktop.ini the user or Explorer wrote first keeps its other keys and sections.
    const std::string existing =
        "[.ShellClassInfo]\r\nIconResource=C:\\icons\\a.ico,0\r\nclsid={00000000-0000-0000-0000-000000000000}\r\n"
        "\r\n[ViewState]\r\nMode=\r\nVid=\r\n";
    EXPECT_EQ(WithShellKeys(existing), std::string("[.ShellClassInfo]\r\nIconResource=C:\\icons\\a.ico,0\r\nclsid=") +
                                           kClsid + "\r\nLocalizedResourceName=" + kLocalizedName +
                                           "\r\n\r\n[ViewState]\r\nMode=\r\nVid=\r\n");
    // Writing the same keys again changes nothing.
    EXPECT_EQ(WithShellKeys(WithShellKeys(existing)), WithShellKeys(existing));
}

TEST(ProfileFile, CreatesAndUpdatesTheFileWhole) {
    TempDir dir;
    const std::string ini = dir / "desktop.ini";

    ASSERT_TRUE(WriteProfileString(ini, kShellSection, "CLSID", kClsid));
    ASSERT_TRUE(WriteProfileString(ini, kShellSection, "LocalizedResourceName", kLocalizedName));
    EXPECT_EQ(ReadText(ini), WithShellKeys(""));

    WriteFile(ini, std::string("[.ShellClassInfo]\r\nIconResource=x\r\nCLSID=old\r\n"));
#ifndef _WIN32  // the file keeps its permission bits; Windows has none
    ASSERT_EQ(::chmod(ini.c_str(), 0604), 0);
#endif
    ASSERT_TRUE(WriteProfileString(ini, kShellSection, "CLSID", kClsid));
    EXPECT_EQ(ReadText(ini), std::string("[.ShellClassInfo]\r\nIconResource=x\r\nCLSID=") + kClsid + "\r\n");

#ifndef _WIN32
    struct stat info {};
    ASSERT_EQ(::stat(ini.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
#endif
    // No temporary file is left beside it.
    EXPECT_EQ(ListTree(dir.path()), std::vector<std::string>{"desktop.ini"});
}

TEST(ProfileFile, FailureLeavesTheFolderAsItWas) {
    TempDir dir;
    // The folder of the file does not exist.
    const Status noFolder = WriteProfileString(dir / "missing/desktop.ini", "s", "k", "v");
    ASSERT_FALSE(noFolder);
    EXPECT_EQ(noFolder.error().code, ENOENT);

    // The name is taken by a folder, which cannot be read as a profile. The system's writer on
    // Windows answers that as any file it may not open.
    quillet::testing::MakeFolders(dir / "desktop.ini");
    const Status isFolder = WriteProfileString(dir / "desktop.ini", "s", "k", "v");
    ASSERT_FALSE(isFolder);
#ifdef _WIN32
    EXPECT_EQ(isFolder.error().code, EACCES);
#else
    EXPECT_EQ(isFolder.error().code, EISDIR);
#endif

    EXPECT_EQ(ListTree(dir.path()), std::vector<std::string>{"desktop.ini/"});
}

// A file that exists but cannot be opened must never be taken for a missing one: rewriting it with
// only the two keys would lose the user's lines. This is our own writer's reading of the file;
// Windows uses the system's writer, which the fault hooks do not reach.
#ifndef _WIN32
TEST(ProfileFile, AFileThatCannotBeOpenedIsLeftAsItIs) {
    class RefuseOpen : public FaultInjector {
    public:
        int errorFor(IoStep step, const std::string& path, std::size_t /*bytes*/) override {
            return step == IoStep::Open && path.ends_with("desktop.ini") ? error : 0;
        }
        int error = EACCES;
    };
    TempDir dir;
    const std::string ini = dir / "desktop.ini";
    const std::string text = "[.ShellClassInfo]\r\nIconResource=x.ico,0\r\n[Other]\r\nk=v\r\n";
    quillet::testing::WriteFile(ini, text);
    RefuseOpen refuse;
    for (const int error : {EACCES, EIO, EMFILE}) {
        refuse.error = error;
        SetFaultInjector(&refuse);
        const Status status = WriteProfileString(ini, ".ShellClassInfo", "CLSID", "{x}");
        SetFaultInjector(nullptr);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().code, error);
        const auto bytes = quillet::testing::ReadFile(ini);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
        EXPECT_EQ(ListTree(dir.path()), std::vector<std::string>{"desktop.ini"});
    }
}
#endif

}  // namespace
}  // namespace quillet::platform
