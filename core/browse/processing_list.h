#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "core/browse/file_tree.h"
#include "core/protect/row_status.h"
#include "core/protect/run_rows.h"

namespace quillet {

// One row of the processing list. It refers to a record of the file tree and never owns it.
struct ListRow {
    const FileEntry* entry = nullptr;
    bool checked = true;
    RowStatus status = RowStatus::Waiting;
};

// The files the next run will process, unique by record identity, in the order they were added.
class ProcessingList {
public:
    // Adds the node's record as a checked "waiting" row; a record that has a row already only
    // marks that row as a duplicate.
    void addItem(const FileNode& node);
    // Adds, depth first, every item without children below the siblings from first on.
    void addFolder(const FileNodes& siblings, std::size_t first = 0);
    // The tree's Add command: a node with children adds its contents, any other node itself.
    void addNode(const FileNode& node);

    // Removes the rows of node's record and of every record below it, keeping the others in order.
    void removeRowsFor(const FileNode& node);

    void checkAll();
    void invertChecks();
    void clear();

    [[nodiscard]] int size() const { return static_cast<int>(m_rows.size()); }
    [[nodiscard]] bool empty() const { return m_rows.empty(); }
    [[nodiscard]] const ListRow& row(int index) const { return m_rows[static_cast<std::size_t>(index)]; }
    ListRow& row(int index) { return m_rows[static_cast<std::size_t>(index)]; }
    [[nodiscard]] const std::vector<ListRow>& rows() const { return m_rows; }

private:
    std::vector<ListRow> m_rows;
    std::unordered_map<const FileEntry*, std::size_t> m_rowOfRecord;
};

// The tree and the list together, so that a new tree is handed over only after every row that
// refers to the old one is gone.
class BrowseState {
public:
    [[nodiscard]] const FileTree& tree() const { return m_tree; }
    [[nodiscard]] ProcessingList& list() { return m_list; }
    [[nodiscard]] const ProcessingList& list() const { return m_list; }
    void handOver(FileTree fresh);
    // Empties the list and gives the tree away, so that its records can be freed elsewhere: the
    // window frees a large tree on its worker rather than on its user-interface thread.
    [[nodiscard]] FileTree takeTree();
    // Takes an item out of the tree, after the rows that refer to its records have gone.
    void removeItem(const FileNode& node);

private:
    FileTree m_tree;
    ProcessingList m_list;  // declared after the tree, so it goes first when the state is destroyed
};

// Runs over a processing list held in memory, as the command line and the tests use it.
class ListRunRows : public RunRows {
public:
    explicit ListRunRows(ProcessingList& list) : m_list(list) {}

    int rowCount() override { return m_list.size(); }
    bool isChecked(int row) override { return m_list.row(row).checked; }
    void setChecked(int row, bool checked) override { m_list.row(row).checked = checked; }
    const FileEntry& entry(int row) override { return *m_list.row(row).entry; }
    void setStatus(int row, RowStatus status) override { m_list.row(row).status = status; }
    void showRow(int /*row*/) override {}
    void setProgressRange(int high) override { m_progressHigh = high; }
    void setProgressPos(int pos) override { m_progressPositions.push_back(pos); }

    [[nodiscard]] int progressHigh() const { return m_progressHigh; }
    [[nodiscard]] const std::vector<int>& progressPositions() const { return m_progressPositions; }

private:
    ProcessingList& m_list;
    int m_progressHigh = 0;
    std::vector<int> m_progressPositions;
};

}  // namespace quillet
