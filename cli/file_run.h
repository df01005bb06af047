#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/key_input.h"
#include "cli/report.h"
#include "cli/targets.h"
#include "cli/workspace.h"
#include "core/protect/runs.h"

namespace quillet::cli {

// What encrypt, decrypt and verify each add to the flow they share.
class FileRunHooks {
public:
    virtual ~FileRunHooks() = default;
    // Before the key is asked: a report for a row that will not go to the run, or nothing.
    virtual std::optional<RowReport> decideBefore(const FileEntry& /*entry*/) { return std::nullopt; }
    // For --dry-run: what the run would do with a row it processes.
    virtual RowReport dryRunVerdict(const FileEntry& entry, std::uint64_t length) = 0;
    virtual void run(RunRows& rows, const RunContext& context, std::stop_token stop) = 0;
    // The report of a row the run has finished with status; a command may complete the row's work
    // here first. Called before the next row starts.
    virtual RowReport finishRow(const FileEntry& /*entry*/, RowStatus status) { return ReportOf(status); }
    // After the summary, with everything written.
    virtual void afterRun() {}

    [[nodiscard]] static RowReport ReportOf(RowStatus status);
};

enum class FolderUse { Writes, ReadsOnly };
struct FileRunPlan {
    TargetSide side;
    FolderUse folderUse;  // a run that writes prepares the protected folder first, as the window does
    KeyAsk keyAsk;
    RunOptions options;
};

// Lists the files the PATH arguments name (a folder without files adds nothing and says so), lets
// the hooks decide rows that need no run, reads the key, runs, and reports each row as it is done.
// Every refusal comes before the key is asked and before anything is written.
[[nodiscard]] int RunOverTargets(const Workspace& workspace, std::uint32_t serial, const KeyOptions& key,
                                 const std::vector<std::string>& args, const FileRunPlan& plan, FileRunHooks& hooks);

// Says, once, after a check found files with a wrong key, that those of them bound to a volume
// may only need the right serial.
class BoundFileHint {
public:
    explicit BoundFileHint(std::uint32_t serial) : m_serial(serial) {}
    void note(const FileEntry& entry, RowStatus status);
    void print() const;

private:
    std::uint32_t m_serial;
    int m_bound = 0;
};

}  // namespace quillet::cli
