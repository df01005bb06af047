/*
 * Runs the encrypt, decrypt and verify commands. Each Run function checks its options, throwing
 * Refusal through Refuse, works out the volume serial, and hands a hooks object and a FileRunPlan
 * to RunOverTargets. That call asks decideBefore about each row that is not an empty folder. In a
 * dry run it asks dryRunVerdict about the remaining rows; otherwise it calls run once, finishRow
 * as each row ends, and afterRun once the report is finished. With --update, EncryptHooks writes
 * the new copies into an UpdateStaging folder and moves each encrypted one into place in
 * finishRow.
 */
#include "cli/commands.h"

#include <memory>

#include "cli/file_run.h"
#include "cli/option_values.h"
#include "cli/refusal.h"
#include "cli/update_staging.h"
#include "core/platform/platform.h"
#include "core/protect/protected_header.h"
#include "core/protect/strong_key.h"

namespace quillet::cli {

namespace {

// No --skip gives 0. Text that does not parse, or a number above kMaxSkipCount, is refused, and
// Refuse throws, so nothing after it runs.
std::uint32_t SkipCountOf(const std::optional<std::string>& text) {
    if (!text) {
        return 0;
    }
    const auto skip = ParseSkipCount(*text);
    if (!skip || *skip > ProtectedHeader::kMaxSkipCount) {
        Refuse("--skip: expected a whole number from 0 to " + std::to_string(ProtectedHeader::kMaxSkipCount) +
               ", got " + *text);
    }
    return *skip;
}

// Row reports as code, text and outcome. The would-* ones answer a dry run and count as successes.
// An up-to-date copy counts as skipped, which --strict turns into exit status 1.
constexpr RowReport kSettingsFileName{"settings-file-name", "与保护文件夹的设置文件desktop.ini同名，不能保护",
                                      Outcome::Failed};
constexpr RowReport kUpToDate{"up-to-date", "保护副本已是最新", Outcome::Skipped};
constexpr RowReport kWouldEncrypt{"would-encrypt", "would encrypt", Outcome::Succeeded};
constexpr RowReport kWouldReplace{"would-replace", "would replace the older protected copy", Outcome::Succeeded};
constexpr RowReport kWouldDecrypt{"would-decrypt", "would decrypt", Outcome::Succeeded};
constexpr RowReport kWouldVerify{"would-verify", "would verify", Outcome::Succeeded};

std::optional<std::int64_t> ModifiedNs(const std::string& path) {
    auto facts = platform::FactsOf(path);
    return facts ? std::optional(facts.value().modifiedNs) : std::nullopt;
}

class EncryptHooks : public FileRunHooks {
public:
    // paths is held by reference; the Run functions keep it in a Workspace that lives until
    // RunOverTargets returns.
    EncryptHooks(const PathSet& paths, const EncryptOptions& options, bool update)
        : m_paths(paths), m_options(options), m_update(update) {}

    std::optional<RowReport> decideBefore(const FileEntry& entry) override {
        // The working directory's own desktop.ini would meet the protected folder's settings file.
        if (ToProtectedPath(m_paths, entry.path) == m_paths.desktopIniPath) {
            return kSettingsFileName;
        }
        // Only with --update. A current copy is reported as up to date, and RunOverTargets
        // unchecks its row, so it is neither encrypted nor counted in the bar's bytes.
        if (m_update && copyIsCurrent(entry)) {
            return kUpToDate;
        }
        return std::nullopt;
    }

    // Checked in this order, so a file that is too small is reported as such even when a copy
    // exists. A skip of 0 never counts as too large, but for a 100-byte file a skip of 100 does.
    RowReport dryRunVerdict(const FileEntry& entry, std::uint64_t length) override {
        if (length < kMinSourceLength) {
            return ReportOf(RowStatus::TooSmall);
        }
        if (m_options.skipBytes != 0 && m_options.skipBytes >= length) {
            return ReportOf(RowStatus::SkipTooLarge);
        }
        const auto copy = ToProtectedPath(m_paths, entry.path);
        if (copy && platform::Exists(*copy)) {
            return m_update ? kWouldReplace : ReportOf(RowStatus::AlreadyExists);
        }
        return kWouldEncrypt;
    }

    void run(RunRows& rows, const RunContext& context, std::stop_token stop) override {
        if (!m_update) {
            EncryptRun(rows, context, m_options, stop);
            return;
        }
        // With --update the run gets the staged paths in place of the real ones, so new copies are
        // written beside the old ones rather than over them.
        m_staging = std::make_unique<UpdateStaging>(m_paths);
        if (!m_staging->ready()) {
            Refuse("cannot make a folder for the new copies in " + m_paths.protectedDir);
        }
        RunContext staged = context;
        staged.paths = m_staging->stagedPaths();
        EncryptRun(rows, staged, m_options, stop);
    }

    RowReport finishRow(const FileEntry& entry, RowStatus status) override {
        // Only rows that ended Encrypted are moved, and the status the move returns replaces
        // Encrypted, so a failed move is what the row reports.
        if (m_staging && status == RowStatus::Encrypted) {
            status = m_staging->moveIntoPlace(entry.path);
        }
        return ReportOf(status);
    }

    void afterRun() override { m_staging.reset(); }

private:
    // A copy is current unless its source was changed after it: a copy carries its source's
    // modification time, so an unchanged source has the same time as its copy.
    bool copyIsCurrent(const FileEntry& entry) const {
        const auto copy = ToProtectedPath(m_paths, entry.path);
        const auto copyTime = copy ? ModifiedNs(*copy) : std::nullopt;
        const auto sourceTime = ModifiedNs(entry.path);
        // Both times must be known. A source at 1,000 ns against a copy at 1,000 ns is current; a
        // source at 1,001 ns is not and gets encrypted again.
        return copyTime && sourceTime && *sourceTime <= *copyTime;
    }

    const PathSet& m_paths;
    EncryptOptions m_options;
    bool m_update;
    std::unique_ptr<UpdateStaging> m_staging;
};

class DecryptHooks : public FileRunHooks {
public:
    DecryptHooks(const PathSet& paths, const DecryptOptions& options, std::uint32_t serial)
        : m_paths(paths), m_options(options), m_hint(serial) {}

    RowReport dryRunVerdict(const FileEntry& entry, std::uint64_t /*length*/) override {
        const auto restored = ToRestoredPath(m_paths, entry.path);
        if (restored && platform::Exists(*restored)) {
            return ReportOf(RowStatus::AlreadyExists);
        }
        return kWouldDecrypt;
    }
    void run(RunRows& rows, const RunContext& context, std::stop_token stop) override {
        DecryptRun(rows, context, m_options, stop);
    }
    RowReport finishRow(const FileEntry& entry, RowStatus status) override {
        // The hint counts only WrongKey rows whose header says they are bound, so afterRun can
        // print one note covering all of them.
        m_hint.note(entry, status);
        return ReportOf(status);
    }
    void afterRun() override { m_hint.print(); }

private:
    const PathSet& m_paths;
    DecryptOptions m_options;
    BoundFileHint m_hint;
};

class VerifyHooks : public FileRunHooks {
public:
    explicit VerifyHooks(std::uint32_t serial) : m_hint(serial) {}

    RowReport dryRunVerdict(const FileEntry& /*entry*/, std::uint64_t /*length*/) override { return kWouldVerify; }
    void run(RunRows& rows, const RunContext& context, std::stop_token stop) override {
        // One checker for all files, so that the files of one strong run cost one key derivation.
        ProtectedFileChecker checker(context);
        const int count = rows.rowCount();
        // The stop request is checked before each row. Unchecked rows, which were decided before
        // the run or are empty folders, are passed over.
        for (int i = 0; i < count && !stop.stop_requested(); ++i) {
            if (!rows.isChecked(i)) {
                continue;
            }
            rows.showRow(i);
            const RowStatus status = checker.check(rows.entry(i).path, stop);
            // Waiting means the stop request cut the check off; the loop ends without setting the
            // row's status.
            if (status == RowStatus::Waiting) {
                break;
            }
            rows.setStatus(i, status);
        }
    }
    RowReport finishRow(const FileEntry& entry, RowStatus status) override {
        m_hint.note(entry, status);
        return ReportOf(status);
    }
    void afterRun() override { m_hint.print(); }

private:
    BoundFileHint m_hint;
};

}  // namespace

int RunEncrypt(const GlobalOptions& global, const EncryptCommand& command) {
    const Workspace workspace = OpenWorkspace(global);
    EncryptOptions options{command.bind, SkipCountOf(command.skip), command.deleteAfter};
    if (command.cipher == "strong") {
        if (!StrongCryptoReady()) {
            Refuse("--cipher strong needs a processor with AES-NI and PCLMUL, which this one lacks");
        }
        options.cipher = CipherKind::Strong;
    }
    // Every refusal here comes before RunOverTargets, so none of them happens after the key is
    // read.
    if (command.update && command.deleteAfter) {
        Refuse("--update cannot be combined with --delete: an update keeps the files it protects");
    }
    const std::uint32_t serial = VolumeSerialFor(workspace, command.key);
    // Binding needs a serial, and a volume without one gives 0.
    if (command.bind && serial == 0) {
        Refuse("the volume of " + WorkingDirPath(workspace.paths) + " has no serial number; binding is not available");
    }
    EncryptHooks hooks(workspace.paths, options, command.update);
    // Targets come from the working side, and the protected folder is prepared for writes before
    // the run.
    const FileRunPlan plan{TargetSide::Working, FolderUse::Writes, KeyAsk::Twice, command.run};
    return RunOverTargets(workspace, serial, command.key, command.paths, plan, hooks);
}

int RunDecrypt(const GlobalOptions& global, const DecryptCommand& command) {
    const Workspace workspace = OpenWorkspace(global);
    const std::uint32_t serial = VolumeSerialFor(workspace, command.key);
    DecryptHooks hooks(workspace.paths, DecryptOptions{command.deleteAfter}, serial);
    const FileRunPlan plan{TargetSide::Protected, FolderUse::Writes, KeyAsk::Once, command.run};
    return RunOverTargets(workspace, serial, command.key, command.paths, plan, hooks);
}

int RunVerify(const GlobalOptions& global, const VerifyCommand& command) {
    const Workspace workspace = OpenWorkspace(global);
    const std::uint32_t serial = VolumeSerialFor(workspace, command.key);
    VerifyHooks hooks(serial);
    const FileRunPlan plan{TargetSide::Protected, FolderUse::ReadsOnly, KeyAsk::Once, command.run};
    return RunOverTargets(workspace, serial, command.key, command.paths, plan, hooks);
}

}  // namespace quillet::cli
