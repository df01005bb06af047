#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/protect/protected_folder.h"

namespace quillet {

// What the program learns about its place at start-up: the path set and the serial number of the
// volume that holds the program. Both stay fixed while it runs.
struct StartupPlace {
    PathSet paths;
    std::uint32_t volumeSerial = 0;

    // Binding needs a serial: a volume without one cannot tell its files apart from another's.
    [[nodiscard]] bool bindingAvailable() const { return volumeSerial != 0; }
};

enum class StartupProblem {
    NoWorkingDirectory,  // the program cannot go on
    NoVolumeSerial,      // the program goes on without binding
    ProtectedFolderIsLink,  // the program goes on; .Protected is not used (every row of a run fails)
};

[[nodiscard]] std::string_view StartupProblemText(StartupProblem problem);

struct StartupOutcome {
    std::optional<StartupPlace> place;      // empty when the program cannot go on
    std::optional<StartupProblem> problem;  // a message to show, if any
    // A second message, shown after problem: the protected folder is a link and is not used.
    std::optional<StartupProblem> folderProblem{};
};

// Reads the working directory, the program's path and its volume's serial, and prepares the
// protected folder. The window shows the problem's text, if there is one.
[[nodiscard]] StartupOutcome FindStartupPlace();

// The same from given parts: the working directory (nullopt when it cannot be read), the program's
// path and the serial of its volume.
[[nodiscard]] StartupOutcome StartupPlaceFrom(const std::optional<std::string>& workingDir,
                                              const std::string& modulePath, std::uint32_t volumeSerial);

}  // namespace quillet
