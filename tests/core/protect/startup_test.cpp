/*
 * Checks StartupPlaceFrom with serial 0, which reports the missing serial and still creates
 * .Protected and desktop.ini, then with a serial and without a working directory, and finally
 * FindStartupPlace from a current directory switched to a temporary folder.
 */
#include "core/protect/startup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace quillet {
namespace {

TEST(Startup, PreparesTheProtectedFolderAndReportsAMissingSerial) {
    testing::TempDir temp;
    // The trailing "/" is given on purpose; currentDir comes back without it.
    StartupOutcome outcome = StartupPlaceFrom(temp.path() + "/", temp / "quillet", 0);
    ASSERT_TRUE(outcome.place);
    EXPECT_EQ(outcome.place->paths.currentDir, temp.path());
    EXPECT_FALSE(outcome.place->bindingAvailable());
    EXPECT_EQ(outcome.problem, StartupProblem::NoVolumeSerial);
    EXPECT_EQ(StartupProblemText(*outcome.problem), "无法获取磁盘序列号，部分功能将无法使用！");
    EXPECT_TRUE(testing::PathExists(temp / ".Protected/desktop.ini"));

    outcome = StartupPlaceFrom(temp.path(), temp / "quillet", 0xABCD1234);
    EXPECT_TRUE(outcome.place->bindingAvailable());
    EXPECT_EQ(outcome.problem, std::nullopt);
}

TEST(Startup, WithoutAWorkingDirectoryNothingIsCreated) {
    const StartupOutcome outcome = StartupPlaceFrom(std::nullopt, "/bin/quillet", 0xABCD1234);
    EXPECT_FALSE(outcome.place);
    EXPECT_EQ(StartupProblemText(*outcome.problem), "无法取得程序路径！");
}

TEST(Startup, FindsThisProcessesPlace) {
    testing::TempDir temp;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(temp.path());
    const StartupOutcome outcome = FindStartupPlace();
    // The earlier current directory is restored before any assertion, so a failing assertion
    // cannot leave it changed.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(outcome.place);
    EXPECT_EQ(outcome.place->paths.currentDir, temp.path());
    EXPECT_TRUE(testing::PathExists(temp / ".Protected"));
    // The module path is that of the running test binary.
    EXPECT_NE(outcome.place->paths.modulePath.find("quillet_core_tests"), std::string::npos);
}

}  // namespace
}  // namespace quillet
