#pragma once

// The strong kind's part of the runs: writing, restoring and checking one file. The runs open
// the files, name the output and decide what to delete, exactly as for the fast kind; these steps
// only fill the output.

#include <cstdint>
#include <stop_token>

#include "core/platform/platform.h"
#include "core/protect/chunk_writer.h"
#include "core/protect/row_status.h"
#include "core/protect/run_steps.h"
#include "core/protect/runs.h"
#include "core/protect/strong_key.h"

namespace quillet::detail {

// The run keys of one run, over the run's key bytes and volume serial.
[[nodiscard]] inline RunKeys RunKeysOf(const RunContext& context) {
    return RunKeys(StrongSecret(context.keySecret.bytes(), context.volumeSerial));
}

// Writes the strong protected copy of source (length bytes, read from its start) into target:
// the header, the prefix of options.skipBytes bytes and the body. The skip count must fit.
[[nodiscard]] RowOutcome WriteStrongFile(platform::File& source, std::uint64_t length, platform::File& target,
                                         ChunkWriter& writer, RunKeys& keys, const EncryptOptions& options,
                                         std::stop_token stop);

// Restores the strong file source (read from its start) into target. On any failure target holds
// bytes that must be thrown away, which the run's partial output does.
[[nodiscard]] RowOutcome RestoreStrongFile(platform::File& source, platform::File& target, ChunkWriter& writer,
                                           RunKeys& keys, KdfCost most, std::stop_token stop);

// Checks the strong file source (read from its start) without writing anything: Verified or the
// status the decryption run would give.
[[nodiscard]] RowStatus CheckStrongFile(platform::File& source, RunKeys& keys, KdfCost most, std::stop_token stop);

}  // namespace quillet::detail
