#pragma once

// What the platform files of both systems share among themselves; nothing above the layer includes
// this.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/platform.h"

namespace quillet::platform {

// Asks the test hook, if one is installed, whether this step should fail; 0 means go on.
int InjectedError(IoStep step, const std::string& path, std::size_t bytes);
// Adds to the count that BytesReadSoFar reports.
void CountBytesRead(std::uint64_t bytes);
// The names of a relative path (separated by kSeparator); "" has none. An empty, "." or ".." name
// makes it unusable: false.
bool SplitNames(std::string_view relative, std::vector<std::string>& names);
// folder + kSeparator + name.
std::string JoinName(const std::string& folder, const std::string& name);
// Closes a handle of this system; kNoHandle is left alone.
void CloseNative(NativeHandle handle);
// The code-page 936 bytes of one well-formed UTF-8 character, or nullopt when the code page has no
// such character. Each system converts with its own converter; the buffers that held the
// character are wiped, since it is key text.
std::optional<std::string> ConvertKeyCharacter(std::string_view character);

}  // namespace quillet::platform
