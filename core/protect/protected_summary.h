#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/platform/result.h"
#include "core/protect/strong_format.h"

namespace quillet {

// What a protected file's header says, read without the key: its kind and, when the header passes
// the reading rules that need no key, how it was written.
struct ProtectedSummary {
    CipherKind kind = CipherKind::Fast;
    bool headerValid = false;
    bool bound = false;
    std::uint32_t skipCount = 0;
    std::optional<KdfCost> cost;  // the strong kind's key derivation
};

[[nodiscard]] Result<ProtectedSummary> SummarizeProtectedFile(const std::string& path);

}  // namespace quillet
