#include "core/protect/run_steps.h"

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

std::optional<RowStatus> StartRow(const std::string& source, std::optional<std::string> target, RowFiles& files) {
    if (!target) {
        return RowStatus::OutsideWorkingDir;
    }
    files.source = source;
    files.target = std::move(*target);
    files.createdFolder = EnsureFolders(FolderOf(files.target));
    auto opened = platform::File::OpenForReading(source);
    if (!opened) {
        return RowStatus::ReadFailed;
    }
    files.input = std::move(opened).value();
    return std::nullopt;
}

std::optional<RowStatus> CopyPrefix(platform::File& source, platform::File& target, std::size_t count) {
    std::vector<std::uint8_t> prefix(count);
    auto read = source.ReadFull(prefix);
    if (!read) {
        return RowStatus::ReadFailed;
    }
    if (!target.WriteAll(std::span(prefix).first(read.value())).ok()) {
        return RowStatus::WriteFailed;
    }
    return std::nullopt;
}

namespace {

// Removes the folders made for a row's output that its failure left empty; a folder that was
// there before the row, empty or not, stays.
void RemoveCreatedFolders(const RowFiles& files) {
    if (files.createdFolder) {
        RemoveEmptiedFolders(FolderOf(files.target), FolderOf(*files.createdFolder));
    }
}

}  // namespace

RowOutcome FinishRow(RowOutcome outcome, RowStatus success, PartialOutput& output, RowFiles& files,
                     const std::string& workingDir, DeleteOriginal deleteOriginal) {
    if (outcome.status != success) {
        output.discard();
        RemoveCreatedFolders(files);
        return outcome;
    }
    // The copy keeps its original's permission bits and times; where the file system has no such
    // bits it keeps what it has, which is no reason to fail the row.
    (void)output.file().CopyModeAndTimesFrom(files.input);
    const bool deleting = deleteOriginal == DeleteOriginal::Yes;
    switch (output.commit(deleting ? PartialOutput::Durability::Synced : PartialOutput::Durability::AsWritten)) {
        case PartialOutput::CommitResult::Ok:
            break;
        case PartialOutput::CommitResult::TargetExists:
            return {RowStatus::AlreadyExists};
        case PartialOutput::CommitResult::WriteFailed:
            RemoveCreatedFolders(files);
            return {RowStatus::WriteFailed};
    }
    if (deleting) {
        (void)files.input.Close();
        if (platform::RemoveFile(files.source).ok()) {
            RemoveEmptiedFolders(FolderOf(files.source), workingDir);
        }
    }
    return outcome;
}

}  // namespace quillet::detail
