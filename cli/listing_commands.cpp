// The commands that only look: list, status and info.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/path_args.h"
#include "cli/quoting.h"
#include "cli/refusal.h"
#include "cli/report.h"
#include "cli/targets.h"
#include "cli/tree_listing.h"
#include "cli/workspace.h"
#include "core/platform/platform.h"
#include "core/protect/protected_summary.h"

namespace quillet::cli {

namespace {

// Where a file of the working directory stands with its protected copy.
struct FileState {
    std::string_view code;
    std::string_view text;
};
constexpr FileState kProtected{"protected", "protected"};
constexpr FileState kChanged{"changed", "changed since protected"};
constexpr FileState kNotProtected{"not-protected", "not protected"};
constexpr FileState kCopyOnly{"copy-only", "protected copy without original"};

// Collects a pointer to each entry of the tree that has a size text; entries with an empty size
// text are left out. The pointers point into the tree, so the tree must outlive the returned
// vector.
std::vector<const FileEntry*> FilesOf(const FileTree& tree) {
    std::vector<const FileEntry*> files;
    ForEachNode(tree, [&](const FileNode& node, std::size_t /*depth*/) {
        if (!node.entry.sizeText.empty()) {
            files.push_back(&node.entry);
        }
    });
    return files;
}

// The original places the status PATH arguments name: in the working directory, or given by their
// protected copy. Each must name something in one of the two trees.
std::vector<std::string> StatusScopes(const Workspace& workspace, const std::vector<std::string>& args,
                                      const FileTree& working, const FileTree& copies) {
    // Each argument becomes one scope. Naming the protected folder itself stands for the whole
    // working directory, and a path inside the protected folder is turned into its original place,
    // so a copy and its original select the same files.
    const PathSet& paths = workspace.paths;
    std::vector<std::string> scopes;
    for (const std::string& arg : args) {
        std::string path = AbsoluteLexical(arg, workspace.argumentBase);
        if (path == paths.protectedDir) {
            path = WorkingDirPath(paths);
        } else if (const auto restored = ToRestoredPath(paths, path)) {
            path = *restored;
        }
        // The whole working directory is stored as an empty scope, which InScopes matches against
        // every path.
        const bool whole = path == WorkingDirPath(paths);
        if (!whole && !IsBelow(path, paths.currentDir)) {
            Refuse(QuotedName(arg) + ": not inside the working directory " + WorkingDirPath(paths));
        }
        const auto copy = ToProtectedPath(paths, path);
        // A path that exists in neither tree is refused here, before PrintStatus builds any
        // output, so a bad argument prints no partial listing.
        if (!whole && working.find(path) == nullptr && (!copy || copies.find(*copy) == nullptr)) {
            Refuse(QuotedName(arg) + ": not found in the working directory or its protected folder");
        }
        scopes.push_back(whole ? std::string() : path);
    }
    return scopes;
}

// A path is in scope when some scope is empty, equal to the path, or an ancestor of it; with no
// scopes at all nothing matches.
bool InScopes(const std::string& path, const std::vector<std::string>& scopes) {
    for (const std::string& scope : scopes) {
        if (scope.empty() || path == scope || IsBelow(path, scope)) {
            return true;
        }
    }
    return false;
}

// A file with no protected path, or whose copy is missing from the scanned copies, is not
// protected. It is changed only when both files' facts can be read and the original was modified
// later: original at 2000 ns and copy at 1500 ns gives changed, while equal times give protected.
// If either FactsOf fails, the file counts as protected.
FileState StateOf(const FileEntry& file, const FileTree& copies, const PathSet& paths) {
    const auto copy = ToProtectedPath(paths, file.path);
    if (!copy || copies.find(*copy) == nullptr) {
        return kNotProtected;
    }
    auto source = platform::FactsOf(file.path);
    auto copied = platform::FactsOf(*copy);
    if (source && copied && source.value().modifiedNs > copied.value().modifiedNs) {
        return kChanged;
    }
    return kProtected;
}

// JSON output gives one object per line with the path and the state's code; plain output gives the
// state's text, a tab and the quoted path.
void AppendStateLine(std::string& out, bool json, const std::string& path, const FileState& state) {
    if (json) {
        out += '{';
        AppendJsonPath(out, "path", path);
        out += ", \"status\": ";
        AppendJsonString(out, state.code);
        out += "}\n";
        return;
    }
    out += state.text;
    out += '\t';
    out += QuotedName(path);
    out += '\n';
}

// Both folders are scanned with the same exclusions. Working files are reported first with their
// state; then copies whose original is absent from the working scan are reported as copy-only. All
// lines are gathered and written in one call, and the result is always success.
int PrintStatus(const Workspace& workspace, const std::vector<std::string>& args, bool json) {
    const PathSet& paths = workspace.paths;
    const FileTree working = ScanFolder(paths.currentDir, ExclusionsOf(paths));
    const FileTree copies = ScanFolder(paths.protectedDir, ExclusionsOf(paths));
    NoteRemovedPartials(working);
    NoteRemovedPartials(copies);
    const std::vector<std::string> scopes =
        StatusScopes(workspace, args.empty() ? std::vector<std::string>{"."} : args, working, copies);
    std::string out;
    for (const FileEntry* file : FilesOf(working)) {
        if (InScopes(file->path, scopes)) {
            AppendStateLine(out, json, RelativeTo(file->path, paths.currentDir), StateOf(*file, copies, paths));
        }
    }
    // A copy that maps to no original place is skipped, and a copy-only line shows the copy's own
    // path, relative to the working directory.
    for (const FileEntry* copy : FilesOf(copies)) {
        const auto original = ToRestoredPath(paths, copy->path);
        if (original && InScopes(*original, scopes) && working.find(*original) == nullptr) {
            AppendStateLine(out, json, RelativeTo(copy->path, paths.currentDir), kCopyOnly);
        }
    }
    WriteOut(stdout, out);
    return kExitSuccess;
}

}  // namespace

// --status ignores --protected and reports the whole working directory, exactly as status with no
// PATH does.
int RunList(const GlobalOptions& global, const ListCommand& command) {
    const Workspace workspace = OpenWorkspace(global);
    if (command.status) {
        return PrintStatus(workspace, {}, command.json);
    }
    const PathSet& paths = workspace.paths;
    // Listing only looks: a missing protected folder is an empty listing, not a folder to make.
    const std::string& root = command.protectedFolder ? paths.protectedDir : paths.currentDir;
    // Only the listing of the protected folder notes that the folder is a link; the listing goes
    // on either way.
    if (command.protectedFolder && ProtectedFolderIsLink(paths)) {
        NoteProtectedFolderIsLink(paths.protectedDir);
    }
    const FileTree tree = ScanFolder(root, ExclusionsOf(paths));
    NoteRemovedPartials(tree);
    WriteOut(stdout, command.json ? TreeListingJson(tree, root) : TreeListing(tree));
    return kExitSuccess;
}

int RunStatus(const GlobalOptions& global, const StatusCommand& command) {
    return PrintStatus(OpenWorkspace(global), command.paths, command.json);
}

namespace {

// Every kind other than Strong is named fast.
std::string_view KindName(CipherKind kind) {
    return kind == CipherKind::Strong ? "strong" : "fast";
}

// "strong, bound, prefix 10 bytes, Argon2id 4 passes over 131072 KiB"
std::string SummaryText(const ProtectedSummary& summary) {
    // An invalid header ends the text at once, so kind, binding and prefix are only shown for a
    // header that parsed.
    if (!summary.headerValid) {
        return "not a protected file, or its header is damaged";
    }
    std::string text(KindName(summary.kind));
    text += summary.bound ? ", bound" : ", not bound";
    text += ", prefix " + std::to_string(summary.skipCount) + " bytes";
    // The Argon2id part appears only when the summary carries a cost.
    if (summary.cost) {
        text += ", Argon2id " + std::to_string(summary.cost->passes) + " passes over " +
                std::to_string(summary.cost->memoryKiB) + " KiB";
    }
    return text;
}

// An invalid header writes "cipher": null and nothing more. A valid strong, bound file with a
// 10-byte prefix adds , "cipher": "strong", "bound": true, "skip": 10, followed by the kdf object
// when a cost is present.
void AppendSummaryJson(std::string& out, const ProtectedSummary& summary) {
    out += ", \"cipher\": ";
    if (summary.headerValid) {
        AppendJsonString(out, KindName(summary.kind));
    } else {
        out += "null";
    }
    if (!summary.headerValid) {
        return;
    }
    out += std::string(", \"bound\": ") + (summary.bound ? "true" : "false");
    out += ", \"skip\": " + std::to_string(summary.skipCount);
    if (summary.cost) {
        out += ", \"kdf\": {\"passes\": " + std::to_string(summary.cost->passes) +
               ", \"memory_kib\": " + std::to_string(summary.cost->memoryKiB) + "}";
    }
}

// Which kind of protected file each path is, read from its header alone: no key is needed.
int RunInfoOnFiles(const Workspace& workspace, const InfoCommand& command) {
    // Every path is reported even after a failure. A single read error or invalid header turns the
    // exit status into kExitRowFailed. The lines show each path as typed, not as resolved.
    bool allValid = true;
    std::string out;
    for (const std::string& arg : command.paths) {
        const std::string path = AbsoluteLexical(arg, workspace.argumentBase);
        const Result<ProtectedSummary> summary = SummarizeProtectedFile(path);
        allValid = allValid && summary.ok() && summary.value().headerValid;
        if (command.json) {
            out += '{';
            AppendJsonPath(out, "path", arg);
            if (summary) {
                AppendSummaryJson(out, summary.value());
            } else {
                out += ", \"error\": ";
                AppendJsonString(out, summary.error().message());
            }
            out += "}\n";
        } else {
            out += QuotedName(arg) + ": " + (summary ? SummaryText(summary.value()) : summary.error().message()) + "\n";
        }
    }
    WriteOut(stdout, out);
    return allValid ? kExitSuccess : kExitRowFailed;
}

}  // namespace

// With PATH arguments, info describes those files; without them, it describes the workspace.
int RunInfo(const GlobalOptions& global, const InfoCommand& command) {
    const Workspace workspace = OpenWorkspace(global);
    if (!command.paths.empty()) {
        return RunInfoOnFiles(workspace, command);
    }
    const std::string dir = WorkingDirPath(workspace.paths);
    // A serial of 0 becomes null in JSON, while the plain output hands 0 to SerialShown like any
    // other value.
    const std::uint32_t serial = platform::VolumeSerialOf(dir);
    std::string out;
    if (command.json) {
        out += '{';
        AppendJsonPath(out, "working_directory", dir);
        out += ", ";
        AppendJsonPath(out, "protected_folder", workspace.paths.protectedDir);
        out += ", \"volume_serial\": ";
        if (serial == 0) {
            out += "null";
        } else {
            AppendJsonString(out, SerialShown(serial));
        }
        out += "}\n";
    } else {
        out = "working directory: " + QuotedName(dir) +
              "\nprotected folder: " + QuotedName(workspace.paths.protectedDir) +
              "\nvolume serial: " + SerialShown(serial) + "\n";
    }
    WriteOut(stdout, out);
    return kExitSuccess;
}

}  // namespace quillet::cli
