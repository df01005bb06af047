// I/O errors in the middle of a file, as a full disk or a pulled stick give them: each one reaches
// the row's status, removes the partial output and keeps the source.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <mutex>

#include "core/protect/chunk_writer.h"
#include "run_fixture.h"

namespace quillet::testing {
namespace {

using Strings = std::vector<std::string>;

// Fails the n-th operation of one kind on paths that contain a marker, once.
class FailNth : public platform::FaultInjector {
public:
    // Keeps the step kind to watch, the 1-based count at which to fail, the error to return and
    // the text a path must contain.
    FailNth(platform::IoStep step, int nth, int error, std::string pathPart)
        : m_step(step), m_nth(nth), m_error(error), m_pathPart(std::move(pathPart)) {}
    // Returns 0 to let the operation go on, or the stored error at the chosen call. m_seen grows
    // only for calls of the right step and path, since the condition stops before the increment
    // otherwise. Once past m_nth it never matches again.
    int errorFor(platform::IoStep step, const std::string& path, std::size_t /*bytes*/) override {
        std::lock_guard lock(m_mutex);
        if (step != m_step || path.find(m_pathPart) == std::string::npos || ++m_seen != m_nth) {
            return 0;
        }
        // The side effect runs at the chosen call even when the stored error is 0, so a case can
        // act at that moment without failing the operation.
        if (m_sideEffect) {
            m_sideEffect();
        }
        return m_error;
    }
    // Optional action for the chosen call; it is public so a case can set it after construction.
    std::function<void()> m_sideEffect;

private:
    // Guards m_seen in case I/O is reported from more than one thread.
    std::mutex m_mutex;
    platform::IoStep m_step;
    int m_nth;
    int m_error;
    std::string m_pathPart;
    int m_seen = 0;
};

// Installs the injector for this object's lifetime and clears it on destruction, so the injector
// must outlive it.
class Injected {
public:
    explicit Injected(platform::FaultInjector& injector) { platform::SetFaultInjector(&injector); }
    ~Injected() { platform::SetFaultInjector(nullptr); }
};

class RunFaultsTest : public RunTest {};

TEST_F(RunFaultsTest, EncryptionErrorsReachTheStatusAndLeaveTheSource) {
    using platform::IoStep;
    struct Case {
        const char* what;
        IoStep step;
        int nth;
        int error;
        const char* pathPart;
        RowStatus status;
    };
    // Write 1 lands on the header and write 3 inside the body. Partial-file steps are matched by
    // quillet-partial, while reads and the rename are matched by big.bin.
    const Case cases[] = {
        {"disk full on the header", IoStep::Write, 1, ENOSPC, "quillet-partial", RowStatus::WriteFailed},
        {"disk full mid-body", IoStep::Write, 3, ENOSPC, "quillet-partial", RowStatus::WriteFailed},
        {"stick pulled while reading", IoStep::Read, 2, EIO, "big.bin", RowStatus::ReadFailed},
        {"flush fails", IoStep::Sync, 1, EIO, "quillet-partial", RowStatus::WriteFailed},
        {"close fails", IoStep::Close, 1, EIO, "quillet-partial", RowStatus::WriteFailed},
        {"rename fails", IoStep::Rename, 1, EIO, "big.bin", RowStatus::WriteFailed},
        {"cannot create", IoStep::Create, 1, EACCES, "quillet-partial", RowStatus::WriteFailed},
        {"no inode left", IoStep::Create, 1, ENOSPC, "quillet-partial", RowStatus::WriteFailed},
    };
    // Every case runs once with NamedPartials in place and once without.
    for (const bool named : {false, true}) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what + std::string(named ? ", named partial file" : ", unnamed file"));
        std::optional<NamedPartials> namedPartials;
        if (named) {
            namedPartials.emplace();
        }
        // Three chunks and five bytes give enough reads and writes for the chosen call to fall
        // mid-file.
        const auto bytes = source("d/big.bin", 3 * ChunkWriter::kChunkBytes + 5);
        FailNth injector(c.step, c.nth, c.error, c.pathPart);
        MemoryRows rows;
        {
            // The block ends the injection before the checks, so the checks' own file access is
            // never counted or failed.
            Injected on(injector);
            rows = encrypt({"d/big.bin"}, {false, 0, true});
        }
        EXPECT_EQ(rows.rows[0].status, c.status);
        EXPECT_EQ(rows.rows[0].reason, c.error) << "the system's reason reaches the row";
        EXPECT_TRUE(rows.rows[0].checked) << "a failed row can be tried again";
        EXPECT_EQ(ReadFile(work("d/big.bin")), bytes);
        // Only a row that created its output removes the folders made for it.
        Strings expected{".Protected/", ".Protected/desktop.ini", "d/", "d/big.bin"};
        if (c.step == IoStep::Create) {
            // A failed create leaves .Protected/d/, which sorts right after .Protected/.
            expected.insert(expected.begin() + 1, ".Protected/d/");
        }
        EXPECT_EQ(tree(), expected);
        std::filesystem::remove_all(work("d"));
        std::filesystem::remove_all(prot("d"));
    }
    }
}

TEST_F(RunFaultsTest, DecryptionErrorsKeepTheProtectedFile) {
    using platform::IoStep;
    struct Case {
        const char* what;
        IoStep step;
        int nth;
        int error;
        const char* pathPart;
        RowStatus status;
    };
    const Case cases[] = {
        {"disk full", IoStep::Write, 2, ENOSPC, "quillet-partial", RowStatus::WriteFailed},
        {"read error", IoStep::Read, 2, EIO, "big.bin", RowStatus::ReadFailed},
        // A read error on the header is a read error, not a damaged header.
        {"read error on the header", IoStep::Read, 1, EIO, "big.bin", RowStatus::ReadFailed},
        {"flush fails", IoStep::Sync, 1, EIO, "quillet-partial", RowStatus::WriteFailed},
        {"close fails", IoStep::Close, 1, EIO, "quillet-partial", RowStatus::WriteFailed},
        {"cannot create", IoStep::Create, 1, EROFS, "quillet-partial", RowStatus::WriteFailed},
    };
    for (const bool named : {false, true}) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what + std::string(named ? ", named partial file" : ", unnamed file"));
        std::optional<NamedPartials> namedPartials;
        if (named) {
            namedPartials.emplace();
        }
        // Two chunks and three bytes. The file is protected before the injector exists, so
        // encryption's own I/O is not counted.
        const auto bytes = source("d/big.bin", 2 * ChunkWriter::kChunkBytes + 3);
        encrypt({"d/big.bin"}, {false, 0, true});
        const auto stored = ReadFile(prot("d/big.bin"));
        FailNth injector(c.step, c.nth, c.error, c.pathPart);
        MemoryRows rows;
        {
            Injected on(injector);
            rows = decrypt({"d/big.bin"}, {true});
        }
        EXPECT_EQ(rows.rows[0].status, c.status);
        EXPECT_EQ(rows.rows[0].reason, c.error);
        EXPECT_EQ(ReadFile(prot("d/big.bin")), stored);
        // The restored file's folder is made before anything is opened; only a row that created
        // its output takes it back.
        Strings expected{".Protected/", ".Protected/d/", ".Protected/d/big.bin", ".Protected/desktop.ini"};
        if (c.step == IoStep::Create) {
            // Only a failed create leaves the restored d/ folder, and it sorts after every
            // .Protected entry.
            expected.push_back("d/");
        }
        EXPECT_EQ(tree(), expected);
        std::filesystem::remove_all(prot("d"));
        std::filesystem::remove_all(work("d"));
    }
    }
}

TEST_F(RunFaultsTest, AFileThatAppearsAtTheTargetMeanwhileIsNotReplaced) {
    source("race.bin", 4000);
    // Just before the finished file gets its name, another program takes that name.
    FailNth injector(platform::IoStep::Rename, 1, 0, "race.bin");
    injector.m_sideEffect = [this] { WriteFile(prot("race.bin"), "someone else's"); };
    MemoryRows rows;
    {
        Injected on(injector);
        rows = encrypt({"race.bin"}, {false, 0, true});
    }
    EXPECT_EQ(rows.rows[0].status, RowStatus::AlreadyExists);
    // 14 bytes is the other program's text, so the run neither overwrote it nor renamed over it.
    EXPECT_EQ(ReadFile(prot("race.bin")).size(), 14u);
    EXPECT_TRUE(PathExists(work("race.bin")));
    // The finished partial file is gone and the source is kept.
    EXPECT_EQ(tree(), (Strings{".Protected/", ".Protected/desktop.ini", ".Protected/race.bin", "race.bin"}));
}

TEST_F(RunFaultsTest, AStopRequestEndsTheRunBetweenChunksAndRemovesThePartialFile) {
    source("one.bin", 3 * ChunkWriter::kChunkBytes);
    source("two.bin", 4000);
    std::stop_source stop;
    // The stop is requested at the second read of one.bin, after its first chunk.
    FailNth injector(platform::IoStep::Read, 2, 0, "one.bin");
    injector.m_sideEffect = [&stop] { stop.request_stop(); };
    MemoryRows rows = RowsFor({work("one.bin"), work("two.bin")});
    {
        Injected on(injector);
        EncryptRun(rows, context, {}, stop.get_token());
    }
    // The stopped row goes back to Waiting and stays checked, and the row after it is never
    // started.
    EXPECT_EQ(rows.rows[0].status, RowStatus::Waiting);
    EXPECT_TRUE(rows.rows[0].checked);
    EXPECT_EQ(rows.rows[1].status, RowStatus::Waiting);
    // Neither protected file exists: the partial output was removed and two.bin was never begun.
    EXPECT_EQ(tree(), (Strings{".Protected/", ".Protected/desktop.ini", "one.bin", "two.bin"}));
}

}  // namespace
}  // namespace quillet::testing
