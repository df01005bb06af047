#include "cli/tree_listing.h"

#include <utility>
#include <vector>

namespace quillet::cli {

namespace {

void AppendLine(std::string& out, const FileEntry& entry, std::size_t depth) {
    out.append(2 * depth, ' ');
    out += entry.name;
    // Only a file has a size text; a folder's is empty.
    if (!entry.sizeText.empty()) {
        out += '\t';
        out += entry.sizeText;
    }
    out += '\n';
}

}  // namespace

std::string TreeListing(const FileTree& tree) {
    std::string out;
    // Each pending level is a list of siblings and the next of them to show; the depth is the
    // stack's height. An explicit stack keeps a deep tree from exhausting the thread's stack.
    std::vector<std::pair<const FileNodes*, std::size_t>> pending{{&tree.topLevel(), 0}};
    while (!pending.empty()) {
        auto& [siblings, next] = pending.back();
        if (next == siblings->size()) {
            pending.pop_back();
            continue;
        }
        const FileNode& node = *(*siblings)[next++];
        AppendLine(out, node.entry, pending.size() - 1);
        if (node.hasChildren()) {
            pending.emplace_back(&node.children, 0);
        }
    }
    return out;
}

}  // namespace quillet::cli
