#include "core/browse/processing_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillet {
namespace {

// Tree nodes built in memory: the list's rules depend only on the shape of the tree.
std::unique_ptr<FileNode> File(const std::string& path, const std::string& sizeText = "1B") {
    auto node = std::make_unique<FileNode>();
    node->entry = {path.substr(path.rfind('/') + 1), path, sizeText};
    return node;
}

std::unique_ptr<FileNode> Folder(const std::string& path, FileNodes children = {}) {
    auto node = File(path, "");
    node->children = std::move(children);
    return node;
}

template <class... Nodes>
FileNodes Siblings(Nodes&&... nodes) {
    FileNodes siblings;
    (siblings.push_back(std::forward<Nodes>(nodes)), ...);
    return siblings;
}

std::vector<std::string> PathsOf(const ProcessingList& list) {
    std::vector<std::string> paths;
    for (const ListRow& listRow : list.rows()) {
        paths.push_back(listRow.entry->path);
    }
    return paths;
}

std::vector<bool> ChecksOf(const ProcessingList& list) {
    std::vector<bool> checks;
    for (const ListRow& listRow : list.rows()) {
        checks.push_back(listRow.checked);
    }
    return checks;
}

TEST(ProcessingList, AddingARecordAgainMarksItsRowAndKeepsItsPlaceAndCheck) {
    const FileNodes files = Siblings(File("/w/a"), File("/w/b"));
    ProcessingList list;
    list.addItem(*files[0]);
    list.addItem(*files[1]);
    list.row(0).checked = false;

    list.addItem(*files[0]);

    ASSERT_EQ(PathsOf(list), (std::vector<std::string>{"/w/a", "/w/b"}));
    EXPECT_EQ(list.row(0).entry, &files[0]->entry);
    EXPECT_FALSE(list.row(0).checked);
    EXPECT_EQ(list.row(0).status, RowStatus::DuplicateRemoved);
    EXPECT_TRUE(list.row(1).checked);
    EXPECT_EQ(list.row(1).status, RowStatus::Waiting);
}

TEST(ProcessingList, RowsAreUniqueByRecordNotByPath) {
    // Two scans of the same folder give two records with the same path; each is its own row.
    const FileNodes files = Siblings(File("/w/a"), File("/w/a"));
    ProcessingList list;
    list.addItem(*files[0]);
    list.addItem(*files[1]);
    EXPECT_EQ(list.size(), 2);
    EXPECT_EQ(list.row(1).status, RowStatus::Waiting);
}

TEST(ProcessingList, AddFolderListsOnlyItemsWithoutChildrenFromTheFirstSibling) {
    auto deeper = Folder("/w/sub/deeper", Siblings(File("/w/sub/deeper/f3")));
    auto sub = Folder("/w/sub", Siblings(File("/w/sub/f2"), std::move(deeper)));
    const auto top = Folder("/w", Siblings(File("/w/f1"), std::move(sub), Folder("/w/empty"), File("/w/f4")));
    ProcessingList list;

    list.addFolder(top->children, 1);
    EXPECT_EQ(PathsOf(list), (std::vector<std::string>{"/w/sub/f2", "/w/sub/deeper/f3", "/w/empty", "/w/f4"}));
    EXPECT_EQ(list.row(2).entry->sizeText, "");  // an empty folder is a row of its own

    // The tree's Add command on the folder adds the one file that was left out and marks the rest.
    list.addNode(*top);
    EXPECT_EQ(PathsOf(list), (std::vector<std::string>{"/w/sub/f2", "/w/sub/deeper/f3", "/w/empty", "/w/f4", "/w/f1"}));
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(list.row(row).status, RowStatus::DuplicateRemoved) << row;
    }
    EXPECT_EQ(list.row(4).status, RowStatus::Waiting);
}

TEST(ProcessingList, AddNodeAddsAnItemWithoutChildrenItself) {
    const FileNodes nodes = Siblings(File("/w/a"), Folder("/w/empty"));
    ProcessingList list;
    list.addNode(*nodes[0]);
    list.addNode(*nodes[1]);
    EXPECT_EQ(PathsOf(list), (std::vector<std::string>{"/w/a", "/w/empty"}));
}

TEST(ProcessingList, CheckCommandsAndClear) {
    const FileNodes files = Siblings(File("/w/a"), File("/w/b"), File("/w/c"));
    ProcessingList list;
    list.addFolder(files);
    list.row(1).checked = false;

    list.invertChecks();
    EXPECT_EQ(ChecksOf(list), (std::vector<bool>{false, true, false}));
    list.invertChecks();
    EXPECT_EQ(ChecksOf(list), (std::vector<bool>{true, false, true}));
    list.checkAll();
    EXPECT_EQ(ChecksOf(list), (std::vector<bool>{true, true, true}));

    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(files[0]->entry.path, "/w/a");  // the records are the tree's and stay as they were
    // Clearing forgets the rows' records too, so adding one again is a new waiting row.
    list.addItem(*files[0]);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.row(0).status, RowStatus::Waiting);
}

TEST(ProcessingList, CommandsOnAnEmptyListChangeNothing) {
    ProcessingList list;
    list.checkAll();
    list.invertChecks();
    list.clear();
    list.addFolder({});
    EXPECT_TRUE(list.empty());
}

TEST(ProcessingList, AddsAHundredThousandFilesThroughTheIndex) {
    // A search of the rows for each new record would take minutes here; the index takes moments.
    constexpr int kFolders = 1000;
    constexpr int kFilesPerFolder = 100;
    FileNodes folders;
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = "/w/" + std::to_string(f);
        auto node = Folder(folder);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            node->children.push_back(File(folder + "/" + std::to_string(i)));
        }
        folders.push_back(std::move(node));
    }
    ProcessingList list;

    list.addFolder(folders);
    list.addFolder(folders);

    ASSERT_EQ(list.size(), kFolders * kFilesPerFolder);
    EXPECT_EQ(list.row(0).entry, &folders[0]->children[0]->entry);
    EXPECT_EQ(list.row(list.size() - 1).entry, &folders.back()->children.back()->entry);
    for (const ListRow& listRow : list.rows()) {
        ASSERT_EQ(listRow.status, RowStatus::DuplicateRemoved) << listRow.entry->path;
    }
}

TEST(ProcessingList, RemovingABranchTakesItsRowsAndKeepsTheIndexRight) {
    const FileNodes nodes = Siblings(File("/w/a"), Folder("/w/d", Siblings(File("/w/d/x"), File("/w/d/y"))), File("/w/b"));
    ProcessingList list;
    list.addItem(*nodes[0]);
    list.addFolder(nodes[1]->children);
    list.addItem(*nodes[2]);

    list.removeRowsFor(*nodes[1]);
    ASSERT_EQ(PathsOf(list), (std::vector<std::string>{"/w/a", "/w/b"}));

    // The rows that stayed moved up; a record added again marks its own row, and a removed one
    // comes back as a new row at the end.
    list.addItem(*nodes[2]);
    list.addItem(*nodes[1]->children[0]);
    EXPECT_EQ(PathsOf(list), (std::vector<std::string>{"/w/a", "/w/b", "/w/d/x"}));
    EXPECT_EQ(list.row(0).status, RowStatus::Waiting);
    EXPECT_EQ(list.row(1).status, RowStatus::DuplicateRemoved);
    EXPECT_EQ(list.row(2).status, RowStatus::Waiting);
}

TEST(BrowseState, RemovingAnItemTakesItsRowsBeforeItsRecordsGo) {
    BrowseState state;
    FileTree tree;
    tree.topLevel() = Siblings(File("/w/a"), Folder("/w/d", Siblings(File("/w/d/x"))));
    state.handOver(std::move(tree));
    const FileNode& folder = *state.tree().topLevel()[1];
    state.list().addItem(*folder.children[0]);
    state.list().addItem(*state.tree().topLevel()[0]);

    state.removeItem(folder);
    EXPECT_EQ(PathsOf(state.list()), std::vector<std::string>{"/w/a"});
    EXPECT_EQ(state.tree().recordCount(), 1u);
    EXPECT_NE(state.tree().find("/w/a"), nullptr);
}

}  // namespace
}  // namespace quillet
