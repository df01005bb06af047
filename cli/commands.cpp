#include "cli/commands.h"

#include <cstdio>
#include <vector>

#include "cli/interrupt.h"
#include "cli/key_input.h"
#include "cli/option_values.h"
#include "cli/path_args.h"
#include "cli/refusal.h"
#include "cli/report.h"
#include "cli/targets.h"
#include "cli/tree_listing.h"
#include "core/browse/processing_list.h"
#include "core/platform/platform.h"
#include "core/protect/runs.h"

namespace quillet::cli {

namespace {

// The working directory and the folder the PATH arguments are relative to.
struct Workspace {
    PathSet paths;
    std::string currentDir;
};

Workspace OpenWorkspace(const GlobalOptions& global) {
    auto current = platform::CurrentDirectory();
    if (!current) {
        Refuse("cannot find the current directory: " + current.error().message());
    }
    const std::string dirArg = global.directory.value_or(".");
    const std::string dir = AbsoluteLexical(dirArg, current.value());
    if (!platform::IsFolder(dir)) {
        Refuse("the working directory " + dirArg + " does not exist or is not a folder");
    }
    // Without its own path the scan simply cannot leave the program out; nothing else depends on it.
    auto module = platform::ExecutablePath();
    return {MakePathSet(dir, module ? module.value() : std::string()), current.value()};
}

ScanExclusions ExclusionsOf(const PathSet& paths) {
    return {paths.protectedDir, paths.modulePath, paths.desktopIniPath};
}

std::uint32_t SkipCountOf(const std::optional<std::string>& text) {
    if (!text) {
        return 0;
    }
    const auto skip = ParseSkipCount(*text);
    if (!skip) {
        Refuse("--skip: expected a whole number from 0 to 4294967295, got " + *text);
    }
    return *skip;
}

// The serial the runs mix into bound files: the working directory's volume, unless replaced.
std::uint32_t VolumeSerialFor(const Workspace& workspace, const KeyOptions& options) {
    if (!options.volumeSerial) {
        return platform::VolumeSerialOf(WorkingDirPath(workspace.paths));
    }
    const auto serial = ParseVolumeSerial(*options.volumeSerial);
    if (!serial) {
        Refuse("--volume-serial: expected 8 hexadecimal digits as XXXX-XXXX, got " + *options.volumeSerial);
    }
    return *serial;
}

// Scans the tree the PATH arguments are looked up in and lists the files they name.
void SelectTargets(BrowseState& state, const Workspace& workspace, const std::vector<std::string>& args,
                   TargetSide side) {
    const PathSet& paths = workspace.paths;
    const std::string& root = side == TargetSide::Working ? paths.currentDir : paths.protectedDir;
    state.handOver(ScanFolder(root, ExclusionsOf(paths)));
    for (const FileNode* node : FindTargets(state.tree(), paths, args, workspace.currentDir, side)) {
        state.list().addNode(*node);
    }
}

// The rows of a run in memory, with its progress on the progress bar. It remembers which rows the
// run took up, so that the report shows what was done even when the run was stopped.
class ReportingRows : public ListRunRows {
public:
    explicit ReportingRows(ProcessingList& list)
        : ListRunRows(list), m_list(list), m_taken(static_cast<std::size_t>(list.size()), false) {}

    void setStatus(int row, RowStatus status) override {
        ListRunRows::setStatus(row, status);
        m_taken[static_cast<std::size_t>(row)] = true;
    }
    void setProgressRange(int high) override { m_bar.setRange(high); }
    void setProgressPos(int pos) override { m_bar.setPos(pos); }

    // Writes every row the run finished, in list order, and the summary; returns the exit status.
    int report(const PathSet& paths, OutputFormat format, const InterruptWatch& interrupt) {
        m_bar.clear();
        RunReport out(format);
        int done = 0;
        for (int i = 0; i < m_list.size(); ++i) {
            const ListRow& row = m_list.row(i);
            if (m_taken[static_cast<std::size_t>(i)] && row.status != RowStatus::Waiting) {
                out.add(RelativeTo(row.entry->path, paths.currentDir), row.status);
                ++done;
            }
        }
        const int status = out.finish();
        // A stop request that came after the last row changed nothing.
        if (interrupt.interrupted() && done < m_list.size()) {
            std::fputs("quillet-cli: interrupted; the remaining files were not processed\n", stderr);
            return kExitInterrupted;
        }
        return status;
    }

private:
    ProcessingList& m_list;
    std::vector<bool> m_taken;
    ProgressBar m_bar;
};

OutputFormat FormatOf(bool json) {
    return json ? OutputFormat::Json : OutputFormat::Text;
}

void VerifyRows(RunRows& rows, const RunContext& context, std::stop_token stop) {
    const int count = rows.rowCount();
    rows.setProgressRange(count);
    for (int i = 0; i < count && !stop.stop_requested(); ++i) {
        rows.setProgressPos(i);
        const RowStatus status = VerifyProtectedFile(rows.entry(i).path, context, stop);
        if (status == RowStatus::Waiting) {
            break;
        }
        rows.setStatus(i, status);
    }
    rows.setProgressPos(count);
}

// What a command that works through files needs to know beyond its own options.
enum class FolderUse { Writes, ReadsOnly };
struct FileRun {
    TargetSide side;
    FolderUse folderUse;  // a run that writes prepares the protected folder first, as the window does
    bool json;
};

// Lists the files the PATH arguments name, reads the key, then lets run work through them, and
// reports. Every refusal comes before the key is asked and before anything is written.
template <class Run>
int RunOverTargets(const Workspace& workspace, std::uint32_t serial, const KeyOptions& key,
                   const std::vector<std::string>& args, const FileRun& fileRun, Run&& run) {
    BrowseState state;
    SelectTargets(state, workspace, args, fileRun.side);
    const RunContext context{ReadKey(key.keyFile), serial, workspace.paths};
    // Watched from here on, so that a stop request that comes once the protected folder exists
    // always reaches the run.
    InterruptWatch interrupt;
    if (fileRun.folderUse == FolderUse::Writes) {
        PrepareProtectedFolder(workspace.paths);
    }
    ReportingRows rows(state.list());
    run(rows, context, interrupt.token());
    return rows.report(workspace.paths, FormatOf(fileRun.json), interrupt);
}

}  // namespace

int RunEncrypt(const GlobalOptions& global, const EncryptCommand& command) {
    const Workspace workspace = OpenWorkspace(global);
    const EncryptOptions options{command.bind, SkipCountOf(command.skip), command.deleteAfter};
    const std::uint32_t serial = VolumeSerialFor(workspace, command.key);
    if (command.bind && serial == 0) {
        Refuse("the volume of " + WorkingDirPath(workspace.paths) + " has no serial number; binding is not available");
    }
    const FileRun run{TargetSide::Working, FolderUse::Writes, command.json};
    return RunOverTargets(workspace, serial, command.key, command.paths, run,
                          [&](RunRows& rows, const RunContext& context, std::stop_token stop) {
                              EncryptRun(rows, context, options, stop);
                          });
}

int RunDecrypt(const GlobalOptions& global, const DecryptCommand& command) {
    const Workspace workspace = OpenWorkspace(global);
    const std::uint32_t serial = VolumeSerialFor(workspace, command.key);
    const FileRun run{TargetSide::Protected, FolderUse::Writes, command.json};
    return RunOverTargets(workspace, serial, command.key, command.paths, run,
                          [&](RunRows& rows, const RunContext& context, std::stop_token stop) {
                              DecryptRun(rows, context, DecryptOptions{command.deleteAfter}, stop);
                          });
}

int RunVerify(const GlobalOptions& global, const VerifyCommand& command) {
    const Workspace workspace = OpenWorkspace(global);
    const std::uint32_t serial = VolumeSerialFor(workspace, command.key);
    const FileRun run{TargetSide::Protected, FolderUse::ReadsOnly, command.json};
    return RunOverTargets(workspace, serial, command.key, command.paths, run, VerifyRows);
}

int RunList(const GlobalOptions& global, const ListCommand& command) {
    const Workspace workspace = OpenWorkspace(global);
    const PathSet& paths = workspace.paths;
    if (command.protectedFolder) {
        PrepareProtectedFolder(paths);
    }
    const FileTree tree =
        ScanFolder(command.protectedFolder ? paths.protectedDir : paths.currentDir, ExclusionsOf(paths));
    const std::string listing = TreeListing(tree);
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    return kExitSuccess;
}

int RunInfo(const GlobalOptions& global) {
    const Workspace workspace = OpenWorkspace(global);
    const std::uint32_t serial = platform::VolumeSerialOf(WorkingDirPath(workspace.paths));
    const std::string text = "working directory: " + WorkingDirPath(workspace.paths) + "\n" +
                             "protected folder: " + workspace.paths.protectedDir + "\n" +
                             "volume serial: " + (serial == 0 ? std::string("none") : VolumeSerialText(serial)) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kExitSuccess;
}

}  // namespace quillet::cli
