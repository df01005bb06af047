#include "core/browse/file_tree.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "core/platform/platform.h"
#include "core/protect/partial_file.h"

namespace quillet {

namespace {

// One folder whose listing the scan is working through. The scan keeps these on its own stack
// rather than recursing, so that a deep folder tree cannot exhaust the thread's stack.
struct OpenFolder {
    const std::string* path = nullptr;  // "" for the file-system root; owned by the caller or a node
    FileNodes* children = nullptr;
    std::vector<platform::DirEntry> entries;
    std::size_t next = 0;
};

// Lists a folder for the scan. A folder that cannot be listed gives no entries, so it stays an
// item without children; the user sees it and can still add it, and nothing else is lost.
OpenFolder ListForScan(const std::string& path, FileNodes& children) {
    OpenFolder folder{&path, &children, {}, 0};
    auto listing = platform::ListFolder(path);
    if (listing.ok()) {
        folder.entries = std::move(listing).value();
        // Sorted by name, byte by byte, as NTFS keeps a folder: the tree, the list and every run come
        // out in the same order each time, whatever order the file system lists in.
        std::sort(folder.entries.begin(), folder.entries.end(),
                  [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
        children.reserve(folder.entries.size());
    }
    return folder;
}

std::string ChildPath(const std::string& folderPath, std::string_view name) {
    std::string path;
    path.reserve(folderPath.size() + 1 + name.size());
    path += folderPath;
    path += platform::kSeparator;
    path += name;
    return path;
}

bool IsLeftOutFile(const std::string& path, const ScanExclusions& exclusions) {
    return platform::SamePath(path, exclusions.modulePath) || platform::SamePath(path, exclusions.desktopIniPath);
}

FileNode& Append(FileNodes& children, platform::DirEntry&& dirEntry, std::string&& path, std::string sizeText) {
    auto node = std::make_unique<FileNode>();
    node->entry.name = std::move(dirEntry.name);
    node->entry.path = std::move(path);
    node->entry.sizeText = std::move(sizeText);
    children.push_back(std::move(node));
    return *children.back();
}

// Adds one listed entry to its folder's children. Returns the node to scan into next, if the
// entry is a real folder; a link to a folder is shown but never followed, because a link cycle
// would never end and a link elsewhere would reach outside the working directory.
FileNode* AddEntry(OpenFolder& folder, platform::DirEntry& dirEntry, const ScanExclusions& exclusions,
                   std::vector<std::string>& removedPartials) {
    std::string path = ChildPath(*folder.path, dirEntry.name);
    if (dirEntry.kind == platform::EntryKind::File) {
        if (IsPartialFileName(dirEntry.name)) {
            // Unfinished output is never offered; one that no live run holds is a killed run's.
            if (platform::RemoveIfStale(*folder.path, dirEntry.name)) {
                removedPartials.push_back(std::move(path));
            }
            return nullptr;
        }
        if (IsLeftOutFile(path, exclusions)) {
            return nullptr;
        }
        std::string sizeText = SizeText(dirEntry.size);
        Append(*folder.children, std::move(dirEntry), std::move(path), std::move(sizeText));
        return nullptr;
    }
    if (platform::SamePath(path, exclusions.protectedDir) || IsPartialFileName(dirEntry.name)) {
        return nullptr;
    }
    const bool descend = dirEntry.kind == platform::EntryKind::Folder;
    FileNode& node = Append(*folder.children, std::move(dirEntry), std::move(path), {});
    return descend ? &node : nullptr;
}

}  // namespace

FileTree ScanFolder(const std::string& folder, const ScanExclusions& exclusions, std::stop_token stop) {
    FileTree tree;
    // Stored without a trailing separator, so that the paths below a root do not start with two.
    const std::string rootPath = platform::StoredFolderPath(folder);

    if (folder == exclusions.protectedDir && platform::IsLink(folder)) {
        return tree;
    }
    std::vector<OpenFolder> pending;
    pending.push_back(ListForScan(rootPath, tree.topLevel()));
    while (!pending.empty() && !stop.stop_requested()) {
        OpenFolder& current = pending.back();
        if (current.next == current.entries.size()) {
            pending.pop_back();
            continue;
        }
        platform::DirEntry& dirEntry = current.entries[current.next++];
        if (FileNode* subfolder = AddEntry(current, dirEntry, exclusions, tree.removedPartials())) {
            // Depth first: the subfolder's contents come before the next entry of this folder.
            pending.push_back(ListForScan(subfolder->entry.path, subfolder->children));
        }
    }
    return tree;
}

void ClearTree(FileTree& tree) {
    // Frees the last node of the innermost list whose last node has no children, until nothing is
    // left: every node goes after all of its children, without recursion.
    std::vector<FileNodes*> pending{&tree.topLevel()};
    while (!pending.empty()) {
        FileNodes* siblings = pending.back();
        if (siblings->empty()) {
            pending.pop_back();
        } else if (siblings->back()->hasChildren()) {
            pending.push_back(&siblings->back()->children);
        } else {
            siblings->pop_back();
        }
    }
}

std::size_t FileTree::recordCount() const {
    std::size_t count = 0;
    std::vector<const FileNodes*> pending{&m_topLevel};
    while (!pending.empty()) {
        const FileNodes* siblings = pending.back();
        pending.pop_back();
        count += siblings->size();
        for (const auto& node : *siblings) {
            if (node->hasChildren()) {
                pending.push_back(&node->children);
            }
        }
    }
    return count;
}

const FileNode* FileTree::find(std::string_view path) const {
    // Every path is its folder's path, a separator and its name, so the search only ever goes down
    // into the one folder whose path begins the wanted one: a handful of comparisons per level
    // instead of a walk over the whole tree.
    const FileNodes* siblings = &m_topLevel;
    while (siblings != nullptr) {
        const FileNodes* below = nullptr;
        for (const auto& node : *siblings) {
            const std::string& nodePath = node->entry.path;
            if (nodePath == path) {
                return node.get();
            }
            if (node->hasChildren() && path.size() > nodePath.size() && path.starts_with(nodePath) &&
                path[nodePath.size()] == platform::kSeparator) {
                below = &node->children;
                break;
            }
        }
        siblings = below;
    }
    return nullptr;
}

std::string SizeText(std::uint64_t length) {
    constexpr std::uint64_t kKilo = 1024;
    constexpr std::uint64_t kMega = 1024 * 1024;
    std::uint64_t amount = length;
    std::string_view unit = "B";
    if (length >= kMega) {
        amount = length >> 20;
        unit = "MB";
    } else if (length >= kKilo) {
        amount = length >> 10;
        unit = "KB";
    }
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, amount).ptr;
    std::string text(digits, end);
    text += unit;
    return text;
}

}  // namespace quillet
