#pragma once

#include <QAbstractItemModel>
#include <unordered_map>

#include "core/browse/file_tree.h"

namespace quillet::gui {

// Where a folder node stands: the folder that holds it (nullptr at the top level) and its row.
struct FolderPlace {
    const FileNode* parent = nullptr;
    int row = 0;
};
// Every node with children, so that the model finds an item's parent without a pointer in the
// node. Built off the user-interface thread, together with the tree it describes.
using FolderIndex = std::unordered_map<const FileNode*, FolderPlace>;
[[nodiscard]] FolderIndex IndexFolders(const FileTree& tree);

// The file tree as the tree view shows it: one column, each item labelled with its record's name.
// An index's internal pointer is the folder node that holds the item (nullptr at the top level),
// so an item is found from its folder and its row.
class FileTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit FileTreeModel(const FileTree& tree, QObject* parent = nullptr);

    // Brackets every replacement of the whole tree; the index belongs to the new tree.
    void beginReplace();
    void endReplace(FolderIndex folders);

    // Removes the item at index from the view; the caller removes the node from the tree between
    // the two calls.
    void beginRemoveItem(const QModelIndex& index);
    void endRemoveItem();

    [[nodiscard]] const FileNode* nodeAt(const QModelIndex& index) const;
    [[nodiscard]] QModelIndex indexOf(const FileNode* node) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    [[nodiscard]] const FileNodes& siblingsIn(const FileNode* folder) const;

    const FileTree& m_tree;
    FolderIndex m_folders;
};

}  // namespace quillet::gui
