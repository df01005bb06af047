/*
 * Exposes a FileTree to Qt views as a one-column tree model. Each index carries, as its internal
 * pointer, the folder that holds the item, so nodeAt resolves an item by its row among that
 * folder's children. parent() needs the folder's own place, which comes from the FolderIndex that
 * IndexFolders builds. The index is swapped in at endReplace and rebuilt at endRemoveItem, so it
 * matches the tree whenever a view asks for parents.
 */
#include "gui/file_tree_model.h"

#include <vector>

namespace quillet::gui {

// Walks the tree with an explicit stack instead of recursion; visiting order does not matter
// because every result goes into a map keyed by node.
FolderIndex IndexFolders(const FileTree& tree) {
    FolderIndex folders;
    std::vector<const FileNode*> pending;
    const auto visit = [&](const FileNodes& siblings, const FileNode* parent) {
        for (std::size_t row = 0; row < siblings.size(); ++row) {
            const FileNode* node = siblings[row].get();
            // A node without children is neither recorded nor descended into, so only nodes that
            // can be an index's internal pointer appear in the map.
            if (node->hasChildren()) {
                folders.emplace(node, FolderPlace{parent, static_cast<int>(row)});
                pending.push_back(node);
            }
        }
    };
    visit(tree.topLevel(), nullptr);
    while (!pending.empty()) {
        const FileNode* folder = pending.back();
        pending.pop_back();
        visit(folder->children, folder);
    }
    return folders;
}

FileTreeModel::FileTreeModel(const FileTree& tree, QObject* parent) : QAbstractItemModel(parent), m_tree(tree) {}

void FileTreeModel::beginReplace() {
    beginResetModel();
}

// The new index is installed before endResetModel, so views that query the model during the reset
// already see an index that matches the new tree.
void FileTreeModel::endReplace(FolderIndex folders) {
    m_folders = std::move(folders);
    endResetModel();
}

void FileTreeModel::beginRemoveItem(const QModelIndex& index) {
    beginRemoveRows(index.parent(), index.row(), index.row());
}

void FileTreeModel::endRemoveItem() {
    // Rows after the removed one moved up and the removed folders are gone: the index is rebuilt
    // from what is left, which costs one walk over the tree.
    m_folders = IndexFolders(m_tree);
    endRemoveRows();
}

const FileNodes& FileTreeModel::siblingsIn(const FileNode* folder) const {
    return folder != nullptr ? folder->children : m_tree.topLevel();
}

// For example, an index with row 2 and a null internal pointer names the third top-level node; a
// row past the end of its siblings gives nullptr instead of reading out of range.
const FileNode* FileTreeModel::nodeAt(const QModelIndex& index) const {
    if (!index.isValid()) {
        return nullptr;
    }
    const FileNodes& siblings = siblingsIn(static_cast<const FileNode*>(index.internalPointer()));
    const auto row = static_cast<std::size_t>(index.row());
    return row < siblings.size() ? siblings[row].get() : nullptr;
}

QModelIndex FileTreeModel::indexOf(const FileNode* node) const {
    if (node == nullptr) {
        return {};
    }
    // Only folders are indexed; a file is found among the children of its folder.
    const auto findIn = [&](const FileNode* folder) -> QModelIndex {
        const FileNodes& siblings = siblingsIn(folder);
        for (std::size_t row = 0; row < siblings.size(); ++row) {
            if (siblings[row].get() == node) {
                return createIndex(static_cast<int>(row), 0, const_cast<FileNode*>(folder));
            }
        }
        return {};
    };
    // A folder is found with one lookup. Otherwise the top level is scanned, then the children of
    // every indexed folder, so finding a file can cost a scan over all folders' children.
    if (auto it = m_folders.find(node); it != m_folders.end()) {
        return createIndex(it->second.row, 0, const_cast<FileNode*>(it->second.parent));
    }
    if (QModelIndex top = findIn(nullptr); top.isValid()) {
        return top;
    }
    for (const auto& [folder, place] : m_folders) {
        (void)place;
        if (QModelIndex found = findIn(folder); found.isValid()) {
            return found;
        }
    }
    return {};
}

// Rejects any column but 0, negative rows, a parent that no longer resolves, and rows past the
// folder's size; the new index stores the parent folder itself, nullptr at the top level, as its
// internal pointer.
QModelIndex FileTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) {
        return {};
    }
    const FileNode* folder = parent.isValid() ? nodeAt(parent) : nullptr;
    if (parent.isValid() && folder == nullptr) {
        return {};
    }
    if (static_cast<std::size_t>(row) >= siblingsIn(folder).size()) {
        return {};
    }
    return createIndex(row, 0, const_cast<FileNode*>(folder));
}

QModelIndex FileTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) {
        return {};
    }
    // The child's internal pointer is its folder, so the parent index is that folder's own place
    // in the index; a top-level item has a null pointer and gets the invisible root.
    const auto* folder = static_cast<const FileNode*>(child.internalPointer());
    if (folder == nullptr) {
        return {};
    }
    const auto it = m_folders.find(folder);
    // A folder missing from the index gives an invalid parent rather than a wrong one.
    if (it == m_folders.end()) {
        return {};
    }
    return createIndex(it->second.row, 0, const_cast<FileNode*>(it->second.parent));
}

int FileTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) {
        return static_cast<int>(m_tree.topLevel().size());
    }
    const FileNode* node = nodeAt(parent);
    return node != nullptr ? static_cast<int>(node->children.size()) : 0;
}

int FileTreeModel::columnCount(const QModelIndex& /*parent*/) const {
    return 1;
}

// Derived from rowCount, so a folder whose children were all removed shows no expand arrow.
bool FileTreeModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QVariant FileTreeModel::data(const QModelIndex& index, int role) const {
    // Display text and accessible text are both the node's record name; every other role is empty.
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) {
        return {};
    }
    const FileNode* node = nodeAt(index);
    return node != nullptr ? QVariant(QString::fromStdString(node->entry.name)) : QVariant();
}

}  // namespace quillet::gui
