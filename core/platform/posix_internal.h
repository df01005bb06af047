#pragma once

// What the POSIX files of the platform layer share among themselves; nothing above the layer
// includes this.

#include <sys/stat.h>

#include <string>

#include "core/platform/platform.h"

namespace quillet::platform {

// Asks the test hook, if one is installed, whether this step should fail; 0 means go on.
int InjectedError(IoStep step, const std::string& path, std::size_t bytes);
// The failed call's name with the errno it left.
SysError LastError(const char* call);
// Opens name in folderFd (AT_FDCWD for a path) for reading, refusing anything but a regular file.
Result<int> OpenRegularForReading(int folderFd, const std::string& name);
FileState StateOfStat(const struct stat& info);

}  // namespace quillet::platform
