#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "core/browse/file_tree.h"
#include "core/protect/protected_folder.h"

namespace quillet::cli {

// The working directory of a command. As with git -C and tar -C, the command runs as if started
// there: relative PATH arguments and the key file are taken from it.
struct Workspace {
    PathSet paths;
    std::string argumentBase;  // the folder relative PATH arguments start from: the working directory
};

[[nodiscard]] Workspace OpenWorkspace(const GlobalOptions& global);
[[nodiscard]] ScanExclusions ExclusionsOf(const PathSet& paths);

// The serial the runs mix into bound files: the working directory's volume, unless replaced.
[[nodiscard]] std::uint32_t VolumeSerialFor(const Workspace& workspace, const KeyOptions& options);

// The key file as a path from the working directory ("-" stays standard input).
[[nodiscard]] std::optional<std::string> KeyFileIn(const Workspace& workspace, const KeyOptions& options);

// "1A2B-3C4D", or "none" for a volume without a serial.
[[nodiscard]] std::string SerialShown(std::uint32_t serial);

}  // namespace quillet::cli
