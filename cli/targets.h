#pragma once

#include <string>
#include <vector>

#include "core/browse/file_tree.h"
#include "core/protect/protected_folder.h"

namespace quillet::cli {

// Which tree the PATH arguments of a command are looked up in.
enum class TargetSide {
    Working,    // encryption: files of the working directory, never of its protected folder
    Protected,  // decryption and checks: protected files, named directly or by their original place
};

// The tree nodes the PATH arguments name, in argument order; the working directory (or, for the
// protected side, its protected folder) stands for every top-level node. args are relative to
// currentDir or absolute. A PATH outside the working directory, on the wrong side, or not in the
// tree is refused.
[[nodiscard]] std::vector<const FileNode*> FindTargets(const FileTree& tree, const PathSet& paths,
                                                       const std::vector<std::string>& args,
                                                       const std::string& currentDir, TargetSide side);

// The working directory as a path to show or to hand to the system: "/" for the root
// on Linux, "E:\" for a drive root on Windows.
[[nodiscard]] std::string WorkingDirPath(const PathSet& paths);

}  // namespace quillet::cli
