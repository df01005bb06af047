#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "core/key/key_material.h"
#include "core/protect/protected_folder.h"
#include "core/protect/row_status.h"
#include "core/protect/run_rows.h"
#include "core/protect/strong_format.h"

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
    KeySecret keySecret{};  // the key bytes, for the strong kind
};

struct EncryptOptions {
    bool bound = false;           // mix the volume serial into the seed
    std::uint32_t skipBytes = 0;  // leading bytes stored unencrypted
    bool deleteAfter = false;     // delete each source after its protected copy is complete
    CipherKind cipher = CipherKind::Fast;
    KdfCost kdfCost = kDefaultKdfCost;  // of the strong kind's key derivation; tests make it cheap
};

struct DecryptOptions {
    bool deleteAfter = false;  // delete each protected copy after it was restored
    // The dearest key derivation a strong file may ask for; one that asks for more is refused as
    // damaged.
    KdfCost mostKdfCost = kMostKdfCost;
};

// The smallest source the encryption run protects, and the largest prefix it leaves unencrypted.
inline constexpr std::uint64_t kMinSourceLength = 1024;

// Works through the checked rows in list order, writing each one's protected copy (or restoring
// it), its status and its check box; progress as the window shows it. A stop request ends the run
// between two chunks: the file being written is removed and its row is left waiting.
void EncryptRun(RunRows& rows, const RunContext& context, const EncryptOptions& options, std::stop_token stop = {});
void DecryptRun(RunRows& rows, const RunContext& context, const DecryptOptions& options, std::stop_token stop = {});

class RunKeys;

// Checks protected files of either kind against the key without writing anything: the header and
// the CRC of a fast file, the key and the authentication of every chunk of a strong one. It keeps
// the strong kind's run keys, so that the files of one run cost one key derivation.
class ProtectedFileChecker {
public:
    explicit ProtectedFileChecker(const RunContext& context, KdfCost most = kMostKdfCost);
    ~ProtectedFileChecker();
    ProtectedFileChecker(const ProtectedFileChecker&) = delete;
    ProtectedFileChecker& operator=(const ProtectedFileChecker&) = delete;

    // Verified, or the status the decryption run would give; Waiting when stopped.
    [[nodiscard]] RowStatus check(const std::string& path, std::stop_token stop = {});

private:
    const RunContext& m_context;
    std::unique_ptr<RunKeys> m_keys;
    KdfCost m_most;
};

// Checks one protected file, with a checker of its own.
[[nodiscard]] RowStatus VerifyProtectedFile(const std::string& path, const RunContext& context,
                                            std::stop_token stop = {});

}  // namespace quillet
