// Crash consistency: encrypt --delete and decrypt --delete killed with SIGKILL at random moments.
// After each kill and a following complete run, every original must be present and byte-identical,
// and no partial file may be left anywhere. Half the trials use named partial files (as on FAT and
// network shares), the others unnamed files.

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_runner.h"
#include "support/temp_dir.h"

namespace quillet::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTrials = 20;
constexpr int kFiles = 30;

// The originals of the working directory, by relative path.
std::map<std::string, std::vector<std::uint8_t>> MakeOriginals(const std::string& dir) {
    std::map<std::string, std::vector<std::uint8_t>> originals;
    std::mt19937 sizes(11);
    for (int i = 0; i < kFiles; ++i) {
        const std::string relative = "d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".bin";
        // Mostly a few hundred KiB, some below the 1024-byte minimum, which always stay in place.
        const std::size_t size = i % 10 == 0 ? 700 : 1024 + sizes() % (384 * 1024);
        originals[relative] = RandomBytes(size, static_cast<std::uint32_t>(i + 1));
        MakeFolders(fs::path(dir + "/" + relative).parent_path().string());
        WriteFile(dir + "/" + relative, originals[relative]);
    }
    return originals;
}

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class TestHook {
public:
    explicit TestHook(bool named) {
        if (named) {
            ::setenv("QUILLET_TEST_NAMED_PARTIALS", "1", 1);
        }
    }
    ~TestHook() { ::unsetenv("QUILLET_TEST_NAMED_PARTIALS"); }
    TestHook(const TestHook&) = delete;
    TestHook& operator=(const TestHook&) = delete;
};

class CliCrashTest : public ::testing::TestWithParam<const char*> {
protected:
    CliResult run(const std::string& work, const std::vector<std::string>& args) {
        std::vector<std::string> full{"-C", work};
        full.insert(full.end(), args.begin(), args.end());
        return RunCli(full, {work, ""});
    }

    // Starts the command, kills it with SIGKILL after delay, and collects it.
    void runAndKill(const std::string& work, const std::vector<std::string>& args, Clock::duration delay) {
        std::vector<std::string> full{"-C", work};
        full.insert(full.end(), args.begin(), args.end());
        const TempDir capture;
        const int pid = StartCli(full, {work, ""}, capture.path());
        std::this_thread::sleep_for(delay);
        ::kill(pid, SIGKILL);
        (void)WaitCli(pid, capture.path());
    }

    void expectOriginalsAndNoPartialFile(const std::string& work,
                                         const std::map<std::string, std::vector<std::uint8_t>>& originals) {
        for (const auto& [relative, bytes] : originals) {
            ASSERT_TRUE(PathExists(work + "/" + relative)) << relative;
            EXPECT_EQ(ReadFile(work + "/" + relative), bytes) << relative;
        }
        for (const std::string& name : ListTree(work)) {
            EXPECT_EQ(name.find("quillet-partial"), std::string::npos) << name;
        }
    }

    TempDir outside;
};

TEST_P(CliCrashTest, KilledRunsLoseNothingAndLeaveNoPartialFile) {
    const bool decrypting = std::string(GetParam()) == "decrypt";
    const std::string key = outside / "key";
    WriteFile(key, "crash12\n");
    const std::vector<std::string> encrypt{"encrypt", "--delete", "--key-file", key, "."};
    const std::vector<std::string> decrypt{"decrypt", "--delete", "--key-file", key, "."};
    const unsigned seed = static_cast<unsigned>(Clock::now().time_since_epoch().count());
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    Clock::duration runTime = std::chrono::milliseconds(300);
    const auto started = Clock::now();
    int staleRemoved = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        const bool named = trial % 2 == 1;
        SCOPED_TRACE("trial " + std::to_string(trial) + (named ? ", named partial files" : ", unnamed files"));
        const TestHook hook(named);
        const TempDir work;
        const auto originals = MakeOriginals(work.path());
        if (decrypting) {
            ASSERT_LE(run(work.path(), encrypt).exitCode, 1);
        }
        // The first trial measures how long a whole run takes; the kills fall anywhere within it.
        const auto& killed = decrypting ? decrypt : encrypt;
        if (trial == 0) {
            const TempDir probe;
            MakeOriginals(probe.path());
            if (decrypting) {
                ASSERT_LE(run(probe.path(), encrypt).exitCode, 1);
            }
            const auto before = Clock::now();
            ASSERT_LE(run(probe.path(), killed).exitCode, 1);
            runTime = Clock::now() - before;
        }
        const auto delay = std::chrono::duration_cast<Clock::duration>(
            runTime * std::uniform_real_distribution<double>(0.0, 1.0)(random));
        runAndKill(work.path(), killed, delay);

        // A complete run of the same command, and for encryption the way back.
        const CliResult again = run(work.path(), killed);
        EXPECT_LE(again.exitCode, 1) << again.err;
        staleRemoved += Count(again.err, "removed a partial file left by an interrupted run");
        if (!decrypting) {
            const CliResult back = run(work.path(), decrypt);
            EXPECT_LE(back.exitCode, 1) << back.err;
            staleRemoved += Count(back.err, "removed a partial file left by an interrupted run");
        }
        expectOriginalsAndNoPartialFile(work.path(), originals);
    }
    const auto seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("%d killed %s runs in %.1f s (a whole run took %.0f ms); %d stale partial files removed\n", kTrials,
                GetParam(), seconds, std::chrono::duration<double, std::milli>(runTime).count(), staleRemoved);
}

INSTANTIATE_TEST_SUITE_P(DeleteRuns, CliCrashTest, ::testing::Values("encrypt", "decrypt"));

}  // namespace
}  // namespace quillet::testing
