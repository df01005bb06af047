/*
 * Turns a command's PATH arguments into nodes of a file tree. Each argument is made absolute
 * against currentDir by AbsoluteLexical. On the working side, a path in the protected folder or
 * outside the working directory is refused. On the protected side, an original place is first
 * mapped to its protected copy. Any unusable argument throws a Refusal through Refuse, so the
 * caller gets either every target or an exception.
 */
#include "cli/targets.h"

#include "cli/path_args.h"
#include "cli/refusal.h"
#include "core/platform/platform.h"

namespace quillet::cli {

namespace {

std::vector<const FileNode*> TopLevelOf(const FileTree& tree) {
    std::vector<const FileNode*> nodes;
    nodes.reserve(tree.topLevel().size());
    for (const auto& node : tree.topLevel()) {
        nodes.push_back(node.get());
    }
    return nodes;
}

// The folder itself counts, not only what lies below it, so naming the protected folder on the
// working side is refused too.
bool InProtectedFolder(const std::string& path, const PathSet& paths) {
    return path == paths.protectedDir || IsBelow(path, paths.protectedDir);
}

// The protected file or folder that a PATH of a decryption or check names: itself when it lies in
// the protected folder, else the protected copy of the original place it names.
std::string ProtectedPlaceOf(const std::string& path, const std::string& arg, const PathSet& paths) {
    // A path already inside the protected folder is looked up as it is.
    if (IsBelow(path, paths.protectedDir)) {
        return path;
    }
    if (const auto copy = ToProtectedPath(paths, path)) {
        return *copy;
    }
    // Refuse does not return, so no value is needed after it.
    Refuse(arg + ": not inside the working directory " + WorkingDirPath(paths));
}

std::vector<const FileNode*> FindWorking(const FileTree& tree, const PathSet& paths, const std::string& path,
                                         const std::string& arg) {
    // Naming the working directory itself selects every top-level node rather than a single one.
    if (path == WorkingDirPath(paths)) {
        return TopLevelOf(tree);
    }
    // Checked before the other refusals, so a path in the protected folder gets this message
    // rather than a more general one.
    if (InProtectedFolder(path, paths)) {
        Refuse(arg + ": inside the protected folder; protected files can only be decrypted");
    }
    if (!IsBelow(path, paths.currentDir)) {
        Refuse(arg + ": not inside the working directory " + WorkingDirPath(paths));
    }
    const FileNode* node = tree.find(path);
    if (node == nullptr) {
        Refuse(arg + ": not found in the working directory");
    }
    return {node};
}

std::vector<const FileNode*> FindProtected(const FileTree& tree, const PathSet& paths, const std::string& path,
                                           const std::string& arg) {
    // The working directory is the original place of the protected folder as a whole.
    if (path == paths.protectedDir || path == WorkingDirPath(paths)) {
        return TopLevelOf(tree);
    }
    const FileNode* node = tree.find(ProtectedPlaceOf(path, arg, paths));
    if (node == nullptr) {
        Refuse(arg + ": not found in the protected folder " + paths.protectedDir);
    }
    return {node};
}

}  // namespace

std::vector<const FileNode*> FindTargets(const FileTree& tree, const PathSet& paths,
                                         const std::vector<std::string>& args, const std::string& currentDir,
                                         TargetSide side) {
    std::vector<const FileNode*> targets;
    for (const std::string& arg : args) {
        // Relative arguments resolve against currentDir by text alone, so "../x" typed in a
        // subfolder names the x beside that subfolder.
        const std::string path = AbsoluteLexical(arg, currentDir);
        const auto found =
            side == TargetSide::Working ? FindWorking(tree, paths, path, arg) : FindProtected(tree, paths, path, arg);
        // Results are appended in argument order, with no merging: a path named twice yields its
        // nodes twice.
        targets.insert(targets.end(), found.begin(), found.end());
    }
    return targets;
}

std::string WorkingDirPath(const PathSet& paths) {
    return platform::SystemFolderPath(paths.currentDir);
}

}  // namespace quillet::cli
