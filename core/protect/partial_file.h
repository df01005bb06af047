#pragma once

#include <string>
#include <string_view>

namespace quillet {

// A run writes each protected or restored file under a temporary name in the target's folder and
// gives it its real name only when it is complete. The name tells a user what the file is, and
// scans leave such files out, so that unfinished output is never offered for processing.
inline constexpr std::string_view kPartialSuffix = ".quillet-partial";

// The temporary name for finalName; attempt 0, 1, ... give different names for when one is taken.
[[nodiscard]] std::string PartialFileName(std::string_view finalName, int attempt);
[[nodiscard]] bool IsPartialFileName(std::string_view name);

}  // namespace quillet
