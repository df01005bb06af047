#pragma once

#include <string_view>

namespace quillet {

// The status of one row of the processing list, as shown in its status column.
enum class RowStatus {
    Waiting,           // added, not processed yet
    DuplicateRemoved,  // added again; the existing row is kept
    Encrypted,
    Decrypted,
    Verified,  // the command line's check of a protected file found it intact
    ReadFailed,
    TooSmall,
    AlreadyExists,
    SkipTooLarge,
    BodyTooShort,
    HeaderDamaged,
    WrongKey,
    WriteFailed,
    OutsideWorkingDir,
    ChangedDuringRun,  // the file was written to while it was processed; nothing was deleted
    LinkInPath,        // a folder on the way is a link; nothing is written or deleted through it
    ContentDamaged,       // a strong file whose key is right fails authentication: altered or cut
    StrongUnavailable,    // the processor lacks what the strong kind's cipher needs
    KeyDerivationFailed,  // the strong kind's key derivation could not have its memory
};

// The text the window and the command line show for a status.
[[nodiscard]] std::string_view StatusText(RowStatus status);
// A stable English code for machine-readable output.
[[nodiscard]] std::string_view StatusCode(RowStatus status);
// True for the statuses that mean a run did what it was asked to do for the row.
[[nodiscard]] bool IsSuccess(RowStatus status);

}  // namespace quillet
