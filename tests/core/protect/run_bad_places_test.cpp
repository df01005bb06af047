// Places a run cannot write to: a folder level that is a file, and a working directory the user
// may not write in. The source must come through untouched and nothing may be left behind.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "run_fixture.h"

namespace quillet::testing {
namespace {

using Strings = std::vector<std::string>;

constexpr int kPassed = 0;
constexpr int kFailed = 1;
constexpr int kCannotTest = 2;

// Root may write anywhere, so the check runs in a child process that has become an ordinary user.
int AsOrdinaryUser(const std::function<std::string()>& check) {
    const pid_t child = fork();
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) {
            _exit(kCannotTest);
        }
        const std::string failure = check();
        if (!failure.empty()) {
            std::fprintf(stderr, "%s\n", failure.c_str());
        }
        _exit(failure.empty() ? kPassed : kFailed);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return kFailed;
    }
    return WEXITSTATUS(status);
}

class RunBadPlacesTest : public RunTest {};

TEST_F(RunBadPlacesTest, AFolderLevelThatIsAFileFailsTheRowAndStaysAFile) {
    const auto bytes = source("x/y.bin", 4000);
    WriteFile(prot("x"), "a file where a folder should be");
    MemoryRows rows = encrypt({"x/y.bin"}, {false, 0, true});
    EXPECT_EQ(rows.rows[0].status, RowStatus::AlreadyExists);
    EXPECT_EQ(ReadFile(work("x/y.bin")), bytes);
    EXPECT_EQ(tree(), (Strings{".Protected/", ".Protected/desktop.ini", ".Protected/x", "x/", "x/y.bin"}));
}

TEST_F(RunBadPlacesTest, AReadOnlyWorkingDirectoryFailsEveryRowAndChangesNothing) {
    source("dir/b.bin", 4000);
    encrypt({"dir/b.bin"}, {false, 0, true});
    const auto bytes = source("dir/a.bin", 4000);
    for (const std::string& path : {work(""), work("dir"), prot(""), prot("dir")}) {
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    }
    ASSERT_EQ(chmod((work("") + "..").c_str(), 0755), 0);
    ASSERT_EQ(chmod(work("dir/a.bin").c_str(), 0644), 0);
    ASSERT_EQ(chmod(prot("dir/b.bin").c_str(), 0644), 0);
    const Strings before = tree();

    const int result = AsOrdinaryUser([&]() -> std::string {
        MemoryRows encrypted = encrypt({"dir/a.bin"}, {false, 0, true});
        MemoryRows decrypted = decrypt({"dir/b.bin"}, {true});
        if (encrypted.rows[0].status != RowStatus::AlreadyExists) {
            return "encryption gave " + std::string(StatusCode(encrypted.rows[0].status));
        }
        if (decrypted.rows[0].status != RowStatus::AlreadyExists) {
            return "decryption gave " + std::string(StatusCode(decrypted.rows[0].status));
        }
        return "";
    });
    if (result == kCannotTest) {
        GTEST_SKIP() << "cannot become an ordinary user here";
    }
    EXPECT_EQ(result, kPassed);
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(ReadFile(work("dir/a.bin")), bytes);
}

}  // namespace
}  // namespace quillet::testing
