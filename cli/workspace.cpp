/*
 * Turns the global options into the working directory a command runs in, and answers the questions
 * the runs ask of it. OpenWorkspace resolves the directory and builds the path set, with the
 * program's own path so that scans can leave it out. The other functions read that path set: what
 * a scan leaves out, which volume serial to use, where the key file is, and how a serial is
 * printed.
 */
#include "cli/workspace.h"

#include "cli/option_values.h"
#include "cli/path_args.h"
#include "cli/refusal.h"
#include "cli/targets.h"
#include "core/platform/platform.h"

namespace quillet::cli {

Workspace OpenWorkspace(const GlobalOptions& global) {
    auto current = platform::CurrentDirectory();
    if (!current) {
        Refuse("cannot find the current directory: " + current.error().message());
    }
    // With no --directory option, "." against the current directory makes the current directory
    // the working one.
    const std::string dirArg = global.directory.value_or(".");
    const std::string dir = AbsoluteLexical(dirArg, current.value());
    if (!platform::IsFolder(dir)) {
        Refuse("the working directory " + dirArg + " does not exist or is not a folder");
    }
    // Without its own path the scan simply cannot leave the program out; nothing else depends on it.
    auto module = platform::ExecutablePath();
    // An empty module path is passed when the executable's path cannot be found.
    return {MakePathSet(dir, module ? module.value() : std::string()), dir};
}

ScanExclusions ExclusionsOf(const PathSet& paths) {
    return {paths.protectedDir, paths.modulePath, paths.desktopIniPath};
}

std::uint32_t VolumeSerialFor(const Workspace& workspace, const KeyOptions& options) {
    if (!options.volumeSerial) {
        // Without --volume-serial, the serial is read from the volume holding the working
        // directory.
        return platform::VolumeSerialOf(WorkingDirPath(workspace.paths));
    }
    const auto serial = ParseVolumeSerial(*options.volumeSerial);
    if (!serial) {
        Refuse("--volume-serial: expected 8 hexadecimal digits as XXXX-XXXX, got " + *options.volumeSerial);
    }
    return *serial;
}

std::optional<std::string> KeyFileIn(const Workspace& workspace, const KeyOptions& options) {
    // An absent key file and "-" for standard input are both returned as they were given.
    if (!options.keyFile || *options.keyFile == "-") {
        return options.keyFile;
    }
    // Joined rather than normalised, so that ".." in it means what the file system makes of it.
    const std::string& file = *options.keyFile;
    // An empty or rooted path is kept as it is; any other path is joined to currentDir, so
    // "keys/k" becomes currentDir, a separator, then "keys/k".
    return file.empty() || platform::RootOf(file)
               ? file
               : workspace.paths.currentDir + platform::kSeparator + file;
}

std::string SerialShown(std::uint32_t serial) {
    // A serial of zero is shown as "none" and never formatted.
    return serial == 0 ? std::string("none") : VolumeSerialText(serial);
}

}  // namespace quillet::cli
