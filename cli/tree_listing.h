#pragma once

#include <string>

#include "core/browse/file_tree.h"

namespace quillet::cli {

// The tree as the window's tree view shows it, one line per item in tree order: two spaces of
// indent per level, the name (quoted when it needs it), and for a file a tab and its size text.
[[nodiscard]] std::string TreeListing(const FileTree& tree);

// One JSON object a line per item, in tree order: its path below root, "file" or "folder", and a
// file's size text.
[[nodiscard]] std::string TreeListingJson(const FileTree& tree, const std::string& root);

// Calls visit(node, depth) for every node in tree order, depth first, without recursion, so that a
// deep tree cannot exhaust the thread's stack.
template <class Visit>
void ForEachNode(const FileTree& tree, Visit&& visit) {
    std::vector<std::pair<const FileNodes*, std::size_t>> pending{{&tree.topLevel(), 0}};
    while (!pending.empty()) {
        auto& [siblings, next] = pending.back();
        if (next == siblings->size()) {
            pending.pop_back();
            continue;
        }
        const FileNode& node = *(*siblings)[next++];
        visit(node, pending.size() - 1);
        if (node.hasChildren()) {
            pending.emplace_back(&node.children, 0);
        }
    }
}

}  // namespace quillet::cli
