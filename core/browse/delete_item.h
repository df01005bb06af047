#pragma once

#include "core/browse/file_tree.h"

namespace quillet {

// Deletes from disk what a tree item stands for: its file, or every file below a folder and then
// the folders, from the bottom up. An item without children that is an empty folder on disk goes
// as a folder; a link (to a file or a folder) is removed as a link and never followed. Nothing is
// asked and no failure is reported: what cannot be removed stays on disk, and so do the folders
// above it, which are then not empty.
void DeleteItemFromDisk(const FileNode& node);

// Takes node, and everything below it, out of the tree and frees their records. False when the
// node is not in the tree.
bool RemoveFromTree(FileTree& tree, const FileNode& node);

}  // namespace quillet
