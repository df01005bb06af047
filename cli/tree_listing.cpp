/*
 * Renders a file tree through ForEachNode, either as indented text or as one JSON object per node,
 * quoting names and paths with the quoting helpers.
 */
#include "cli/tree_listing.h"

#include "cli/path_args.h"
#include "cli/quoting.h"

namespace quillet::cli {

std::string TreeListing(const FileTree& tree) {
    std::string out;
    ForEachNode(tree, [&](const FileNode& node, std::size_t depth) {
        // Two spaces per depth level, so a name at depth 2 starts after four spaces.
        out.append(2 * depth, ' ');
        out += QuotedName(node.entry.name);
        // Only a file has a size text; a folder's is empty.
        if (!node.entry.sizeText.empty()) {
            out += '\t';
            out += node.entry.sizeText;
        }
        out += '\n';
    });
    return out;
}

std::string TreeListingJson(const FileTree& tree, const std::string& root) {
    std::string out;
    ForEachNode(tree, [&](const FileNode& node, std::size_t /*depth*/) {
        const FileEntry& entry = node.entry;
        out += '{';
        // Paths below root are shown relative to it; any other path keeps its full form.
        AppendJsonPath(out, "path", RelativeTo(entry.path, root));
        // An empty size text marks a folder, the same test the text listing uses.
        out += entry.sizeText.empty() ? ", \"type\": \"folder\"" : ", \"type\": \"file\", \"size\": ";
        if (!entry.sizeText.empty()) {
            AppendJsonString(out, entry.sizeText);
        }
        out += "}\n";
    });
    return out;
}

}  // namespace quillet::cli
