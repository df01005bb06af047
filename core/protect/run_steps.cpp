#include "core/protect/run_steps.h"

#include <cerrno>
#include <vector>

#include "core/protect/protected_folder.h"

namespace quillet::detail {

int CountChecked(RunRows& rows) {
    int checked = 0;
    const int count = rows.rowCount();
    for (int i = 0; i < count; ++i) {
        checked += rows.isChecked(i) ? 1 : 0;
    }
    return checked;
}

void ShowOutcome(RunRows& rows, int row, const RowOutcome& outcome) {
    rows.setStatus(row, outcome.status);
    if (outcome.reason) {
        rows.setStatusReason(row, *outcome.reason);
    }
}

namespace {

// The place of path below workingDir; path is known to lie strictly below it.
Place PlaceOf(const std::string& path, const std::string& workingDir) {
    const std::string relative = path.substr(workingDir.size() + 1);
    const std::size_t last = relative.rfind(platform::kSeparator);
    if (last == std::string::npos) {
        return {std::string(), relative};
    }
    return {relative.substr(0, last), relative.substr(last + 1)};
}

std::size_t LevelsOf(const std::string& relativeFolder) {
    if (relativeFolder.empty()) {
        return 0;
    }
    return static_cast<std::size_t>(std::count(relativeFolder.begin(), relativeFolder.end(), platform::kSeparator)) + 1;
}

// Lets go of the row's folders before any of them is removed: on Windows a folder that is held
// open cannot be removed, even by the program that holds it.
void ReleaseFolders(RowFiles& files) {
    files.sourceFolder = platform::Folder();
    files.targetFolder = platform::Folder();
}

// Removes the folders made for a row's output that its failure left empty; a folder that was
// there before the row, empty or not, stays.
void RemoveCreatedFolders(RowFiles& files) {
    ReleaseFolders(files);
    platform::RemoveEmptyLevels(files.workingDir, files.target.folder, files.levelsMade);
}

// True when the source is still the file that was read, unchanged: the same file at its name, with
// the same length and modification and change times.
bool SourceUnchanged(RowFiles& files) {
    auto now = files.input.State();
    auto named = files.sourceFolder.StateOf(files.source.name, platform::Folder::Follow::Yes);
    return now && named && now.value() == files.inputState && named.value().sameFile(files.inputState);
}

RowOutcome LinkOrOther(const SysError& error, RowStatus other) {
    return {error.code == ELOOP ? RowStatus::LinkInPath : other, false, error};
}

}  // namespace

std::optional<RowOutcome> StartRow(const std::string& workingDir, const std::string& source,
                                   const std::optional<std::string>& target, RowFiles& files) {
    if (!target) {
        return RowOutcome{RowStatus::OutsideWorkingDir};
    }
    files.workingDir = workingDir;
    files.source = PlaceOf(source, workingDir);
    files.target = PlaceOf(*target, workingDir);
    auto targetFolder =
        platform::Folder::Open(files.workingDir, files.target.folder, platform::MakeMissing::Yes, &files.levelsMade);
    if (targetFolder) {
        files.targetFolder = std::move(targetFolder).value();
    } else {
        files.targetFolderError = targetFolder.error();
    }
    auto sourceFolder = platform::Folder::Open(files.workingDir, files.source.folder, platform::MakeMissing::No);
    if (!sourceFolder) {
        return LinkOrOther(sourceFolder.error(), RowStatus::ReadFailed);
    }
    files.sourceFolder = std::move(sourceFolder).value();
    auto opened = files.sourceFolder.OpenForReading(files.source.name);
    if (!opened) {
        return RowOutcome{RowStatus::ReadFailed, false, opened.error()};
    }
    files.input = std::move(opened).value();
    auto state = files.input.State();
    if (!state) {
        return RowOutcome{RowStatus::ReadFailed, false, state.error()};
    }
    files.inputState = state.value();
    return std::nullopt;
}

std::optional<RowOutcome> CreateOutput(RowFiles& files, PartialOutput& output, const StaleReport& report) {
    if (files.targetFolderError) {
        const SysError& error = *files.targetFolderError;
        // A level that exists as a file is a name that is taken; anything else is the system's.
        const bool taken = error.code == ENOTDIR || error.code == EEXIST;
        return LinkOrOther(error, taken ? RowStatus::AlreadyExists : RowStatus::WriteFailed);
    }
    const Status created = output.create(files.targetFolder, files.target.name, report);
    if (!created) {
        const bool taken = created.error().code == EEXIST;
        return RowOutcome{taken ? RowStatus::AlreadyExists : RowStatus::WriteFailed, false, created.error()};
    }
    return std::nullopt;
}

std::optional<RowOutcome> CopyPrefix(platform::File& source, platform::File& target, std::size_t count) {
    std::vector<std::uint8_t> prefix(count);
    auto read = source.ReadFull(prefix);
    if (!read) {
        return RowOutcome{RowStatus::ReadFailed, false, read.error()};
    }
    if (Status written = target.WriteAll(std::span(prefix).first(read.value())); !written) {
        return RowOutcome{RowStatus::WriteFailed, false, written.error()};
    }
    return std::nullopt;
}

RowOutcome FinishRow(RowOutcome outcome, RowStatus success, PartialOutput& output, RowFiles& files,
                     DeleteOriginal deleteOriginal) {
    if (outcome.status != success) {
        output.discard();
        RemoveCreatedFolders(files);
        return outcome;
    }
    // The copy keeps its original's permission bits and times; where the file system has no such
    // bits it keeps what it has, which is no reason to fail the row.
    (void)output.file().CopyModeAndTimesFrom(files.input);
    const bool deleting = deleteOriginal == DeleteOriginal::Yes;
    // Checked before the output is forced to disk, to spare that work, and again just before the
    // delete, which is what counts.
    if (deleting && !SourceUnchanged(files)) {
        output.discard();
        RemoveCreatedFolders(files);
        return {RowStatus::ChangedDuringRun};
    }
    switch (output.commit(deleting ? PartialOutput::Durability::Synced : PartialOutput::Durability::AsWritten)) {
        case PartialOutput::CommitResult::Ok:
            break;
        case PartialOutput::CommitResult::TargetExists:
            return {RowStatus::AlreadyExists, false, output.error()};
        case PartialOutput::CommitResult::WriteFailed:
            RemoveCreatedFolders(files);
            return {RowStatus::WriteFailed, false, output.error()};
    }
    if (deleting) {
        if (!SourceUnchanged(files)) {
            output.withdraw();
            RemoveCreatedFolders(files);
            return {RowStatus::ChangedDuringRun};
        }
        (void)files.input.Close();
        if (files.sourceFolder.RemoveFile(files.source.name).ok()) {
            ReleaseFolders(files);
            platform::RemoveEmptyLevels(files.workingDir, files.source.folder, LevelsOf(files.source.folder));
        }
    }
    return outcome;
}

}  // namespace quillet::detail
