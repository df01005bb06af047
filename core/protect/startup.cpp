#include "core/protect/startup.h"

#include "core/platform/platform.h"

namespace quillet {

std::string_view StartupProblemText(StartupProblem problem) {
    switch (problem) {
        case StartupProblem::NoWorkingDirectory:
            return "无法取得程序路径！";
        case StartupProblem::NoVolumeSerial:
            return "无法获取磁盘序列号，部分功能将无法使用！";
        case StartupProblem::ProtectedFolderIsLink:
            return "保护文件夹 .Protected 是一个链接，程序不会使用它！";
    }
    return "";
}

StartupOutcome StartupPlaceFrom(const std::optional<std::string>& workingDir, const std::string& modulePath,
                                std::uint32_t volumeSerial) {
    if (!workingDir) {
        return {std::nullopt, StartupProblem::NoWorkingDirectory};
    }
    StartupOutcome outcome;
    outcome.place = StartupPlace{MakePathSet(*workingDir, modulePath), volumeSerial};
    if (volumeSerial == 0) {
        outcome.problem = StartupProblem::NoVolumeSerial;
    }
    if (ProtectedFolderIsLink(outcome.place->paths)) {
        outcome.folderProblem = StartupProblem::ProtectedFolderIsLink;
    }
    PrepareProtectedFolder(outcome.place->paths);
    return outcome;
}

StartupOutcome FindStartupPlace() {
    auto workingDir = platform::CurrentDirectory();
    // A program path that cannot be read only means that nothing is left out of the scan for it and
    // that the serial is unknown; the program still works.
    auto modulePath = platform::ExecutablePath();
    const std::string module = modulePath ? modulePath.value() : std::string();
    const std::uint32_t serial = module.empty() ? 0 : platform::VolumeSerialOf(module);
    return StartupPlaceFrom(workingDir ? std::optional(workingDir.value()) : std::nullopt, module, serial);
}

}  // namespace quillet
