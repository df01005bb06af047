#pragma once

#include <string>

#include "core/browse/file_tree.h"

namespace quillet::cli {

// The tree as the window's tree view shows it, one line per item in tree order: two spaces of
// indent per level, the name, and for a file a tab and its size text.
[[nodiscard]] std::string TreeListing(const FileTree& tree);

}  // namespace quillet::cli
