#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/browse/file_entry.h"

namespace quillet {

// One item of the file tree. It owns its record and its children; an item "has child items" when
// it has child nodes, which is how the list and the tree commands tell folders from files.
struct FileNode {
    FileEntry entry;
    std::vector<std::unique_ptr<FileNode>> children;

    [[nodiscard]] bool hasChildren() const { return !children.empty(); }
};

using FileNodes = std::vector<std::unique_ptr<FileNode>>;

// The files and folders below one root folder, each folder's entries sorted by name (byte order),
// depth first.
class FileTree {
public:
    [[nodiscard]] const FileNodes& topLevel() const { return m_topLevel; }
    FileNodes& topLevel() { return m_topLevel; }
    [[nodiscard]] bool empty() const { return m_topLevel.empty(); }
    // Every record in the tree, folders included.
    [[nodiscard]] std::size_t recordCount() const;
    // The node whose record has exactly this full path, or nullptr.
    [[nodiscard]] const FileNode* find(std::string_view path) const;

    // The partial files left by killed runs that the scan met and removed (full paths), for the
    // front end to mention. A partial file being written by a live run is never removed.
    [[nodiscard]] const std::vector<std::string>& removedPartials() const { return m_removedPartials; }
    std::vector<std::string>& removedPartials() { return m_removedPartials; }

private:
    FileNodes m_topLevel;
    std::vector<std::string> m_removedPartials;
};

// The three paths a scan leaves out, compared with an entry's whole full path, byte for byte.
struct ScanExclusions {
    std::string protectedDir;    // the working directory's protected folder
    std::string modulePath;      // the running program
    std::string desktopIniPath;  // the protected folder's settings file
};

// Lists folder (an absolute path; "" is the file-system root) and everything below it into a new
// tree, each folder's entries sorted by name in byte order. A folder that cannot be listed becomes
// an item without children; a link to a folder is listed but never descended into; unfinished
// output of a run (see partial_file.h), file or folder, is left out, and a partial file that no
// live run is writing is removed (removedPartials). When folder is the protected folder and that
// is a link, the tree is empty: the protected folder is never used through a link.
// A stop request ends the scan early with what was found so far.
[[nodiscard]] FileTree ScanFolder(const std::string& folder, const ScanExclusions& exclusions,
                                  std::stop_token stop = {});

// Empties the tree and frees every record in it, children before their parents.
void ClearTree(FileTree& tree);

// "%dB", "%dKB" or "%dMB" of a file length, cut (not rounded) to the unit.
[[nodiscard]] std::string SizeText(std::uint64_t length);

}  // namespace quillet
