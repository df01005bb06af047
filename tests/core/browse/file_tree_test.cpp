#include "core/browse/file_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "core/browse/processing_list.h"
#include "core/platform/platform.h"
#include "core/protect/partial_file.h"
#include "support/file_system.h"
#include "support/temp_dir.h"
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include "support/ordinary_user.h"
#endif

namespace quillet {
namespace {

using testing::LinkTo;
using testing::MakeFolders;
using testing::MakeLink;
using testing::SystemForm;
using testing::TempDir;
using testing::WriteFile;

// One line per record, relative to the scanned folder: "path|size text|child count", sorted, so a
// whole tree is compared in one assertion. Paths are written with "/" on every system.
void Describe(const FileNodes& nodes, const std::string& root, std::vector<std::string>& lines) {
    for (const auto& node : nodes) {
        std::string relative = node->entry.path.substr(root.size() + 1);
        std::replace(relative.begin(), relative.end(), platform::kSeparator, '/');
        lines.push_back(relative + "|" + node->entry.sizeText + "|" + std::to_string(node->children.size()));
        Describe(node->children, root, lines);
    }
}

std::vector<std::string> Describe(const FileTree& tree, const std::string& root) {
    std::vector<std::string> lines;
    Describe(tree.topLevel(), root, lines);
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> NamesOf(const FileNodes& nodes) {
    std::vector<std::string> names;
    for (const auto& node : nodes) {
        names.push_back(node->entry.name);
    }
    return names;
}

// The names a listing of folder gives, sorted byte by byte, less the ones the scan must leave out.
std::vector<std::string> ListedNamesWithout(const std::string& folder, const std::vector<std::string>& leftOut) {
    auto listing = platform::ListFolder(folder);
    EXPECT_TRUE(listing.ok());
    std::vector<std::string> names;
    for (const auto& dirEntry : listing.value()) {
        if (std::find(leftOut.begin(), leftOut.end(), dirEntry.name) == leftOut.end()) {
            names.push_back(dirEntry.name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A working directory with everything a scan treats specially: the three left-out paths next to
// same-named entries deeper down that are listed, unfinished output and an empty folder.
class ScanFixture : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(dir / "a.txt", std::string(5, 'a'));
        MakeFolders(dir / "sub/.Protected");
        WriteFile(dir / "sub/b.bin", std::string(2048, 'b'));
        WriteFile(dir / "sub/.Protected/inner.txt", "i");
        WriteFile(dir / "sub/quillet", "program-named file");
        WriteFile(dir / "sub/desktop.ini", "[x]");
        WriteFile(dir / ("sub/" + PartialFileName("b.bin", 0)), "partial");
        MakeFolders(dir / "empty");
        MakeFolders(dir / ".Protected");
        WriteFile(dir / ".Protected/desktop.ini", "[x]");
        WriteFile(dir / "quillet", "the program");
        WriteFile(dir / "desktop.ini", "[x]");
        WriteFile(dir / PartialFileName("a.txt", 1), "partial");
        MakeFolders(dir / PartialFileName("staging", 0));
    }

    [[nodiscard]] ScanExclusions exclusions() const {
        return {dir / ".Protected", dir / "quillet", dir / "desktop.ini"};
    }

    TempDir dir;
};

TEST_F(ScanFixture, ListsEverythingButTheLeftOutPaths) {
    const FileTree tree = ScanFolder(dir.path(), exclusions());

    const std::vector<std::string> expected = {
        "a.txt|5B|0",        "empty||0",        "sub/.Protected/inner.txt|1B|0",
        "sub/.Protected||1", "sub/b.bin|2KB|0", "sub/desktop.ini|3B|0",
        "sub/quillet|18B|0", "sub||4",
    };
    EXPECT_EQ(Describe(tree, dir.path()), expected);
    EXPECT_EQ(tree.recordCount(), expected.size());
}

#ifndef _WIN32  // on Windows a name that differs only in letter case is the same name
TEST_F(ScanFixture, AFolderWhoseNameDiffersOnlyInCaseIsNotTheProtectedFolder) {
    MakeFolders(dir / ".protected");
    const FileTree tree = ScanFolder(dir.path(), exclusions());
    EXPECT_NE(tree.find(dir / ".protected"), nullptr);
    EXPECT_EQ(tree.find(dir / ".Protected"), nullptr);
}
#else
// On Windows the protected folder keeps its place whatever letter case it has on disk: listed under
// another spelling, its copies would be offered for encryption a second time.
TEST(ScanFolder, TheProtectedFolderIsLeftOutInAnyLetterCase) {
    const TempDir dir;
    MakeFolders(dir / ".protected");
    WriteFile(dir / ".protected/copy.bin", std::string(2048, 'c'));
    WriteFile(dir / "DESKTOP.INI", "[x]");
    const FileTree tree = ScanFolder(dir.path(), {dir / ".Protected", dir / "quillet.exe", dir / "desktop.ini"});
    EXPECT_TRUE(tree.topLevel().empty());
}
#endif

// Links to folders are shown but never descended into, one of them a cycle back to the root; a
// link to a file is listed with the size of the file it points to.
TEST(ScanFolder, LinksAreShownButNeverFollowed) {
    const TempDir dir;
    WriteFile(dir / "a.txt", std::string(5, 'a'));
    MakeFolders(dir / "sub");
    WriteFile(dir / "sub/b.bin", std::string(2048, 'b'));
    MakeFolders(dir / "cycle");
    if (!MakeLink("../a.txt", dir / "sub/link_to_a", LinkTo::File) ||
        !MakeLink("sub", dir / "link_to_sub", LinkTo::Folder) || !MakeLink("..", dir / "cycle/back", LinkTo::Folder)) {
        GTEST_SKIP() << testing::kNoLinksHere;
    }
    const FileTree tree = ScanFolder(dir.path(), {});

    EXPECT_EQ(Describe(tree, dir.path()),
              (std::vector<std::string>{"a.txt|5B|0", "cycle/back||0", "cycle||1", "link_to_sub||0", "sub/b.bin|2KB|0",
                                        "sub/link_to_a|5B|0", "sub||2"}));
}

TEST_F(ScanFixture, SortsEachFolderByNameAndKeepsFullPaths) {
    const FileTree tree = ScanFolder(dir.path(), exclusions());

    const std::vector<std::string> leftOutAtRoot = {".Protected", "quillet", "desktop.ini", PartialFileName("a.txt", 1),
                                                    PartialFileName("staging", 0)};
    EXPECT_EQ(NamesOf(tree.topLevel()), ListedNamesWithout(dir.path(), leftOutAtRoot));
    const FileNode* sub = tree.find(dir / "sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(NamesOf(sub->children), ListedNamesWithout(dir / "sub", {PartialFileName("b.bin", 0)}));

    const FileNode* inner = tree.find(dir / "sub/.Protected/inner.txt");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->entry.name, "inner.txt");
    EXPECT_EQ(tree.find(dir / "sub/.Protected/missing"), nullptr);
    EXPECT_EQ(tree.find("sub/b.bin"), nullptr);  // whole paths only
}

TEST_F(ScanFixture, EmptyExclusionsLeaveOutOnlyUnfinishedOutput) {
    const FileTree tree = ScanFolder(dir.path(), {});

    EXPECT_NE(tree.find(dir / ".Protected/desktop.ini"), nullptr);
    EXPECT_NE(tree.find(dir / "quillet"), nullptr);
    EXPECT_NE(tree.find(dir / "desktop.ini"), nullptr);
    EXPECT_EQ(tree.find(dir / PartialFileName("a.txt", 1)), nullptr);
}

// The search goes down into the first folder whose path begins the wanted one followed by a
// separator: "sub" must not be taken for the way to "sub2/x", whichever comes first. Paths are
// written the Linux way and used in the system's own form.
TEST(FileTreeFind, SiblingsWhosePathsArePrefixesOfEachOther) {
    FileTree tree;
    auto folder = [](const std::string& path, std::vector<std::string> files) {
        auto node = std::make_unique<FileNode>();
        node->entry = FileEntry{path.substr(path.rfind('/') + 1), SystemForm(path), ""};
        for (const std::string& file : files) {
            auto child = std::make_unique<FileNode>();
            child->entry = FileEntry{file, SystemForm(path + "/" + file), "1KB"};
            node->children.push_back(std::move(child));
        }
        return node;
    };
    tree.topLevel().push_back(folder("/w/sub", {"x", "y"}));
    tree.topLevel().push_back(folder("/w/sub2", {"x"}));
    tree.topLevel().push_back(folder("/w/su", {"b2"}));
    const FileNode* found = tree.find(SystemForm("/w/sub2/x"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->entry.path, SystemForm("/w/sub2/x"));
    EXPECT_EQ(tree.find(SystemForm("/w/sub/x"))->entry.path, SystemForm("/w/sub/x"));
    EXPECT_EQ(tree.find(SystemForm("/w/su/b2"))->entry.path, SystemForm("/w/su/b2"));
    EXPECT_EQ(tree.find(SystemForm("/w/sub2/y")), nullptr);
    EXPECT_EQ(tree.find(SystemForm("/w/sub2"))->entry.path, SystemForm("/w/sub2"));
}

TEST_F(ScanFixture, StopRequestedBeforeTheScanFindsNothing) {
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(ScanFolder(dir.path(), exclusions(), stop.get_token()).empty());
}

TEST_F(ScanFixture, ClearTreeFreesEveryRecord) {
    FileTree tree = ScanFolder(dir.path(), exclusions());
    ASSERT_FALSE(tree.empty());
    ClearTree(tree);
    EXPECT_TRUE(tree.empty());
    EXPECT_EQ(tree.recordCount(), 0u);
}

TEST_F(ScanFixture, HandOverReplacesTheTreeAfterTheRowsAreGone) {
    BrowseState state;
    state.handOver(ScanFolder(dir.path(), exclusions()));
    const std::size_t recordsPerScan = state.tree().recordCount();
    state.list().addFolder(state.tree().topLevel());
    ASSERT_FALSE(state.list().empty());

    state.handOver(ScanFolder(dir.path(), exclusions()));

    EXPECT_TRUE(state.list().empty());
    EXPECT_EQ(state.tree().recordCount(), recordsPerScan);
    // New rows refer to the new tree's records, and nothing of the old rows' index is left over.
    state.list().addFolder(state.tree().topLevel());
    ASSERT_FALSE(state.list().empty());
    for (const ListRow& listRow : state.list().rows()) {
        EXPECT_EQ(listRow.status, RowStatus::Waiting) << listRow.entry->path;
        const FileNode* node = state.tree().find(listRow.entry->path);
        ASSERT_NE(node, nullptr) << listRow.entry->path;
        EXPECT_EQ(&node->entry, listRow.entry);
    }
}

// A folder that cannot be listed is made with permission bits and a second user; Windows refuses
// through access control lists instead, which Wine does not enforce.
#ifndef _WIN32
using testing::AsOrdinaryUser;
using testing::ChildCheck;
using testing::ChildResult;

// Scans a folder with an unlistable subfolder and checks that the subfolder is still shown, as an
// item without children, and that the scan went on past it. Returns what went wrong, or "".
std::string CheckUnlistableFolder(const std::string& root) {
    const FileTree tree = ScanFolder(root, {});
    const FileNode* locked = tree.find(root + "/locked");
    if (locked == nullptr) {
        return "the unlistable folder is missing";
    }
    if (locked->hasChildren() || !locked->entry.sizeText.empty()) {
        return "the unlistable folder is not a plain folder item";
    }
    if (tree.find(root + "/after/file.txt") == nullptr) {
        return "the scan stopped at the unlistable folder";
    }
    return "";
}

TEST(ScanFolder, FolderThatCannotBeListedStaysAnItemWithoutChildren) {
    TempDir dir;
    MakeFolders(dir / "locked/inside");
    MakeFolders(dir / "after");
    WriteFile(dir / "after/file.txt", "x");
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir / "after").c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir / "locked").c_str(), 0), 0);

    if (geteuid() != 0) {
        if (platform::ListFolder(dir / "locked").ok()) {
            GTEST_SKIP() << "this user can list a folder with mode 000";
        }
        EXPECT_EQ(CheckUnlistableFolder(dir.path()), "");
        return;
    }
    const std::string root = dir.path();
    const ChildResult result = AsOrdinaryUser([&root] {
        // The check needs a user who may list the root and is refused the locked folder.
        if (!platform::ListFolder(root).ok() || platform::ListFolder(root + "/locked").ok()) {
            return ChildCheck{false, ""};
        }
        return ChildCheck{true, CheckUnlistableFolder(root)};
    });
    if (result == ChildResult::CannotTest) {
        GTEST_SKIP() << "running as root, and cannot become an ordinary user who is refused the folder";
    }
    EXPECT_EQ(result, ChildResult::Passed);
}
#endif

// Names that a locale-aware or case-folding sort would put elsewhere: byte order puts upper case
// before lower case (and "_" between them), and multi-byte UTF-8 and stray high bytes after ASCII.
TEST(ScanFolder, OrderIsByteOrderOfTheNamesWhateverTheyWereCreatedIn) {
    const TempDir dir;
#ifdef _WIN32
    // Names there are UTF-16 and letter case does not tell them apart: no stray byte, no "a" beside "A".
    const std::vector<std::string> created = {"b.txt", "中", "C", "_", "a", "10", "9"};
    const std::vector<std::string> byteOrder = {"10", "9", "C", "_", "a", "b.txt", "中"};
#else
    const std::vector<std::string> created = {"b", "\xFF", "中", "B", "a.txt", "A", "_", "a", "10", "9"};
    const std::vector<std::string> byteOrder = {"10", "9", "A", "B", "_", "a", "a.txt", "b", "中", "\xFF"};
#endif
    for (const std::string& name : created) {
        WriteFile(dir / name, "x");
    }
    const FileTree tree = ScanFolder(dir.path(), {});
    EXPECT_EQ(NamesOf(tree.topLevel()), byteOrder);
}

TEST(SizeText, CutsToTheUnit) {
    const struct {
        std::uint64_t length;
        const char* text;
    } cases[] = {
        {0, "0B"},           {1, "1B"},        {1023, "1023B"},  {1024, "1KB"},          {1535, "1KB"},
        {1048575, "1023KB"}, {1048576, "1MB"}, {1572863, "1MB"}, {5ull << 30, "5120MB"}, {~0ull, "17592186044415MB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SizeText(c.length), c.text) << c.length;
    }
}

}  // namespace
}  // namespace quillet
