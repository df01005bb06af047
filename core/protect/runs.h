#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "core/key/key_material.h"
#include "core/protect/protected_folder.h"
#include "core/protect/row_status.h"
#include "core/protect/run_rows.h"

namespace quillet {

// What every run needs: the key material, the volume serial and the path set.
struct RunContext {
    KeyMaterial key;
    std::uint32_t volumeSerial = 0;
    PathSet paths;
    // Told the path of each partial file left by a run that was killed (named partial files exist
    // only where the file system cannot make unnamed files) that this run met and removed. Called
    // on the run's thread.
    std::function<void(const std::string& path)> staleRemoved{};
};

struct EncryptOptions {
    bool bound = false;           // mix the volume serial into the seed
    std::uint32_t skipBytes = 0;  // leading bytes stored unencrypted
    bool deleteAfter = false;     // delete each source after its protected copy is complete
};

struct DecryptOptions {
    bool deleteAfter = false;  // delete each protected copy after it was restored
};

// The smallest source the encryption run protects, and the largest prefix it leaves unencrypted.
inline constexpr std::uint64_t kMinSourceLength = 1024;

// Works through the checked rows in list order, writing each one's protected copy (or restoring
// it), its status and its check box; progress as the window shows it. A stop request ends the run
// between two chunks: the file being written is removed and its row is left waiting.
void EncryptRun(RunRows& rows, const RunContext& context, const EncryptOptions& options, std::stop_token stop = {});
void DecryptRun(RunRows& rows, const RunContext& context, const DecryptOptions& options, std::stop_token stop = {});

// Checks a protected file against the key (header and CRC) without writing anything.
[[nodiscard]] RowStatus VerifyProtectedFile(const std::string& path, const RunContext& context,
                                            std::stop_token stop = {});

}  // namespace quillet
