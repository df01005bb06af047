// What a hostile trial of the runs found, each kept as a test: a source that changes during the
// run, partial files of killed runs, writes through links, and long names.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "core/browse/file_tree.h"
#include "core/protect/chunk_writer.h"
#include "core/protect/partial_file.h"
#include "core/protect/startup.h"
#include "run_fixture.h"

namespace quillet::testing {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Runs an action at the n-th operation of one kind on paths that contain a marker; fails nothing.
class AtNth : public platform::FaultInjector {
public:
    AtNth(platform::IoStep step, int nth, std::string pathPart, std::function<void()> action)
        : m_step(step), m_nth(nth), m_pathPart(std::move(pathPart)), m_action(std::move(action)) {}
    // The step and path must both match before m_seen is counted, so other operations never
    // advance the count. The action runs exactly once, on the nth match: with Read, 2 and
    // "big.bin", the first read of big.bin passes untouched and the second one starts the append.
    // Returning 0 lets every operation go on as normal.
    int errorFor(platform::IoStep step, const std::string& path, std::size_t /*bytes*/) override {
        // Serialises the count and the action when operations reach the injector from more than
        // one thread.
        std::lock_guard lock(m_mutex);
        if (step == m_step && path.find(m_pathPart) != std::string::npos && ++m_seen == m_nth) {
            m_action();
        }
        return 0;
    }

private:
    std::mutex m_mutex;
    platform::IoStep m_step;
    int m_nth;
    std::string m_pathPart;
    std::function<void()> m_action;
    int m_seen = 0;
};

// Installs the injector for one scope and clears it on destruction. The tests close that scope
// before their checks, so the checks' own file reads are no longer counted.
class Injected {
public:
    explicit Injected(platform::FaultInjector& injector) { platform::SetFaultInjector(&injector); }
    ~Injected() { platform::SetFaultInjector(nullptr); }
    Injected(const Injected&) = delete;
    Injected& operator=(const Injected&) = delete;
};

// Takes the bytes by value and appends the text's bytes, giving the content a file should have
// after a late append.
std::vector<std::uint8_t> Joined(std::vector<std::uint8_t> bytes, const std::string& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

// Adds a second temporary folder outside the working directory, which serves as a link target
// whose listing must not change.
class RunHostileTest : public RunTest {
protected:
    RunHostileTest() { outsideDir = m_outside.path(); }
    [[nodiscard]] std::string outside(const std::string& name) const { return m_outside / name; }
    std::string outsideDir;

private:
    TempDir m_outside;
};

// ---------------------------------------------------------------------------------------------
// Fault 1: a source written to while the run works is never deleted.

TEST_F(RunHostileTest, ASourceChangedDuringEncryptionWithDeleteIsKeptWhole) {
    using platform::IoStep;
    struct Case {
        const char* what;
        IoStep step;
        int nth;
        const char* pathPart;
    };
    // While the body is read, and after it was read, while the protected copy is forced to disk.
    const Case cases[] = {
        {"appended while read", IoStep::Read, 2, "big.bin"},
        {"appended while the copy is synced", IoStep::Sync, 1, "quillet-partial"},
    };
    // Every case runs with both unnamed and named partial files.
    for (const bool named : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what + std::string(named ? ", named" : ", unnamed"));
            // Held in an optional so the named mode lasts for exactly one iteration and is
            // switched off again at its end.
            std::optional<NamedPartials> namedPartials;
            if (named) {
                namedPartials.emplace();
            }
            // Two full chunks and seven more bytes, so the body cannot be read in one step and a
            // second read of big.bin falls while the body is still being read.
            const auto bytes = source("d/big.bin", 2 * ChunkWriter::kChunkBytes + 7);
            AtNth injector(c.step, c.nth, c.pathPart, [this] { AppendToFile(work("d/big.bin"), "late log line\n"); });
            MemoryRows rows;
            {
                Injected on(injector);
                rows = encrypt({"d/big.bin"}, {false, 0, true});
            }
            // The run notices the change instead of deleting a source whose latest bytes are not
            // in the protected copy.
            EXPECT_EQ(rows.rows[0].status, RowStatus::ChangedDuringRun);
            EXPECT_TRUE(rows.rows[0].checked) << "the next run takes the file up again";
            EXPECT_EQ(ReadFile(work("d/big.bin")), Joined(bytes, "late log line\n"));
            // Neither a protected copy nor a partial file is left behind.
            EXPECT_EQ(tree(), (Strings{".Protected/", ".Protected/desktop.ini", "d/", "d/big.bin"}));
            // Removing d lets the next iteration write the same source into an empty folder.
            fs::remove_all(work("d"));
        }
    }
}

TEST_F(RunHostileTest, ASourceReplacedDuringEncryptionWithDeleteIsKept) {
    source("swap.bin", 5000);
    // At the first sync of the output, the source is swapped for a different file under the same
    // name.
    AtNth injector(platform::IoStep::Sync, 1, "quillet-partial", [this] {
        WriteFile(work("swap.new"), "a newer version");
#ifdef _WIN32
        // Windows does not let a file that is open be replaced in one step: it is moved aside first.
        fs::rename(work("swap.bin"), work("swap.old"));
        fs::remove(work("swap.old"));
#endif
        fs::rename(work("swap.new"), work("swap.bin"));
    });
    MemoryRows rows;
    {
        Injected on(injector);
        rows = encrypt({"swap.bin"}, {false, 0, true});
    }
    EXPECT_EQ(rows.rows[0].status, RowStatus::ChangedDuringRun);
    // The newer file stays under the source's name, untouched.
    EXPECT_EQ(ReadFile(work("swap.bin")), Joined({}, "a newer version"));
    EXPECT_EQ(tree(), (Strings{".Protected/", ".Protected/desktop.ini", "swap.bin"}));
}

TEST_F(RunHostileTest, AProtectedCopyChangedDuringDecryptionWithDeleteIsKept) {
    const auto bytes = source("d/p.bin", 3 * ChunkWriter::kChunkBytes);
    // After this encryption only the protected copy exists, and that copy is the file the
    // decryption reads.
    encrypt({"d/p.bin"}, {false, 0, true});
    const auto stored = ReadFile(prot("d/p.bin"));
    // The protected copy gets one more byte while the restored output is being synced.
    AtNth injector(platform::IoStep::Sync, 1, "quillet-partial", [this] { AppendToFile(prot("d/p.bin"), "x"); });
    MemoryRows rows;
    {
        Injected on(injector);
        rows = decrypt({"d/p.bin"}, {true});
    }
    EXPECT_EQ(rows.rows[0].status, RowStatus::ChangedDuringRun);
    EXPECT_TRUE(rows.rows[0].checked) << "the next run takes the file up again";
    // The changed protected copy is left exactly as it now stands, with the appended "x" included.
    EXPECT_EQ(ReadFile(prot("d/p.bin")), Joined(stored, "x"));
    // The restored file was stale: it is gone, and so is the folder made for it.
    EXPECT_EQ(tree(), (Strings{".Protected/", ".Protected/d/", ".Protected/d/p.bin", ".Protected/desktop.ini"}));
}

// A logger keeps appending to its file while encrypt --delete runs over it: nothing it wrote may be
// lost, whatever the moment.
TEST_F(RunHostileTest, AWriterAppendingDuringEncryptionWithDeleteLosesNothing) {
    const auto bytes = source("log.txt", 8 * ChunkWriter::kChunkBytes);
    std::atomic<bool> runEnded{false};
    std::atomic<std::size_t> appended{0};
    std::string expectedTail;
    std::mutex tailMutex;
    // Appends a line roughly every 200 microseconds. The loop continues while the run is going
    // and, even after it ends, until at least three lines are written, so some lines land after
    // the run.
    std::thread writer([&] {
        std::ofstream log(NativePath(work("log.txt")), std::ios::binary | std::ios::app);
        ASSERT_TRUE(log);
        for (int line = 0; !runEnded.load() || line < 3; ++line) {
            const std::string text = "line " + std::to_string(line) + "\n";
            log << text << std::flush;
            ASSERT_TRUE(log);
            {
                std::lock_guard lock(tailMutex);
                // The expected tail grows only after the line is flushed, so it always matches
                // what the file holds.
                expectedTail += text;
            }
            appended.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Waits for the writer to open the file and write its first line before the run starts, so
    // appends are already under way while the run reads.
    while (appended.load() == 0) {
        std::this_thread::yield();
    }
    MemoryRows rows = encrypt({"log.txt"}, {false, 0, true});
    runEnded = true;
    // The join comes before any read of expectedTail, so the writer has finished with it.
    writer.join();
    EXPECT_EQ(rows.rows[0].status, RowStatus::ChangedDuringRun);
    ASSERT_TRUE(PathExists(work("log.txt")));
    // Every byte of the first content and every line the writer appended must still be there.
    EXPECT_EQ(ReadFile(work("log.txt")), Joined(bytes, expectedTail));
    // No protected copy is kept for a source that changed.
    EXPECT_FALSE(PathExists(prot("log.txt")));
}

// ---------------------------------------------------------------------------------------------
// Fault 2: partial files.

#ifndef _WIN32  // Windows has no file without a name: its runs always write named partial files
TEST_F(RunHostileTest, AnUnnamedOutputHasNoNameWhileItIsWritten) {
    source("quiet.bin", 3 * ChunkWriter::kChunkBytes);
    Strings during;
    // The snapshot is taken in the middle of writing the output, at its second write.
    AtNth injector(platform::IoStep::Write, 2, "quillet-partial", [&] { during = tree(); });
    MemoryRows rows;
    {
        Injected on(injector);
        rows = encrypt({"quiet.bin"});
    }
    ASSERT_EQ(rows.rows[0].status, RowStatus::Encrypted);
    // While it is being written, the output appears nowhere in the listing: no partial name and no
    // protected copy yet.
    EXPECT_EQ(during, (Strings{".Protected/", ".Protected/desktop.ini", "quiet.bin"}));
}
#endif

TEST_F(RunHostileTest, StalePartialFilesAreRemovedByTheNextRunAndSaidSo) {
    const NamedPartials named;
    const auto bytes = source("d/a.bin", 5000);
    // Sixteen partial files left by killed runs used to block the file for good.
    for (int attempt = 0; attempt < 16; ++attempt) {
        MakeFolders(prot("d"));
        WriteFile(prot("d/" + PartialFileName("a.bin", attempt)), "stale ciphertext");
    }
    Strings removed;
    // The run reports each stale partial file it removes through this callback.
    context.staleRemoved = [&](const std::string& path) { removed.push_back(path); };
    MemoryRows rows = encrypt({"d/a.bin"});
    EXPECT_EQ(rows.rows[0].status, RowStatus::Encrypted);
    // The run removes only the partial file for attempt 0, the name it takes for its own output.
    EXPECT_EQ(removed, Strings{prot("d/" + PartialFileName("a.bin", 0))});
    // The others are left for the scan, which removes them all and says so.
    const FileTree scanned = ScanFolder(context.paths.protectedDir, {});
    EXPECT_EQ(scanned.removedPartials().size(), 15u);
    // The listing holds no partial names: the run removed one, the scan the other fifteen.
    EXPECT_EQ(tree(), (Strings{".Protected/", ".Protected/d/", ".Protected/d/a.bin", ".Protected/desktop.ini", "d/",
                               "d/a.bin"}));
    // The source is untouched, because this run does not delete.
    EXPECT_EQ(ReadFile(work("d/a.bin")), bytes);
}

TEST_F(RunHostileTest, APartialFileOfALiveRunIsNeverTouched) {
    const NamedPartials named;
    source("b.bin", 5000);
    // Another run is writing the first temporary name and holds its lock.
    auto live = platform::File::CreateNew(prot(PartialFileName("b.bin", 0)));
    ASSERT_TRUE(live);
    // The write lock is what marks this partial file as belonging to a live run.
    ASSERT_TRUE(platform::LockForWriting(live.value()));
    Strings removed;
    context.staleRemoved = [&](const std::string& path) { removed.push_back(path); };
    // The run still succeeds without removing or reusing the locked name.
    MemoryRows rows = encrypt({"b.bin"});
    EXPECT_EQ(rows.rows[0].status, RowStatus::Encrypted);
    EXPECT_TRUE(removed.empty());
    const FileTree scanned = ScanFolder(context.paths.protectedDir, {});
    EXPECT_TRUE(scanned.removedPartials().empty());
    EXPECT_TRUE(PathExists(prot(PartialFileName("b.bin", 0))));
    // Once that run is gone, its file is stale.
    live = platform::File();
    const FileTree again = ScanFolder(context.paths.protectedDir, {});
    EXPECT_EQ(again.removedPartials(), Strings{prot(PartialFileName("b.bin", 0))});
    EXPECT_EQ(tree(), (Strings{".Protected/", ".Protected/b.bin", ".Protected/desktop.ini", "b.bin"}));
}

TEST_F(RunHostileTest, AStopDuringDecryptionLeavesTheRowWaitingAndNothingWritten) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        std::optional<NamedPartials> namedPartials;
        if (named) {
            namedPartials.emplace();
        }
        source("one.bin", 3 * ChunkWriter::kChunkBytes);
        encrypt({"one.bin"}, {false, 0, true});
        const auto stored = ReadFile(prot("one.bin"));
        std::stop_source stop;
        // Any path containing one.bin counts, so the stop is requested at the second read of such
        // a path during the decryption.
        AtNth injector(platform::IoStep::Read, 2, "one.bin", [&stop] { stop.request_stop(); });
        MemoryRows rows = RowsFor({prot("one.bin")});
        {
            Injected on(injector);
            // DecryptRun is called directly here because the decrypt helper passes no stop token.
            DecryptRun(rows, context, {true}, stop.get_token());
        }
        // A stopped row is left Waiting and checked, so the next run takes it up.
        EXPECT_EQ(rows.rows[0].status, RowStatus::Waiting);
        EXPECT_TRUE(rows.rows[0].checked);
        EXPECT_EQ(ReadFile(prot("one.bin")), stored);
        // No restored file and no partial file remain, and the protected copy is unchanged.
        EXPECT_EQ(tree(), (Strings{".Protected/", ".Protected/desktop.ini", ".Protected/one.bin"}));
        // Removing the protected copy lets the next iteration encrypt one.bin from an empty
        // .Protected.
        fs::remove(prot("one.bin"));
    }
}

// ---------------------------------------------------------------------------------------------
// Fault 3: links. Nothing is created, written or deleted through a link, and nothing outside the
// working directory changes.

TEST_F(RunHostileTest, NothingIsWrittenOrDeletedThroughALink) {
    struct Case {
        const char* what;
        std::function<bool()> arrange;  // after the sources exist; false when no link can be made
        bool decrypting;
        const char* file;  // relative to the working directory (encryption) or .Protected (decryption)
        RowStatus status;
        Strings tree;     // of the working directory afterwards
        Strings outside;  // of the folder outside afterwards
    };
    // A local copy that the arrange lambdas capture by reference.
    const std::string out = outsideDir;
    // Each case's tree and outside fields are its expected results. A link is listed without a
    // trailing "/", as ".Protected" and ".Protected/sub" show, while real folders end in "/".
    const Case cases[] = {
        {".Protected is a link to a folder elsewhere",
         [&] {
             fs::remove_all(context.paths.protectedDir);
             return MakeLink(out, context.paths.protectedDir, LinkTo::Folder);
         },
         false, "a.bin", RowStatus::LinkInPath, Strings{".Protected", "a.bin", "sub/", "sub/b.bin"}, Strings{}},
        {"a folder inside .Protected is a link elsewhere", [&] { return MakeLink(out, prot("sub"), LinkTo::Folder); },
         false, "sub/b.bin", RowStatus::LinkInPath,
         Strings{".Protected/", ".Protected/desktop.ini", ".Protected/sub", "a.bin", "sub/", "sub/b.bin"}, Strings{}},
        {"a folder of the working tree is a link elsewhere at decryption",
         [&] {
             fs::remove_all(work("sub"));
             return MakeLink(out, work("sub"), LinkTo::Folder);
         },
         true, "sub/b.bin", RowStatus::LinkInPath,
         Strings{".Protected/", ".Protected/desktop.ini", ".Protected/sub/", ".Protected/sub/b.bin", "sub"}, Strings{}},
        {"a folder inside .Protected is a link elsewhere at decryption",
         [&] {
             fs::rename(prot("sub/b.bin"), outside("b.bin"));
             fs::remove_all(prot("sub"));
             fs::remove_all(work("sub"));
             return MakeLink(out, prot("sub"), LinkTo::Folder);
         },
         // The restored file's folder is made before the source is opened, as for any failing row.
         true, "sub/b.bin", RowStatus::LinkInPath,
         Strings{".Protected/", ".Protected/desktop.ini", ".Protected/sub", "sub/"}, Strings{"b.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        source("a.bin", 3000);
        source("sub/b.bin", 4000);
        if (c.decrypting) {
            // For decryption both sources are protected and deleted first, and the second row,
            // sub/b.bin, must have succeeded.
            ASSERT_EQ(encrypt({"a.bin", "sub/b.bin"}, {false, 0, true}).rows[1].status, RowStatus::Encrypted);
            // Only sub/b.bin is left protected, so a.bin plays no part in a decrypting case.
            fs::remove(prot("a.bin"));
        }
        if (!c.arrange()) {
            // GTEST_SKIP leaves the whole test, so once one link cannot be made the remaining
            // cases do not run either.
            GTEST_SKIP() << kNoLinksHere;
        }
        // The snapshot is taken after arrange, so it includes b.bin when the last case moved it
        // outside.
        const Strings outsideBefore = ListTree(out);
        // The outside file's bytes are only read when the case expects one to be there.
        const auto outsideBytes = c.outside.empty() ? std::vector<std::uint8_t>{} : ReadFile(outside("b.bin"));
        MemoryRows rows = c.decrypting ? decrypt({c.file}, {true}) : encrypt({c.file}, {false, 0, true});
        EXPECT_EQ(rows.rows[0].status, c.status);
        // Every case refuses the path with ELOOP as its reason.
        EXPECT_EQ(rows.rows[0].reason, ELOOP);
        EXPECT_EQ(tree(), c.tree);
        EXPECT_EQ(ListTree(out), c.outside);
        EXPECT_EQ(ListTree(out), outsideBefore);
        if (!c.outside.empty()) {
            EXPECT_EQ(ReadFile(outside("b.bin")), outsideBytes);
        }
        // Back to a plain working directory for the next case.
        for (const auto& entry : fs::directory_iterator(work(""))) {
            fs::remove_all(entry.path());
        }
        for (const auto& entry : fs::directory_iterator(out)) {
            fs::remove_all(entry.path());
        }
        // Rebuilds .Protected and desktop.ini the way the fixture constructor does.
        MakeFolders(context.paths.protectedDir);
        WriteFile(context.paths.desktopIniPath, "[.ShellClassInfo]\r\n");
    }
}

TEST_F(RunHostileTest, ALinkedProtectedFolderIsNotPreparedScannedOrUsedAndIsReported) {
    fs::remove_all(context.paths.protectedDir);
    if (!MakeLink(outsideDir, context.paths.protectedDir, LinkTo::Folder)) {
        GTEST_SKIP() << kNoLinksHere;
    }
    WriteFile(outside("x.bin"), "not ours");
    // Passes the working directory without its trailing separator, together with a module path and
    // a nonzero volume serial.
    const StartupOutcome outcome = StartupPlaceFrom(work("").substr(0, work("").size() - 1), "/bin/q", 0x1234);
    // A place is still returned; the linked folder is reported through folderProblem.
    ASSERT_TRUE(outcome.place);
    EXPECT_EQ(outcome.folderProblem, StartupProblem::ProtectedFolderIsLink);
    EXPECT_EQ(StartupProblemText(StartupProblem::ProtectedFolderIsLink),
              "保护文件夹 .Protected 是一个链接，程序不会使用它！");
    EXPECT_TRUE(ProtectedFolderIsLink(context.paths));
    EXPECT_EQ(ListTree(outsideDir), Strings{"x.bin"}) << "no desktop.ini was written through the link";
    // Scanning the linked folder yields an empty tree, so x.bin behind the link is not listed.
    EXPECT_TRUE(ScanFolder(context.paths.protectedDir, {context.paths.protectedDir, "", ""}).empty());
}

TEST_F(RunHostileTest, AFileLinkIsReadAndWithDeleteOnlyTheLinkGoes) {
    const auto bytes = RandomBytes(5000, 3);
    WriteFile(outside("target.bin"), bytes);
    if (!MakeLink(outside("target.bin"), work("link.bin"), LinkTo::File)) {
        GTEST_SKIP() << kNoLinksHere;
    }
    // The link's target is read, and the delete removes only the link itself.
    MemoryRows rows = encrypt({"link.bin"}, {false, 0, true});
    EXPECT_EQ(rows.rows[0].status, RowStatus::Encrypted);
    EXPECT_EQ(tree(), (Strings{".Protected/", ".Protected/desktop.ini", ".Protected/link.bin"}));
    // The target outside keeps its bytes.
    EXPECT_EQ(ReadFile(outside("target.bin")), bytes);
    decrypt({"link.bin"}, {true});
    // Decryption restores link.bin with the target's content.
    EXPECT_EQ(ReadFile(work("link.bin")), bytes);
}

// ---------------------------------------------------------------------------------------------
// Long names: the temporary name is shortened, the real name comes back whole.

TEST_F(RunHostileTest, LongNamesSurviveARoundTrip) {
    for (const bool named : {false, true}) {
        std::optional<NamedPartials> namedPartials;
        if (named) {
            namedPartials.emplace();
        }
        // 255 characters is the longest name that many file systems allow, so a temporary name
        // built from such a name has to be shortened.
        for (const std::size_t length : {250u, 255u}) {
            SCOPED_TRACE(std::to_string(length) + (named ? " named" : " unnamed"));
            // For a length of 255 this is 251 'n' characters and ".bin".
            const std::string name = std::string(length - 4, 'n') + ".bin";
            const auto bytes = source(name, 3000);
            ASSERT_EQ(encrypt({name}, {false, 0, true}).rows[0].status, RowStatus::Encrypted);
            EXPECT_EQ(tree(), (Strings{".Protected/", ".Protected/desktop.ini", ".Protected/" + name}));
            ASSERT_EQ(decrypt({name}, {true}).rows[0].status, RowStatus::Decrypted);
            // The name comes back whole, and so do the bytes.
            EXPECT_EQ(ReadFile(work(name)), bytes);
            EXPECT_EQ(tree(), (Strings{".Protected/", ".Protected/desktop.ini", name}));
            // Clears the restored file so the next length starts from the same tree.
            fs::remove(work(name));
        }
    }
}

}  // namespace
}  // namespace quillet::testing
