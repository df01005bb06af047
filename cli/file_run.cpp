#include "cli/file_run.h"

#include <array>
#include <cerrno>

#include "cli/interrupt.h"
#include "cli/path_args.h"
#include "cli/quoting.h"
#include "cli/refusal.h"
#include "core/browse/processing_list.h"
#include "core/platform/platform.h"
#include "core/protect/partial_file.h"
#include "core/protect/protected_header.h"

namespace quillet::cli {

namespace {

// A folder that lists without a single entry a run could take: it adds no row. A folder that
// cannot be listed, or a link to one, stays a row, so that its failure is reported.
bool IsEmptyFolder(const FileEntry& entry) {
    if (!entry.sizeText.empty()) {
        return false;
    }
    auto listing = platform::ListFolder(entry.path);
    if (!listing) {
        return false;
    }
    for (const platform::DirEntry& item : listing.value()) {
        if (!IsPartialFileName(item.name)) {
            return false;
        }
    }
    return true;
}

bool AllFolders(const std::vector<const FileNode*>& nodes) {
    for (const FileNode* node : nodes) {
        if (!node->entry.sizeText.empty()) {
            return false;
        }
    }
    return true;
}

// One row of the coming run, as the command line sees it.
struct PlannedRow {
    bool ignored = false;              // an empty folder: no row at all
    std::optional<RowReport> decided;  // reported without running
    std::uint64_t length = 0;
};

// Scans the tree the PATH arguments are looked up in and lists the files they name.
std::vector<PlannedRow> SelectTargets(BrowseState& state, const Workspace& workspace,
                                      const std::vector<std::string>& args, TargetSide side) {
    const PathSet& paths = workspace.paths;
    const std::string& root = side == TargetSide::Working ? paths.currentDir : paths.protectedDir;
    FileTree tree = ScanFolder(root, ExclusionsOf(paths));
    NoteRemovedPartials(tree);
    state.handOver(std::move(tree));
    ProcessingList& list = state.list();
    std::vector<PlannedRow> planned;
    for (const std::string& arg : args) {
        const auto nodes = FindTargets(state.tree(), paths, {arg}, workspace.argumentBase, side);
        const int before = list.size();
        for (const FileNode* node : nodes) {
            list.addNode(*node);
        }
        int files = 0;
        for (int i = before; i < list.size(); ++i) {
            PlannedRow row;
            row.ignored = IsEmptyFolder(*list.row(i).entry);
            files += row.ignored ? 0 : 1;
            planned.push_back(row);
        }
        if (files == 0 && AllFolders(nodes)) {
            WriteOut(stderr, "quillet-cli: " + QuotedName(arg) + ": no files in it; nothing to do there\n");
        }
    }
    return planned;
}

// The rows of a run in memory. A row's line is written the moment the run goes on to the next
// row (or ends), because only then is its status final: the decryption shows success while it
// works and replaces it on failure.
class ReportingRows : public ListRunRows {
public:
    ReportingRows(ProcessingList& list, const std::vector<PlannedRow>& planned, RunReport& report, ProgressBar& bar,
                  FileRunHooks& hooks, const std::string& workingDir)
        : ListRunRows(list),
          m_list(list),
          m_planned(planned),
          m_report(report),
          m_bar(bar),
          m_hooks(hooks),
          m_workingDir(workingDir),
          m_reasons(static_cast<std::size_t>(list.size())) {}

    void setStatus(int row, RowStatus status) override {
        ListRunRows::setStatus(row, status);
        m_reasons[static_cast<std::size_t>(row)].clear();
    }
    // "File exists" would only repeat "已经存在一个相同名字的文件"; every other reason is shown.
    void setStatusReason(int row, const SysError& reason) override {
        if (reason.code != EEXIST) {
            m_reasons[static_cast<std::size_t>(row)] = reason.reason();
        }
    }

    void showRow(int row) override {
        finishCurrent();
        reportDecidedBefore(row);
        m_current = row;
        m_bar.startFile(m_planned[static_cast<std::size_t>(row)].length);
    }
    // The bar counts bytes and files itself; the window's row-based range and position are not used.
    void setProgressRange(int /*high*/) override {}
    void setProgressPos(int /*pos*/) override {}

    void finishRun() {
        finishCurrent();
        reportDecidedBefore(m_list.size());
    }
    [[nodiscard]] int reported() const { return m_reported; }

private:
    void finishCurrent() {
        if (m_current < 0) {
            return;
        }
        const ListRow& row = m_list.row(m_current);
        m_current = -1;
        m_bar.finishFile();
        // A row a stop request cut off is back to waiting: it was not done.
        if (row.status != RowStatus::Waiting) {
            RowReport report = m_hooks.finishRow(*row.entry, row.status);
            if (report.outcome == Outcome::Failed) {
                report.reason = m_reasons[static_cast<std::size_t>(&row - m_list.rows().data())];
            }
            m_report.add(RelativeTo(row.entry->path, m_workingDir), report);
            ++m_reported;
        }
    }

    // Rows decided before the run are reported in their place in the list, so that a run's lines
    // come in the same order as its dry run's.
    void reportDecidedBefore(int end) {
        for (; m_nextDecided < end; ++m_nextDecided) {
            const PlannedRow& planned = m_planned[static_cast<std::size_t>(m_nextDecided)];
            if (planned.decided) {
                m_report.add(RelativeTo(m_list.row(m_nextDecided).entry->path, m_workingDir), *planned.decided);
                ++m_reported;
            }
        }
    }

    ProcessingList& m_list;
    const std::vector<PlannedRow>& m_planned;
    RunReport& m_report;
    ProgressBar& m_bar;
    FileRunHooks& m_hooks;
    const std::string& m_workingDir;
    int m_current = -1;
    int m_nextDecided = 0;
    int m_reported = 0;
    std::vector<std::string> m_reasons;  // the system's reason for each row's failure, if it gave one
};

OutputFormat FormatOf(const RunOptions& options) {
    return options.json ? OutputFormat::Json : OutputFormat::Text;
}

Strictness StrictnessOf(const RunOptions& options) {
    return options.strict ? Strictness::Strict : Strictness::Lenient;
}

}  // namespace

RowReport FileRunHooks::ReportOf(RowStatus status) {
    const Outcome outcome = IsSuccess(status)               ? Outcome::Succeeded
                            : status == RowStatus::TooSmall ? Outcome::Skipped
                                                            : Outcome::Failed;
    return {StatusCode(status), StatusText(status), outcome};
}

int RunOverTargets(const Workspace& workspace, std::uint32_t serial, const KeyOptions& key,
                   const std::vector<std::string>& args, const FileRunPlan& plan, FileRunHooks& hooks) {
    const PathSet& paths = workspace.paths;
    // Said once, before anything else: every row that would go through it fails.
    if (ProtectedFolderIsLink(paths)) {
        NoteProtectedFolderIsLink(paths.protectedDir);
    }
    BrowseState state;
    std::vector<PlannedRow> planned = SelectTargets(state, workspace, args, plan.side);
    ProcessingList& list = state.list();

    // Rows that need no run are decided now, and taken out of the run by their check box.
    int toRun = 0;
    int ignored = 0;
    std::uint64_t bytes = 0;
    for (int i = 0; i < list.size(); ++i) {
        PlannedRow& row = planned[static_cast<std::size_t>(i)];
        ListRow& listRow = list.row(i);
        if (!row.ignored) {
            row.decided = hooks.decideBefore(*listRow.entry);
        }
        listRow.checked = !row.ignored && !row.decided;
        ignored += row.ignored ? 1 : 0;
        if (listRow.checked) {
            auto facts = platform::FactsOf(listRow.entry->path);
            row.length = facts ? facts.value().length : 0;
            bytes += row.length;
            ++toRun;
        }
    }

    RunReport report(FormatOf(plan.options), StrictnessOf(plan.options));
    auto reportDecided = [&](RunReport& out, bool withVerdicts) {
        for (int i = 0; i < list.size(); ++i) {
            const PlannedRow& row = planned[static_cast<std::size_t>(i)];
            const std::string path = RelativeTo(list.row(i).entry->path, paths.currentDir);
            if (row.decided) {
                out.add(path, *row.decided);
            } else if (withVerdicts && !row.ignored) {
                out.add(path, hooks.dryRunVerdict(*list.row(i).entry, row.length));
            }
        }
    };
    if (plan.options.dryRun) {
        reportDecided(report, true);
        return report.finish(RunReport::Kind::DryRun);
    }
    if (toRun == 0) {
        reportDecided(report, false);
        return report.finish();
    }

    ProgressBar bar;
    KeyCheck read = ReadKey(KeyFileIn(workspace, key), plan.keyAsk);
    RunContext context{*read.material, serial, paths,
                       [&bar](const std::string& path) { NoteRemovedPartial(path, &bar); }};
    context.keySecret = read.secret;
    platform::WipeMemory(&*read.material, sizeof *read.material);
    // Out of swap while the run holds it, where the system allows, and wiped at the end.
    const KeyMaterialGuard keyGuard(context.key);
    // Watched from here on, so that a stop request that comes once the protected folder exists
    // always reaches the run.
    InterruptWatch interrupt;
    if (plan.folderUse == FolderUse::Writes) {
        PrepareProtectedFolder(paths);
    }
    RunReport live(FormatOf(plan.options), StrictnessOf(plan.options), &bar);
    bar.start(toRun, bytes);
    ReportingRows rows(list, planned, live, bar, hooks, paths.currentDir);
    hooks.run(rows, context, interrupt.token());
    rows.finishRun();
    bar.stop();
    const int status = live.finish();
    hooks.afterRun();
    // A stop request that came after the last row changed nothing.
    if (interrupt.interrupted() && rows.reported() < list.size() - ignored) {
        WriteOut(stderr, "quillet-cli: interrupted; the remaining files were not processed\n");
        const int signal = interrupt.signalNumber();
        return signal == 0 ? kExitInterrupted : 128 + signal;
    }
    return status;
}

void BoundFileHint::note(const FileEntry& entry, RowStatus status) {
    if (status != RowStatus::WrongKey) {
        return;
    }
    auto opened = platform::File::OpenForReading(entry.path);
    if (!opened) {
        return;
    }
    std::array<std::uint8_t, ProtectedHeader::kSize> bytes{};
    auto read = opened.value().ReadFull(bytes);
    if (read && read.value() == bytes.size() && ProtectedHeader::decode(bytes).isBound()) {
        ++m_bound;
    }
}

void BoundFileHint::print() const {
    if (m_bound == 0) {
        return;
    }
    const std::string which =
        m_bound == 1 ? "1 file that failed the check is" : std::to_string(m_bound) + " files that failed the check are";
    const std::string here =
        m_serial == 0 ? "this volume has no serial number" : "the serial used was " + SerialShown(m_serial);
    WriteOut(stderr, "quillet-cli: " + which + " bound to the volume it was protected on, and " + here +
                         "; if the key is right, give that volume's serial with --volume-serial XXXX-XXXX "
                         "(as vol or blkid shows it)\n");
}

}  // namespace quillet::cli
