#pragma once

// What the POSIX files of the platform layer share among themselves; nothing above the layer
// includes this.

#include <sys/stat.h>

#include <string>

#include "core/platform/internal.h"
#include "core/platform/platform.h"

namespace quillet::platform {

// The failed call's name with the errno it left.
SysError LastError(const char* call);
// Opens name in folderFd (AT_FDCWD for a path) for reading, refusing anything but a regular file.
Result<int> OpenRegularForReading(int folderFd, const std::string& name);
FileState StateOfStat(const struct stat& info);

}  // namespace quillet::platform
