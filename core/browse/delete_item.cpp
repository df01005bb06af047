#include "core/browse/delete_item.h"

#include <algorithm>
#include <vector>

#include "core/platform/platform.h"

namespace quillet {

namespace {

void RemoveLeaf(const FileEntry& entry) {
    // A file or a link goes with the first call; an empty real folder is not a file and goes with
    // the second. Neither call follows a link.
    if (!platform::RemoveFile(entry.path).ok()) {
        (void)platform::RemoveFolder(entry.path);
    }
}

}  // namespace

void DeleteItemFromDisk(const FileNode& node) {
    // Depth first with an explicit stack, so that a deep tree cannot exhaust the thread's stack;
    // a folder is removed once all of its children have been visited.
    struct Pending {
        const FileNode* node;
        std::size_t nextChild;
    };
    std::vector<Pending> pending{{&node, 0}};
    while (!pending.empty()) {
        Pending& top = pending.back();
        if (!top.node->hasChildren()) {
            RemoveLeaf(top.node->entry);
            pending.pop_back();
        } else if (top.nextChild < top.node->children.size()) {
            const FileNode* child = top.node->children[top.nextChild++].get();
            pending.push_back({child, 0});
        } else {
            (void)platform::RemoveFolder(top.node->entry.path);
            pending.pop_back();
        }
    }
}

bool RemoveFromTree(FileTree& tree, const FileNode& node) {
    std::vector<FileNodes*> pending{&tree.topLevel()};
    while (!pending.empty()) {
        FileNodes* siblings = pending.back();
        pending.pop_back();
        const auto found =
            std::find_if(siblings->begin(), siblings->end(),
                         [&](const std::unique_ptr<FileNode>& candidate) { return candidate.get() == &node; });
        if (found != siblings->end()) {
            // The removed branch is freed without recursion, as a tree of its own.
            FileTree branch;
            branch.topLevel().push_back(std::move(*found));
            siblings->erase(found);
            ClearTree(branch);
            return true;
        }
        for (auto& sibling : *siblings) {
            if (sibling->hasChildren()) {
                pending.push_back(&sibling->children);
            }
        }
    }
    return false;
}

}  // namespace quillet
