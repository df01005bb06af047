// Holding a key: no core dumps, the key file read through a wiped buffer, key material locked and
// wiped.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "core/key/key_material.h"
#include "core/platform/platform.h"
#include "support/temp_dir.h"

namespace quillet::platform {
namespace {

using quillet::testing::TempDir;
using quillet::testing::WriteFile;

#ifndef _WIN32  // core dumps and their switches are Linux's
TEST(HardenProcess, SwitchesCoreDumpsOff) {
    // In a child, so that the test process itself stays as it was.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HardenProcess();
        rlimit core{};
        const bool off = ::prctl(PR_GET_DUMPABLE) == 0 && ::getrlimit(RLIMIT_CORE, &core) == 0 && core.rlim_cur == 0 &&
                         core.rlim_max == 0;
        ::_exit(off ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
#endif

TEST(ReadFirstLineSecret, ReadsTheFirstLineWithoutItsLineEndAndCutsALongOne) {
    TempDir dir;
    WriteFile(dir / "crlf", std::string("密钥12\r\nsecond line\n"));
    WriteFile(dir / "bare", std::string("abcd"));
    WriteFile(dir / "long", std::string(5000, 'k') + "\n");
    EXPECT_EQ(ReadFirstLineSecret(dir / "crlf", 1024).value(), "密钥12");
    EXPECT_EQ(ReadFirstLineSecret(dir / "bare", 1024).value(), "abcd");
    EXPECT_EQ(ReadFirstLineSecret(dir / "long", 1024).value().size(), 1025u);
    const auto missing = ReadFirstLineSecret(dir / "missing", 1024);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
}

TEST(KeyMaterialGuard, WipesTheMaterialWhenItGoes) {
    KeyMaterial material{0x64636261, 1805, 280};
    {
        const KeyMaterialGuard guard(material);
        EXPECT_EQ(material, (KeyMaterial{0x64636261, 1805, 280}));
    }
    EXPECT_EQ(material, KeyMaterial{});
}

TEST(WipeMemory, ZeroesEveryByte) {
    std::string text = "secret key text";
    WipeMemory(text.data(), text.size());
    EXPECT_EQ(text, std::string(15, '\0'));
}

}  // namespace
}  // namespace quillet::platform
