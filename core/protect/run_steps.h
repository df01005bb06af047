#pragma once

// Steps that the encryption run and the decryption run share.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "core/protect/chunk_writer.h"
#include "core/protect/partial_output.h"
#include "core/protect/row_status.h"
#include "core/protect/run_rows.h"

namespace quillet::detail {

// Keeps the progress bar as the window shows it: each checked row moves it one step at its start.
class RunProgress {
public:
    RunProgress(RunRows& rows, int high) : m_rows(rows) { m_rows.setProgressRange(high); }
    void startRow(int row) {
        m_rows.showRow(row);
        m_rows.setProgressPos(m_pos++);
    }
    void finish() { m_rows.setProgressPos(m_pos); }

private:
    RunRows& m_rows;
    int m_pos = 1;
};

[[nodiscard]] int CountChecked(RunRows& rows);

// How a row's file work ended: its status, whether a stop request cut it off, and the system's
// reason when a call failed.
struct RowOutcome {
    RowOutcome(RowStatus status_, bool stopped_ = false, std::optional<SysError> reason_ = std::nullopt)
        : status(status_), stopped(stopped_), reason(std::move(reason_)) {}
    RowStatus status;
    bool stopped = false;
    std::optional<SysError> reason;
};

// Sets a row's status and, when there is one, its reason.
void ShowOutcome(RunRows& rows, int row, const RowOutcome& outcome);

// Reads whole chunks of the body from source, transforms each one and hands it to the writer.
// The transform sees each chunk exactly once, in file order.
enum class BodyEnd { Complete, ReadFailed, WriteFailed, Stopped };
struct BodyResult {
    BodyEnd end;
    std::optional<SysError> readError;
};
template <class Transform>
BodyResult StreamBody(platform::File& source, ChunkWriter& writer, std::stop_token stop, Transform&& transform) {
    while (true) {
        if (stop.stop_requested()) {
            return {BodyEnd::Stopped, std::nullopt};
        }
        if (writer.failed()) {
            return {BodyEnd::WriteFailed, std::nullopt};
        }
        std::span<std::uint8_t> buffer = writer.acquire();
        auto read = source.ReadFull(buffer);
        if (!read) {
            writer.release(buffer);
            return {BodyEnd::ReadFailed, read.error()};
        }
        const std::size_t count = read.value();
        if (count == 0) {
            writer.release(buffer);
            return {BodyEnd::Complete, std::nullopt};
        }
        transform(buffer.first(count));
        const bool last = count < buffer.size();
        writer.submit(buffer, count, last ? ChunkWriter::Chunk::Last : ChunkWriter::Chunk::More);
        if (last) {
            return {BodyEnd::Complete, std::nullopt};
        }
    }
}

// A file's place below the working directory: the folder that holds it (relative, "" for the
// working directory itself) and its name.
struct Place {
    std::string folder;
    std::string name;
};

// The files of one row: its source, opened for reading, and where its output goes. Both folders
// are opened from the working directory one level at a time without following links.
struct RowFiles {
    std::string workingDir;  // the base every folder is opened from, as stored
    Place source;
    Place target;
    platform::Folder sourceFolder;
    platform::Folder targetFolder;
    std::optional<SysError> targetFolderError;  // why the target's folder could not be opened
    std::size_t levelsMade = 0;                 // folders made for the target, innermost ones
    platform::File input;
    platform::FileState inputState;  // the source as it was when it was opened
};

// The steps every row starts with: the target must lie where the run may write, its folders are
// made (before the source is opened, so they exist even if the row fails), and the source opens.
// Returns the row's outcome when one of them fails.
[[nodiscard]] std::optional<RowOutcome> StartRow(const std::string& workingDir, const std::string& source,
                                                 const std::optional<std::string>& target, RowFiles& files);

// Creates the row's output in the target's folder; the outcome when that fails.
[[nodiscard]] std::optional<RowOutcome> CreateOutput(RowFiles& files, PartialOutput& output, const StaleReport& report);

// Copies the unencrypted prefix (at most 65534 bytes, fewer when the source ends first); returns
// the row's outcome when reading or writing fails.
[[nodiscard]] std::optional<RowOutcome> CopyPrefix(platform::File& source, platform::File& target, std::size_t count);

// Finishes a row whose file work is done: a successful output takes its original's permission bits
// and times and gets its real name (forced to disk first when the original is to go), then the
// original is deleted if asked, but only when it is still the file that was read, unchanged;
// otherwise the output is removed again and the row says so. A failed output is removed along with
// the folders made for it. Returns the final outcome.
enum class DeleteOriginal { No, Yes };
[[nodiscard]] RowOutcome FinishRow(RowOutcome outcome, RowStatus success, PartialOutput& output, RowFiles& files,
                                   DeleteOriginal deleteOriginal);

// Runs a chunk through the CRC and the cipher in slices small enough to stay in the cache
// between the two passes; each slice is even, so only a body's last slice can be odd.
inline constexpr std::size_t kSliceBytes = 64 * 1024;
template <class Step>
void ForEachSlice(std::span<std::uint8_t> chunk, Step&& step) {
    for (std::size_t at = 0; at < chunk.size(); at += kSliceBytes) {
        step(chunk.data() + at, std::min(kSliceBytes, chunk.size() - at));
    }
}

}  // namespace quillet::detail
