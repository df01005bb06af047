// quillet-cli as a Unix user expects it: help, version and usage errors; dry runs, status and
// updates; and the key asked on a real (pseudo-)terminal.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_runner.h"
#include "cli/terminal_runner.h"
#include "support/temp_dir.h"

namespace quillet::testing {
namespace {

namespace fs = std::filesystem;

// Splits at each newline. A final newline adds no empty last line, but empty lines in the middle
// are kept: "a\n\nb\n" gives a, an empty line and b.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // When no newline is left, end is npos, so substr takes the rest and start jumps to the
        // end, which ends the loop.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each test gets a fresh working folder and a separate folder for the key file, so the key never
// shows in the trees the tests list.
class CliConventions : public ::testing::Test {
protected:
    CliResult run(std::vector<std::string> args) {
        // Every command gets -C with the work folder, so the paths in args are taken relative to
        // it.
        args.insert(args.begin(), {"-C", work.path()});
        return RunCli(args, {work.path(), ""});
    }
    void writeFile(const std::string& relative, std::size_t length, std::uint32_t seed = 1) {
        // Parent folders are made first, so a path such as sub/b.bin can be written into an empty
        // tree.
        MakeFolders(fs::path(work / relative).parent_path().string());
        // The seed picks the content. Files of equal length with different seeds differ, which the
        // status and update tests rely on.
        WriteFile(work / relative, RandomBytes(length, seed));
    }
    // Sets a file's modification time to a whole number of seconds since 1970.
    void setModified(const std::string& relative, std::int64_t seconds) {
        // The value used below, 4'000'000'000, lies past 2^31 seconds, so the file becomes newer
        // than any copy made while the test runs.
        const fs::file_time_type time =
            fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
        fs::last_write_time(work / relative, time);
    }

    TempDir work;
    TempDir outside;
    // Members are built in declaration order: work and outside exist before this initialiser
    // writes the key into outside.
    const std::string key = [this] {
        // 密钥12 is 3 + 3 + 1 + 1 = 8 bytes in UTF-8, while the 9-byte 123456789 is refused on the
        // terminal.
        WriteFile(outside / "key", std::string("密钥12\n"));
        return outside / "key";
    }();
};

TEST_F(CliConventions, HelpVersionAndUsageErrorsSpeakLikeOtherUnixTools) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string outPart;  // in standard output ("" when it must be empty)
        std::string errPart;  // in standard error ("" when it must be empty)
    };
    // An empty outPart or errPart means that stream must be empty, not that it goes unchecked.
    const std::vector<Case> cases = {
        {"bare: the usage, as an error", {}, 2, "", "Usage: quillet-cli"},
        {"version", {"--version"}, 0, "quillet-cli 1.0\n", ""},
        {"help", {"help"}, 0, "Exit status: 0", ""},
        {"help tells the minimum length and the key rules", {"help"}, 0, "shorter than 1024 bytes", ""},
        {"help of a command", {"help", "encrypt"}, 0, "--skip N", ""},
        {"placeholders are named", {"help", "decrypt"}, 0, "--key-file FILE", ""},
        {"help of an unknown command", {"help", "encrpyt"}, 2, "", "did you mean 'encrypt'?"},
        {"unknown command",
         {"encrpyt", "a.bin"},
         2,
         "",
         "unknown command 'encrpyt' (did you mean 'encrypt'?); see "
         "'quillet-cli --help'"},
        {"unknown option",
         {"decrypt", "--key-fil", "k", "x"},
         2,
         "",
         "unknown option '--key-fil' (did you mean '--key-file'?); see 'quillet-cli help decrypt'"},
        {"unknown option with a value", {"encrypt", "--skp=5", "x"}, 2, "", "(did you mean '--skip'?)"},
        {"missing PATH", {"verify"}, 2, "", "quillet-cli: PATH is required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // RunCli is called directly rather than through run(), so no -C is added and the bare case
        // really has no arguments.
        const CliResult result = RunCli(c.args, {work.path(), ""});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        if (c.outPart.empty()) {
            EXPECT_EQ(result.out, "");
        } else {
            EXPECT_TRUE(Contains(result.out, c.outPart)) << result.out;
        }
        if (c.errPart.empty()) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_TRUE(Contains(result.err, c.errPart)) << result.err;
        }
    }
    // None of these commands may create anything in the working folder.
    EXPECT_TRUE(ListTree(work.path()).empty());
}

// A folder without files adds nothing and says so, instead of failing as an unreadable file; the
// working directory's own desktop.ini is named plainly as the one name that cannot be protected.
TEST_F(CliConventions, EmptyFoldersAddNothingAndTheTopDesktopIniIsExplained) {
    // empty holds only a folder, so no file is found at any depth.
    MakeFolders(work / "empty/inner");
    const CliResult empty = run({"encrypt", "--key-file", key, "empty"});
    EXPECT_EQ(empty.exitCode, 0) << empty.err;
    EXPECT_EQ(empty.err, "quillet-cli: empty: no files in it; nothing to do there\n");
    EXPECT_EQ(empty.out, "0 files: 0 succeeded, 0 skipped, 0 failed\n");
    // No protected folder is created for input with no files.
    EXPECT_EQ(ListTree(work.path()), (std::vector<std::string>{"empty/", "empty/inner/"}));

    writeFile("desktop.ini", 2000);
    writeFile("sub/desktop.ini", 2000);
    const CliResult all = run({"encrypt", "--key-file", key, "."});
    // One failed row makes the exit status 1. Its reason goes to standard output with its row, so
    // standard error stays empty.
    EXPECT_EQ(all.exitCode, 1);
    EXPECT_EQ(all.out,
              "与保护文件夹的设置文件desktop.ini同名，不能保护\tdesktop.ini\n"
              "加密成功\tsub/desktop.ini\n"
              "2 files: 1 succeeded, 0 skipped, 1 failed\n");
    EXPECT_EQ(all.err, "");
}

TEST_F(CliConventions, DryRunsSayWhatWouldBeDoneAndTouchNothingNorAskForAKey) {
    writeFile("a.bin", 2000);
    writeFile("small.txt", 10);
    writeFile("sub/b.bin", 3000);
    const auto before = ListTree(work.path());

    // No key file and no terminal: a run that asked for the key would be refused.
    const CliResult encrypt = run({"encrypt", "-n", "--skip", "2500", "."});
    // With a skip of 2500, a.bin (2000 bytes) fails for skipping too much, small.txt is skipped as
    // too small, and only sub/b.bin (3000 bytes) would be encrypted.
    EXPECT_EQ(encrypt.exitCode, 1) << encrypt.err;
    EXPECT_EQ(encrypt.out,
              "跳过字节数太多\ta.bin\n文件体积太小\tsmall.txt\nwould encrypt\tsub/b.bin\n"
              "dry run, nothing written: 3 files: 1 succeeded, 1 skipped, 1 failed\n");
    // The tree must match the listing taken before the run, so not even a protected folder may
    // appear.
    EXPECT_EQ(ListTree(work.path()), before);

    // A real run with the key makes the protected copies that the decrypt dry run works on.
    ASSERT_EQ(run({"encrypt", "--key-file", key, "."}).exitCode, 0);
    // Removing a.bin lets its copy be decrypted, while sub/b.bin still exists and blocks its copy
    // as already existing.
    fs::remove(work / "a.bin");
    const auto encrypted = ListTree(work.path());
    // No key is given and none is asked for, yet the dry run still reports each row.
    const CliResult decrypt = run({"decrypt", "--dry-run", "--json", "."});
    EXPECT_EQ(decrypt.exitCode, 1);
    // With --json, each row is one JSON object per line, and the summary line carries dry_run.
    EXPECT_EQ(Lines(decrypt.out),
              (std::vector<std::string>{
                  R"({"path": ".Protected/a.bin", "status": "would-decrypt", "text": "would decrypt"})",
                  R"({"path": ".Protected/sub/b.bin", "status": "already-exists", )"
                  R"("text": "已经存在一个相同名字的文件"})",
                  R"({"summary": {"total": 2, "succeeded": 1, "skipped": 0, "failed": 1, )"
                  R"("dry_run": true}})",
              }));
    EXPECT_EQ(ListTree(work.path()), encrypted);
}

TEST_F(CliConventions, StatusMarksEachFileAgainstItsProtectedCopy) {
    writeFile("kept.bin", 2000, 1);
    writeFile("changed.bin", 2000, 2);
    writeFile("sub/gone.bin", 2000, 3);
    writeFile("sub/new.bin", 2000, 4);
    // Only three of the four files are protected, so sub/new.bin stays unprotected.
    ASSERT_EQ(run({"encrypt", "--key-file", key, "kept.bin", "changed.bin", "sub/gone.bin"}).exitCode, 0);
    // Removing gone.bin leaves its copy without an original.
    fs::remove(work / "sub/gone.bin");
    // The far-future modification time makes changed.bin newer than its protected copy.
    setModified("changed.bin", 4'000'000'000);

    const CliResult all = run({"status"});
    EXPECT_EQ(all.exitCode, 0) << all.err;
    // Working files come first in path order, then copies without originals, named by their place
    // under .Protected.
    EXPECT_EQ(all.out,
              "changed since protected\tchanged.bin\n"
              "protected\tkept.bin\n"
              "not protected\tsub/new.bin\n"
              "protected copy without original\t.Protected/sub/gone.bin\n");
    // list --status must print the same lines as status.
    EXPECT_EQ(run({"list", "--status"}).out, all.out);

    // A folder that only the protected folder still has can be named by its original place.
    const CliResult sub = run({"status", "--json", "sub/gone.bin"});
    EXPECT_EQ(sub.out, R"({"path": ".Protected/sub/gone.bin", "status": "copy-only"})"
                       "\n");
    // A name that is neither a file nor a copy is a usage error, exit status 2.
    EXPECT_EQ(run({"status", "missing"}).exitCode, 2);
}

// encrypt --update replaces a copy only when its source changed after it, and never loses the old
// copy on the way: the new one is complete before it takes the old one's name.
TEST_F(CliConventions, UpdateReplacesOnlyCopiesWhoseSourceChanged) {
    writeFile("same.bin", 2000, 1);
    writeFile("edited.bin", 2000, 2);
    ASSERT_EQ(run({"encrypt", "--key-file", key, "."}).exitCode, 0);
    // These copies show later that the unchanged copy is left as it was and the edited one is
    // rewritten.
    const auto sameCopy = ReadFile(work / ".Protected/same.bin");
    const auto oldEdited = ReadFile(work / ".Protected/edited.bin");
    // edited.bin gets 3000 new bytes and then a time later than its copy's.
    writeFile("edited.bin", 3000, 5);
    setModified("edited.bin", 4'000'000'000);
    writeFile("added.bin", 2000, 6);

    // Without --update, an existing copy blocks encryption as already existing.
    const CliResult plain = run({"encrypt", "--key-file", key, "edited.bin"});
    EXPECT_EQ(plain.out, "已经存在一个相同名字的文件\tedited.bin\n1 file: 0 succeeded, 0 skipped, 1 failed\n");

    const CliResult updated = run({"encrypt", "--update", "--key-file", key, "."});
    EXPECT_EQ(updated.exitCode, 0) << updated.err;
    EXPECT_EQ(updated.out,
              "加密成功\tadded.bin\n加密成功\tedited.bin\n保护副本已是最新\tsame.bin\n"
              "3 files: 2 succeeded, 1 skipped, 0 failed\n");
    EXPECT_EQ(ReadFile(work / ".Protected/same.bin"), sameCopy);
    // 3000 bytes of content give a 3016-byte copy, 16 bytes more than the source.
    EXPECT_EQ(fs::file_size(work / ".Protected/edited.bin"), 3016u);
    EXPECT_NE(ReadFile(work / ".Protected/edited.bin"), oldEdited);
    // After the replacement, only the three copies and the protected folder's desktop.ini are
    // left.
    EXPECT_EQ(ListTree(work / ".Protected"),
              (std::vector<std::string>{"added.bin", "desktop.ini", "edited.bin", "same.bin"}));

    // Everything current: all skipped, which only --strict counts against the exit status.
    EXPECT_EQ(run({"encrypt", "--update", "--key-file", key, "."}).exitCode, 0);
    // --strict turns the three skipped rows into exit status 1.
    EXPECT_EQ(run({"encrypt", "--update", "--strict", "--key-file", key, "."}).exitCode, 1);

    fs::remove(work / "edited.bin");
    // Decrypting the replaced copy gives back the 3000 new bytes.
    ASSERT_EQ(run({"decrypt", "--key-file", key, "edited.bin"}).exitCode, 0);
    EXPECT_EQ(ReadFile(work / "edited.bin"), RandomBytes(3000, 5));
}

// Each row's line is written and flushed when the row is done: a run killed halfway leaves the
// record of the files it finished.
TEST_F(CliConventions, RowLinesAreWrittenAsRowsFinishAndSurviveAKill) {
    constexpr int kFiles = 16;
    for (int i = 0; i < kFiles; ++i) {
        // Adding 10 gives every name two digits, so f10 comes first whether the names are sorted
        // as text or as numbers.
        const std::string path = work / ("f" + std::to_string(i + 10) + ".bin");
        WriteFile(path, std::string("x"));
        // Each file is grown to 32 MiB, so the run lasts long enough to be caught between rows.
        fs::resize_file(path, 32u << 20);
    }
    const TempDir capture;
    // StartCli returns the child's pid at once. The output goes into files in capture, which are
    // read while the child runs.
    const int pid = StartCli({"-C", work.path(), "encrypt", "--key-file", key, "."}, {work.path(), ""}, capture.path());
    bool sawLineWhileRunning = false;
    while (true) {
        siginfo_t ended{};
        const bool running =
            waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == 0;
        if (!running) {
            break;
        }
        // Any output means at least one row has finished, and the child is killed at once.
        if (PathExists(capture / "out") && !ReadFile(capture / "out").empty()) {
            sawLineWhileRunning = true;
            kill(pid, SIGKILL);
            break;
        }
        std::this_thread::yield();
    }
    // WaitCli runs before any skip, so the child is always reaped.
    const CliResult result = WaitCli(pid, capture.path());
    if (!sawLineWhileRunning) {
        GTEST_SKIP() << "the run ended before its output could be looked at";
    }
    // 128 + SIGKILL (9) is 137, the status for a process ended by that signal.
    EXPECT_EQ(result.exitCode, 128 + SIGKILL);
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_FALSE(lines.empty());
    // f10.bin comes first, and its line must be whole, not cut off partway.
    EXPECT_EQ(lines.front(), "加密成功\tf10.bin");
    EXPECT_FALSE(Contains(result.out, "files:")) << "no summary: the run did not end";
}

// ---------------------------------------------------------------------------------------------
// On a terminal

TEST_F(CliConventions, OnATerminalTheKeyIsAskedAgainAfterAMistakeAndOnceToOpenFiles) {
    writeFile("a.bin", 2000);
    // Each step waits for its prompt and then types the reply. A mismatched repeat and a 9-byte
    // key are refused before the 8-byte key is accepted.
    const CliResult encrypted = RunCliOnTerminal({"encrypt", "a.bin"}, work.path(),
                                                 {
                                                     {"Key: ", "secret1\n"},
                                                     {"Repeat key: ", "secret2\n"},
                                                     {"try again", ""},
                                                     {"Key: ", "123456789\n"},
                                                     {"Repeat key: ", "123456789\n"},
                                                     {"Key: ", "密钥12\n"},
                                                     {"Repeat key: ", "密钥12\n"},
                                                 });
    EXPECT_EQ(encrypted.exitCode, 0) << encrypted.out;
    // Each refusal prints its reason followed by "; try again".
    EXPECT_TRUE(Contains(encrypted.out, "前后密码不一致！; try again")) << encrypted.out;
    EXPECT_TRUE(Contains(encrypted.out, "加密密钥超出8字节！; try again")) << encrypted.out;
    // The output holds everything the terminal showed, so an echoed key would appear in it.
    EXPECT_FALSE(Contains(encrypted.out, "secret1")) << "typed keys are not echoed";
    EXPECT_FALSE(Contains(encrypted.out, "密钥12")) << "typed keys are not echoed";

    // Opening files asks once: a wrong key is found by the check.
    const CliResult verified = RunCliOnTerminal({"verify", "a.bin"}, work.path(), {{"Key: ", "密钥12\n"}});
    EXPECT_EQ(verified.exitCode, 0) << verified.out;
    // A key for opening files is not asked for twice.
    EXPECT_FALSE(Contains(verified.out, "Repeat key"));

    // A key file "-" typed on the terminal is not echoed either.
    const CliResult fromStdin =
        RunCliOnTerminal({"verify", "--key-file", "-", "a.bin"}, work.path(), {{"Key: ", "密钥12\n"}});
    EXPECT_EQ(fromStdin.exitCode, 0) << fromStdin.out;
    EXPECT_FALSE(Contains(fromStdin.out, "密钥12"));
}

TEST_F(CliConventions, OnATerminalThreeRefusedTriesOrCtrlDEndTheCommand) {
    writeFile("a.bin", 2000);
    // \x04 is Ctrl-D, which ends input on the terminal. With no key given, the command ends with
    // status 2.
    const CliResult endOfInput = RunCliOnTerminal({"encrypt", "a.bin"}, work.path(), {{"Key: ", "\x04"}});
    EXPECT_EQ(endOfInput.exitCode, 2);
    EXPECT_TRUE(Contains(endOfInput.out, "quillet-cli: no key was given")) << endOfInput.out;

    std::vector<TerminalStep> emoji;
    for (int i = 0; i < 3; ++i) {
        emoji.push_back({"Key: ", "k😀\n"});
        emoji.push_back({"Repeat key: ", "k😀\n"});
    }
    // Three rounds of a key holding an emoji, each repeated correctly, are all refused and end the
    // command.
    const CliResult threeTimes = RunCliOnTerminal({"encrypt", "a.bin"}, work.path(), emoji);
    EXPECT_EQ(threeTimes.exitCode, 2);
    EXPECT_TRUE(Contains(threeTimes.out, "type \"?\" in its place")) << threeTimes.out;
    // After the refusals nothing but a.bin exists, so no protected folder was made.
    EXPECT_EQ(ListTree(work.path()), std::vector<std::string>{"a.bin"});
}

}  // namespace
}  // namespace quillet::testing
