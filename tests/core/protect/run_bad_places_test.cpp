// Places a run cannot write to: a folder level that is a file, and a working directory the user
// may not write in. The source must come through untouched and nothing may be left behind.

#include <gtest/gtest.h>

#include "run_fixture.h"
#ifndef _WIN32
#include <sys/stat.h>

#include "support/ordinary_user.h"
#endif

namespace quillet::testing {
namespace {

using Strings = std::vector<std::string>;

class RunBadPlacesTest : public RunTest {};

TEST_F(RunBadPlacesTest, AFolderLevelThatIsAFileFailsTheRowAndStaysAFile) {
    const auto bytes = source("x/y.bin", 4000);
    WriteFile(prot("x"), "a file where a folder should be");
    MemoryRows rows = encrypt({"x/y.bin"}, {false, 0, true});
    EXPECT_EQ(rows.rows[0].status, RowStatus::AlreadyExists);
    EXPECT_EQ(ReadFile(work("x/y.bin")), bytes);
    EXPECT_EQ(tree(), (Strings{".Protected/", ".Protected/desktop.ini", ".Protected/x", "x/", "x/y.bin"}));
}

// Refused access is made with permission bits and a second user; Windows refuses through access
// control lists instead, which Wine does not enforce.
#ifndef _WIN32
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

    const ChildResult result = AsOrdinaryUser([&]() -> ChildCheck {
        MemoryRows encrypted = encrypt({"dir/a.bin"}, {false, 0, true});
        MemoryRows decrypted = decrypt({"dir/b.bin"}, {true});
        // No name is taken: the system refused, and the row says so rather than "already exists".
        if (encrypted.rows[0].status != RowStatus::WriteFailed) {
            return {true, "encryption gave " + std::string(StatusCode(encrypted.rows[0].status))};
        }
        if (decrypted.rows[0].status != RowStatus::WriteFailed) {
            return {true, "decryption gave " + std::string(StatusCode(decrypted.rows[0].status))};
        }
        return {};
    });
    if (result == ChildResult::CannotTest) {
        GTEST_SKIP() << "cannot become an ordinary user here";
    }
    EXPECT_EQ(result, ChildResult::Passed);
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(ReadFile(work("dir/a.bin")), bytes);
}
#endif

}  // namespace
}  // namespace quillet::testing
