// quillet-cli as a user runs it: the built program as a child process, on real files in a
// temporary working directory.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_runner.h"
#include "support/temp_dir.h"

namespace quillet::testing {
namespace {

namespace fs = std::filesystem;

// Splits on '\n' and drops the separators: "a\n\nb\n" gives "a", "" and "b". A final newline adds
// no empty line, an empty line inside is kept, and text without a final newline still yields its
// last piece.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // With no newline left, end is npos, so substr takes the rest and start jumps to the end
        // to stop the loop.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The row lines of a run's text output, sorted (the scan gives the folder's own order), and its
// summary line apart.
struct RunOutput {
    std::vector<std::string> rows;
    std::string summary;
};
// The last line is taken as the summary, and an empty output leaves both rows and summary empty.
RunOutput ParseRunOutput(const std::string& out) {
    std::vector<std::string> lines = Lines(out);
    RunOutput parsed;
    if (!lines.empty()) {
        parsed.summary = lines.back();
        lines.pop_back();
    }
    // Sorting makes the comparison independent of the order in which the scan met the files.
    parsed.rows = Sorted(std::move(lines));
    return parsed;
}

// A list command's output turned back into full relative paths: "sub/" for a folder, "sub/b.bin\t1KB"
// for a file. This checks the indentation as well as the names.
std::vector<std::string> PathsOfListing(const std::string& out) {
    // folders is the chain of folder names open at the current depth. Each line's indent, two
    // spaces per level, cuts the chain back before the prefix is built. For "sub", "  b.bin\t1KB"
    // and "c.bin\t4KB" this gives "sub/", "sub/b.bin\t1KB" and "c.bin\t4KB".
    std::vector<std::string> folders;
    std::vector<std::string> paths;
    for (const std::string& line : Lines(out)) {
        const std::size_t indent = line.find_first_not_of(' ');
        EXPECT_EQ(indent % 2, 0u) << line;
        // std::min keeps resize from growing the chain when a line is indented deeper than the
        // folders seen so far.
        folders.resize(std::min(folders.size(), indent / 2));
        std::string prefix;
        for (const std::string& folder : folders) {
            prefix += folder + "/";
        }
        const std::string item = line.substr(indent);
        // Only file lines carry a tab before their size, so a line without one is taken as a
        // folder and opened for the lines below it.
        if (item.find('\t') == std::string::npos) {
            paths.push_back(prefix + item + "/");
            folders.push_back(item);
        } else {
            paths.push_back(prefix + item);
        }
    }
    return Sorted(paths);
}

// The size text the list command is expected to print, rounded down to whole units: 5000 gives
// 4KB, 1023 gives 1023B, 1024 gives 1KB and 2 MiB + 5 gives 2MB.
std::string SizeTextOf(std::uint64_t length) {
    if (length >= (1u << 20)) {
        return std::to_string(length >> 20) + "MB";
    }
    return length >= 1024 ? std::to_string(length >> 10) + "KB" : std::to_string(length) + "B";
}

// Whether a child has ended, without collecting it: WaitCli does that.
bool HasEnded(int pid) {
    siginfo_t ended{};
    // WNOWAIT leaves the child unreaped so WaitCli can still collect it. WNOHANG returns at once
    // and leaves si_pid zero while the child runs, which is why the siginfo starts zeroed. A
    // failing waitid also counts as ended, so the waiting loops do not spin.
    return waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid != 0;
}

// Each test gets a fresh working directory and a separate outside directory. Key files go outside
// so they never show up in the tree listings.
class CliTest : public ::testing::Test {
protected:
    // Runs quillet-cli with -C on the working directory, from inside it.
    CliResult run(std::vector<std::string> args, const std::string& input = {}) {
        // -C goes before the subcommand, and the child also starts inside the working directory,
        // so relative paths resolve the same either way.
        args.insert(args.begin(), {"-C", work.path()});
        return RunCli(args, {work.path(), input});
    }

    // A key file outside the working directory.
    std::string keyFile(const std::string& content) {
        // The counter gives every key file its own name, with key0 going to the fixture's key, so
        // a test's later keys never overwrite it.
        const std::string path = outside / ("key" + std::to_string(m_keyFiles++));
        WriteFile(path, content);
        return path;
    }

    void writeFile(const std::string& relative, const std::vector<std::uint8_t>& bytes) {
        MakeFolders(fs::path(work / relative).parent_path().string());
        WriteFile(work / relative, bytes);
    }

    TempDir work;
    TempDir outside;

private:
    int m_keyFiles = 0;  // declared before key, whose initialiser counts on it

public:
    // The key text ends in CR LF, and the first test decrypts with the same text ending in LF
    // alone, so both line ends must yield the same key.
    const std::string key = keyFile("密钥12\r\n");
};

// Sizes sit around the thresholds: 1024 bytes is encrypted, while 1023 bytes is skipped and stays
// in place.
TEST_F(CliTest, EncryptAndDecryptWithDeleteRestoreEveryByteAndSkipTooSmallFiles) {
    const auto a = RandomBytes(5000, 1);
    const auto b = RandomBytes(1024, 2);
    const auto c = RandomBytes((1u << 20) + 1, 3);  // just over one chunk
    const auto small = RandomBytes(1023, 4);
    writeFile("a.bin", a);
    writeFile("sub/b.bin", b);
    writeFile("sub/deep/c.bin", c);
    writeFile("small.txt", small);

    const CliResult encrypted = run({"encrypt", "--delete", "--key-file", key, "."});
    EXPECT_EQ(encrypted.exitCode, 0) << encrypted.err;
    // Rows in the tree's order, which is sorted by name.
    EXPECT_EQ(encrypted.out,
              "加密成功\ta.bin\n文件体积太小\tsmall.txt\n加密成功\tsub/b.bin\n加密成功\tsub/deep/c.bin\n"
              "4 files: 3 succeeded, 1 skipped, 0 failed\n");
    // With --delete only the protected copies remain, at the same relative paths under .Protected
    // beside a desktop.ini the run creates; the skipped file stays where it was.
    EXPECT_EQ(ListTree(work.path()),
              (std::vector<std::string>{".Protected/", ".Protected/a.bin", ".Protected/desktop.ini", ".Protected/sub/",
                                        ".Protected/sub/b.bin", ".Protected/sub/deep/", ".Protected/sub/deep/c.bin",
                                        "small.txt"}));

    // The same key typed with a plain line end.
    const CliResult decrypted = run({"decrypt", "--delete", "--key-file", keyFile("密钥12\n"), ".Protected"});
    EXPECT_EQ(decrypted.exitCode, 0) << decrypted.err;
    const RunOutput decryptOut = ParseRunOutput(decrypted.out);
    EXPECT_EQ(decryptOut.rows, (std::vector<std::string>{"解密成功\t.Protected/a.bin", "解密成功\t.Protected/sub/b.bin",
                                                         "解密成功\t.Protected/sub/deep/c.bin"}));
    EXPECT_EQ(decryptOut.summary, "3 files: 3 succeeded, 0 skipped, 0 failed");
    // After decrypt --delete the protected folder stays, holding only desktop.ini, and every
    // original is back byte for byte with the skipped file unchanged.
    EXPECT_EQ(ListTree(work.path()),
              (std::vector<std::string>{".Protected/", ".Protected/desktop.ini", "a.bin", "small.txt", "sub/",
                                        "sub/b.bin", "sub/deep/", "sub/deep/c.bin"}));
    EXPECT_EQ(ReadFile(work / "a.bin"), a);
    EXPECT_EQ(ReadFile(work / "sub/b.bin"), b);
    EXPECT_EQ(ReadFile(work / "sub/deep/c.bin"), c);
    EXPECT_EQ(ReadFile(work / "small.txt"), small);
}

// A wrong key is a failed row, not a refused request. The run exits with status 1, the protected
// copy is left exactly as it was, and no a.bin is written beside it.
TEST_F(CliTest, DecryptWithAWrongKeyLeavesNoRestoredFile) {
    writeFile("a.bin", RandomBytes(4000, 5));
    ASSERT_EQ(run({"encrypt", "--delete", "--key-file", key, "a.bin"}).exitCode, 0);
    const auto protectedBytes = ReadFile(work / ".Protected/a.bin");

    // Named by its original place, which maps to its protected copy.
    const CliResult result = run({"decrypt", "--delete", "--key-file", keyFile("other"), "a.bin"});

    EXPECT_EQ(result.exitCode, 1);
    // The singular "1 file" in the summary is part of the expected text.
    EXPECT_EQ(result.out, "文件密码错误\t.Protected/a.bin\n1 file: 0 succeeded, 0 skipped, 1 failed\n");
    EXPECT_EQ(ListTree(work.path()),
              (std::vector<std::string>{".Protected/", ".Protected/a.bin", ".Protected/desktop.ini"}));
    EXPECT_EQ(ReadFile(work / ".Protected/a.bin"), protectedBytes);
}

// Names that would split a record (newline), collide with the separator (tab), reach the terminal
// as an escape sequence, or are not UTF-8: quoted with C-style escapes in text, kept distinct and
// recoverable in JSON, in every command that prints names.
TEST_F(CliTest, AwkwardNamesAreQuotedInTextAndRecoverableInJson) {
    // The two q" names differ only in their last invalid byte, and in byte order 0xFE comes before
    // 0xFF in both outputs below.
    writeFile("a.bin", RandomBytes(2000, 6));
    writeFile("small.txt", RandomBytes(10, 7));
    writeFile("esc\x1b[31m.bin", RandomBytes(2000, 8));
    writeFile("new\nline.bin", RandomBytes(2000, 9));
    writeFile("q\"\xFF.bin", RandomBytes(2000, 10));
    writeFile("q\"\xFE.bin", RandomBytes(2000, 11));
    writeFile("tab\there.bin", RandomBytes(2000, 12));
    writeFile("资料.bin", RandomBytes(2000, 13));

    // A dry run needs no key and writes nothing, yet still reports the too-small file as skipped.
    const CliResult text = run({"encrypt", "--dry-run", "."});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out,
              "would encrypt\ta.bin\n"
              "would encrypt\t\"esc\\x1b[31m.bin\"\n"
              "would encrypt\t\"new\\nline.bin\"\n"
              "would encrypt\t\"q\\\"\\xfe.bin\"\n"
              "would encrypt\t\"q\\\"\\xff.bin\"\n"
              "文件体积太小\tsmall.txt\n"
              "would encrypt\t\"tab\\there.bin\"\n"
              "would encrypt\t资料.bin\n"
              "dry run, nothing written: 8 files: 7 succeeded, 1 skipped, 0 failed\n");

    const CliResult json = run({"encrypt", "--json", "--key-file", key, "."});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out, R"({"path": "a.bin", "status": "encrypted", "text": "加密成功"})"
                        "\n"
                        R"({"path": "esc\u001b[31m.bin", "status": "encrypted", "text": "加密成功"})"
                        "\n"
                        R"({"path": "new\nline.bin", "status": "encrypted", "text": "加密成功"})"
                        "\n"
                        R"({"path": "q\")"
                        "\xEF\xBF\xBD"
                        R"(.bin", "path_bytes": [113, 34, 254, 46, 98, 105, 110], )"
                        R"("status": "encrypted", "text": "加密成功"})"
                        "\n"
                        R"({"path": "q\")"
                        "\xEF\xBF\xBD"
                        R"(.bin", "path_bytes": [113, 34, 255, 46, 98, 105, 110], )"
                        R"("status": "encrypted", "text": "加密成功"})"
                        "\n"
                        R"({"path": "small.txt", "status": "too-small", "text": "文件体积太小"})"
                        "\n"
                        R"({"path": "tab\there.bin", "status": "encrypted", "text": "加密成功"})"
                        "\n"
                        R"({"path": "资料.bin", "status": "encrypted", "text": "加密成功"})"
                        "\n"
                        R"({"summary": {"total": 8, "succeeded": 7, "skipped": 1, "failed": 0}})"
                        "\n");

    const CliResult listed = run({"list", "--protected"});
    // Entry index 2 of the protected listing is the newline name, after a.bin and the esc name in
    // byte order. The protected copy of its 2000-byte file lists as 1KB.
    EXPECT_EQ(Lines(listed.out).at(2), "\"new\\nline.bin\"\t1KB");
    // status takes original names, and in JSON the newline and tab appear as JSON escapes rather
    // than C-style quoting.
    const CliResult status = run({"status", "--json", "new\nline.bin", "tab\there.bin"});
    EXPECT_EQ(status.out, R"({"path": "new\nline.bin", "status": "protected"})"
                          "\n"
                          R"({"path": "tab\there.bin", "status": "protected"})"
                          "\n");
}

struct RefusedKeyCase {
    const char* name;
    std::string keyFileText;
    std::string message;
};

// Every refused key must end the run with status 2 and exactly one standard error line starting
// with the message. It must print nothing on standard output and leave the tree as only a.bin.
TEST_F(CliTest, RefusedKeysEndTheCommandBeforeAnythingIsWritten) {
    writeFile("a.bin", RandomBytes(2000, 10));
    const std::vector<RefusedKeyCase> cases = {
        {"nine bytes", "123456789\n", "加密密钥超出8字节！"},
        {"five characters are ten bytes in the key's code page", "密钥密钥密\n", "加密密钥超出8字节！"},
        {"empty first line", "\nsecret\n", "请正确输入加密密钥！"},
        {"empty file", "", "请正确输入加密密钥！"},
        // Bytes 61 61 61 61 61 B0 F6 3F: the last two make the key material's third value zero.
        {"unusable key material", "aaaaa蚌?\n", "非法密钥！"},
        // Each would silently have become "?", so that all of them opened the same files.
        {"an emoji", "key😀\n", "密码含有无法使用的字符"},
        {"a character beyond the basic plane", "𝄞\n", "密码含有无法使用的字符"},
        {"bytes that are not UTF-8", "key\xFF\n", "密码含有无法使用的字符"},
    };
    for (const RefusedKeyCase& refused : cases) {
        SCOPED_TRACE(refused.name);
        const CliResult result = run({"encrypt", "--key-file", keyFile(refused.keyFileText), "a.bin"});
        EXPECT_EQ(result.exitCode, 2);
        // rfind with a start position of 0 can only match at the beginning, so this checks that
        // err starts with the prefix.
        EXPECT_EQ(result.err.rfind("quillet-cli: " + refused.message, 0), 0u) << result.err;
        EXPECT_EQ(Lines(result.err).size(), 1u) << result.err;
        EXPECT_EQ(result.out, "");
        // Comparing the whole tree also shows that no protected folder or desktop.ini was made
        // before the key was refused.
        EXPECT_EQ(ListTree(work.path()), std::vector<std::string>{"a.bin"});
    }
}

// Only the first line of standard input is the key. Verify then succeeds with the fixture's key
// file, whose text is the same but ends in CR LF.
TEST_F(CliTest, TheKeyCanComeFromStandardInput) {
    writeFile("a.bin", RandomBytes(2000, 11));
    EXPECT_EQ(run({"encrypt", "--key-file", "-", "a.bin"}, "密钥12\nignored second line\n").exitCode, 0);
    EXPECT_EQ(run({"verify", "--key-file", key, "a.bin"}).exitCode, 0);
}

struct RefusedRequestCase {
    const char* name;
    std::vector<std::string> args;
    std::string messagePart;
};

TEST_F(CliTest, RefusedRequestsEndWithStatusTwoAndOneLineWithoutWritingAnything) {
    writeFile("a.bin", RandomBytes(2000, 12));
    // The --skip cases bound the range at 0 to 65534: 4294967296 overflows 32 bits, and 65535 is
    // one above what the format holds.
    const std::vector<RefusedRequestCase> cases = {
        {"path outside", {"encrypt", "--key-file", key, outside.path()}, "not inside the working directory"},
        {"path above", {"encrypt", "--key-file", key, ".."}, "not inside the working directory"},
        {"protected folder", {"encrypt", "--key-file", key, ".Protected"}, "inside the protected folder"},
        {"inside protected folder", {"encrypt", "--key-file", key, ".Protected/a.bin"}, "inside the protected folder"},
        {"missing file", {"encrypt", "--key-file", key, "a.bin", "missing.bin"}, "missing.bin: not found"},
        {"no protected copy", {"decrypt", "--key-file", key, "a.bin"}, "a.bin: not found in the protected folder"},
        {"decrypt outside", {"decrypt", "--key-file", key, "/"}, "not inside the working directory"},
        {"skip not a number", {"encrypt", "--skip", "12x", "--key-file", key, "a.bin"}, "--skip"},
        {"skip above 32 bits", {"encrypt", "--skip", "4294967296", "--key-file", key, "a.bin"}, "--skip"},
        {"skip above what the format holds",
         {"encrypt", "--skip", "65535", "--key-file", key, "a.bin"},
         "--skip: expected a whole number from 0 to 65534, got 65535"},
        {"update with delete", {"encrypt", "--update", "--delete", "--key-file", key, "a.bin"}, "--update"},
        {"serial malformed", {"decrypt", "--volume-serial", "1234-567", "--key-file", key, "."}, "--volume-serial"},
        {"bind without serial",
         {"encrypt", "--bind", "--volume-serial", "0000-0000", "--key-file", key, "a.bin"},
         "has no serial number; binding is not available"},
        {"unknown option", {"encrypt", "--bogus", "--key-file", key, "a.bin"}, "unknown option '--bogus'"},
        {"no path", {"encrypt", "--key-file", key}, "PATH"},
        {"no terminal for the key", {"encrypt", "a.bin"}, "no terminal to ask for the key; use --key-file"},
        {"unreadable key file", {"encrypt", "--key-file", outside / "none", "a.bin"}, "key file"},
    };
    // The child has no controlling terminal, which is why a run without --key-file is refused
    // rather than asking for a key.
    for (const RefusedRequestCase& refused : cases) {
        SCOPED_TRACE(refused.name);
        // run adds -C, so relative arguments such as ".." are measured from the working directory.
        const CliResult result = run(refused.args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err.rfind("quillet-cli: ", 0), 0u) << result.err;
        EXPECT_EQ(Lines(result.err).size(), 1u) << result.err;
        EXPECT_NE(result.err.find(refused.messagePart), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(ListTree(work.path()), std::vector<std::string>{"a.bin"});
    }
}

TEST_F(CliTest, AMissingWorkingDirectoryIsRefused) {
    // RunCli is called directly so that -C can name a folder that does not exist; the child starts
    // in the test's own current directory.
    const CliResult result = RunCli({"-C", work / "gone", "list"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err,
              "quillet-cli: the working directory " + (work / "gone") + " does not exist or is not a folder\n");
}

TEST_F(CliTest, BoundFilesDecryptOnlyWithTheSameVolumeSerial) {
    const auto a = RandomBytes(3000, 13);
    writeFile("sub/a.bin", a);
    // Binding ties the protected copy to serial 1234-ABCD, and --delete removes sub/a.bin so the
    // later restore has a free place.
    ASSERT_EQ(run({"encrypt", "--bind", "--volume-serial", "1234-ABCD", "--delete", "--key-file", key, "sub"}).exitCode,
              0);

    const CliResult other = run({"decrypt", "--volume-serial", "1234-ABCE", "--key-file", key, "sub"});
    // A serial one digit off gives the same failed row and exit status 1 as a wrong key, and
    // nothing is restored.
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_EQ(other.out, "文件密码错误\t.Protected/sub/a.bin\n1 file: 0 succeeded, 0 skipped, 1 failed\n");
    // The failure may only be the serial: the user is told that the file is bound, and how to give one.
    EXPECT_NE(other.err.find("1 file that failed the check is bound"), std::string::npos) << other.err;
    EXPECT_NE(other.err.find("the serial used was 1234-ABCE"), std::string::npos) << other.err;
    EXPECT_NE(other.err.find("--volume-serial XXXX-XXXX"), std::string::npos) << other.err;
    EXPECT_FALSE(PathExists(work / "sub/a.bin"));
    // A wrong key on a file that is not bound says nothing of the sort.
    writeFile("free.bin", RandomBytes(3000, 14));
    ASSERT_EQ(run({"encrypt", "--key-file", key, "free.bin"}).exitCode, 0);
    // Here a wrong key on an unbound file leaves standard error empty, with no binding hint.
    EXPECT_EQ(run({"verify", "--key-file", keyFile("other"), "free.bin"}).err, "");

    // The same serial, typed without the dash and in lower case.
    const CliResult same = run({"decrypt", "--volume-serial", "1234abcd", "--key-file", key, "sub"});
    // The serial is accepted without the dash and in lower case, and the copy opens as it does
    // with 1234-ABCD.
    EXPECT_EQ(same.exitCode, 0) << same.out << same.err;
    EXPECT_EQ(ReadFile(work / "sub/a.bin"), a);
}

TEST_F(CliTest, SkipLeavesAPrefixThatTheRoundTripRestoresAndRefusesOneTooLarge) {
    const auto a = RandomBytes(70000, 14);
    writeFile("a.bin", a);
    writeFile("b.bin", RandomBytes(70000, 15));
    writeFile("c.bin", RandomBytes(65534, 15));

    // 70000 is above the highest --skip the format holds, so the request itself is refused with
    // status 2 and no row.
    EXPECT_EQ(run({"encrypt", "--skip", "70000", "--key-file", key, "b.bin"}).exitCode, 2);
    // Within the range, but not shorter than the file: the row fails and nothing is left.
    EXPECT_EQ(run({"encrypt", "--skip", "65534", "--key-file", key, "c.bin"}).out,
              "跳过字节数太多\tc.bin\n1 file: 0 succeeded, 0 skipped, 1 failed\n");
    EXPECT_FALSE(PathExists(work / ".Protected/b.bin"));
    EXPECT_FALSE(PathExists(work / ".Protected/c.bin"));

    // A 65534-byte prefix, the largest allowed, on a 70000-byte file leaves 4466 bytes to encrypt,
    // and the round trip still gives back all 70000.
    ASSERT_EQ(run({"encrypt", "--skip", "65534", "--delete", "--key-file", key, "a.bin"}).exitCode, 0);
    // a.bin was removed by encrypt --delete, so the restore has no file to collide with.
    const CliResult restored = run({"decrypt", "--key-file", key, "a.bin"});
    EXPECT_EQ(restored.exitCode, 0) << restored.out;
    EXPECT_EQ(ReadFile(work / "a.bin"), a);
}

// The tree and the protected bytes are compared before and after to show that verify writes
// nothing.
TEST_F(CliTest, VerifyReportsEachFileAndWritesNothing) {
    writeFile("a.bin", RandomBytes(3000, 16));
    writeFile("sub/b.bin", RandomBytes(3000, 17));
    ASSERT_EQ(run({"encrypt", "--delete", "--key-file", key, "."}).exitCode, 0);
    const auto before = ListTree(work.path());
    const auto protectedBytes = ReadFile(work / ".Protected/sub/b.bin");

    const CliResult good = run({"verify", "--key-file", key, "."});
    EXPECT_EQ(good.exitCode, 0);
    // Verify rows name the protected copies, not the originals.
    EXPECT_EQ(ParseRunOutput(good.out).rows,
              (std::vector<std::string>{"校验成功\t.Protected/a.bin", "校验成功\t.Protected/sub/b.bin"}));

    const CliResult wrong = run({"verify", "--json", "--key-file", keyFile("other"), ".Protected/sub/b.bin"});
    // JSON rows carry a machine status, here "wrong-key", beside the same text the plain output
    // shows.
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.out,
              "{\"path\": \".Protected/sub/b.bin\", \"status\": \"wrong-key\", \"text\": \"文件密码错误\"}\n"
              "{\"summary\": {\"total\": 1, \"succeeded\": 0, \"skipped\": 0, \"failed\": 1}}\n");

    EXPECT_EQ(ListTree(work.path()), before);
    EXPECT_EQ(ReadFile(work / ".Protected/sub/b.bin"), protectedBytes);
}

// -C DIR works as in git, make and tar: as if started in DIR. PATH arguments and the key file are
// taken from there, whatever the current directory is.
TEST_F(CliTest, DashCRunsAsIfStartedInTheWorkingDirectory) {
    writeFile("a.bin", RandomBytes(2000, 18));
    writeFile("sub/b.bin", RandomBytes(2000, 19));
    WriteFile(work / "my.key", std::string("密钥12\n"));
    // The child starts in the outside directory, so only -C can make my.key and the PATH arguments
    // resolve inside the working directory.
    const CliSetup elsewhere{outside.path(), ""};

    // "." is the working directory; b.bin comes twice and is processed once, in argument order.
    const CliResult encrypted = RunCli(
        {"-C", work.path(), "encrypt", "--key-file", "my.key", "sub/b.bin", ".//sub/../a.bin", "sub"}, elsewhere);
    EXPECT_EQ(encrypted.exitCode, 0) << encrypted.err;
    EXPECT_EQ(encrypted.out, "加密成功\tsub/b.bin\n加密成功\ta.bin\n2 files: 2 succeeded, 0 skipped, 0 failed\n");

    const CliResult verified = RunCli({"-C", work.path(), "verify", "--key-file", "my.key", "sub"}, elsewhere);
    EXPECT_EQ(verified.out, "校验成功\t.Protected/sub/b.bin\n1 file: 1 succeeded, 0 skipped, 0 failed\n");
    // a.bin is removed so its restore has a free place. sub/b.bin is left in place, so its row
    // fails.
    std::filesystem::remove(work / "a.bin");
    const CliResult decrypted = RunCli({"-C", work.path(), "decrypt", "--key-file", "my.key", "."}, elsewhere);
    EXPECT_EQ(decrypted.exitCode, 1) << decrypted.err;  // sub/b.bin is still there
    EXPECT_EQ(Lines(decrypted.out).at(0), "解密成功\t.Protected/a.bin");
    EXPECT_TRUE(PathExists(work / "a.bin"));
}

TEST_F(CliTest, ListShowsTheTreeWithSizesAndHidesTheProtectedFolder) {
    writeFile("a.bin", RandomBytes(5000, 20));
    writeFile("small.txt", RandomBytes(1023, 21));
    writeFile("sub/b.bin", RandomBytes(1024, 22));
    writeFile("sub/big.bin", RandomBytes((2u << 20) + 5, 23));
    MakeFolders(work / "sub/empty");
    ASSERT_EQ(run({"encrypt", "--key-file", key, "a.bin"}).exitCode, 0);

    const CliResult listed = run({"list"});
    EXPECT_EQ(listed.exitCode, 0);
    // Turning the listing back into full paths checks the two-space nesting as well as each name
    // and size.
    EXPECT_EQ(PathsOfListing(listed.out),
              (std::vector<std::string>{"a.bin\t4KB", "small.txt\t1023B", "sub/", "sub/b.bin\t1KB", "sub/big.bin\t2MB",
                                        "sub/empty/"}));

    const CliResult protectedListing = run({"list", "--protected"});
    EXPECT_EQ(protectedListing.exitCode, 0);
    // The protected copy's size differs from the original, so the expected text is built from its
    // real size on disk.
    EXPECT_EQ(protectedListing.out, "a.bin\t" + SizeTextOf(fs::file_size(work / ".Protected/a.bin")) + "\n");
}

// The strong kind through the command line: written on request, told apart by info, checked by
// verify, altered content caught, and restored by decrypt together with a file of the fast kind.
TEST_F(CliTest, TheStrongKindIsWrittenOnRequestAndReadLikeTheFastOne) {
    const auto a = RandomBytes(200000, 21);
    const auto b = RandomBytes(3000, 22);
    writeFile("a.bin", a);
    writeFile("b.bin", b);
    // a.bin gets the strong kind, bound to a serial, with a 4-byte prefix left as it is. b.bin
    // gets the defaults, so info has two kinds to tell apart.
    ASSERT_EQ(run({"encrypt", "--cipher", "strong", "--bind", "--volume-serial", "1234-ABCD", "--skip", "4",
                   "--key-file", key, "a.bin"})
                  .exitCode,
              0);
    ASSERT_EQ(run({"encrypt", "--key-file", key, "b.bin"}).exitCode, 0);

    const CliResult info = run({"info", ".Protected/a.bin", ".Protected/b.bin"});
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_EQ(info.out,
              ".Protected/a.bin: strong, bound, prefix 4 bytes, Argon2id 4 passes over 131072 KiB\n"
              ".Protected/b.bin: fast, not bound, prefix 0 bytes\n");
    // The serial is needed for the bound file, and one key serves both.
    const CliResult verified = run({"verify", "--volume-serial", "1234-ABCD", "--key-file", key, "."});
    EXPECT_EQ(verified.out,
              "校验成功\t.Protected/a.bin\n校验成功\t.Protected/b.bin\n2 files: 2 succeeded, 0 skipped, 0 failed\n");

    std::vector<std::uint8_t> altered = ReadFile(work / ".Protected/a.bin");
    // Flipping one bit in the middle of the copy must be reported as damaged content, not as a
    // wrong key.
    altered[altered.size() / 2] ^= 1;
    // The altered copy sits at .Protected/x/a.bin, so the argument x selects it alone and leaves
    // the good copy intact.
    MakeFolders(work / ".Protected/x");
    WriteFile(work / ".Protected/x/a.bin", altered);
    const CliResult damaged = run({"decrypt", "--json", "--volume-serial", "1234-ABCD", "--key-file", key, "x"});
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_EQ(Lines(damaged.out).at(0),
              R"({"path": ".Protected/x/a.bin", "status": "content-damaged", "text": "文件内容被破坏"})");
    // The damaged file is not restored, not even in part.
    EXPECT_FALSE(PathExists(work / "x/a.bin"));

    fs::remove(work / "a.bin");
    fs::remove(work / "b.bin");
    // One run restores both kinds; giving the serial does not hinder the unbound file.
    const CliResult restored = run({"decrypt", "--volume-serial", "1234-ABCD", "--key-file", key, "a.bin", "b.bin"});
    EXPECT_EQ(restored.exitCode, 0) << restored.out << restored.err;
    EXPECT_EQ(ReadFile(work / "a.bin"), a);
    EXPECT_EQ(ReadFile(work / "b.bin"), b);
}

TEST_F(CliTest, InfoShowsTheWorkingDirectoryItsProtectedFolderAndSerial) {
    MakeFolders(work / "sub");
    // The -C path has a detour and trailing slashes, and info prints it back in its plain form.
    const CliResult result = RunCli({"-C", work / "sub/..//", "info"});
    EXPECT_EQ(result.exitCode, 0);
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    EXPECT_EQ(lines[0], "working directory: " + work.path());
    EXPECT_EQ(lines[1], "protected folder: " + work.path() + "/.Protected");
    // Whether a serial exists depends on the file system, so either answer is accepted in its
    // fixed format.
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("volume serial: (none|[0-9A-F]{4}-[0-9A-F]{4})"))) << lines[2];

    const CliResult root = RunCli({"-C", "/", "info"});
    // For the root the folder is "/.Protected", without a doubled slash.
    EXPECT_EQ(Lines(root.out).at(1), "protected folder: /.Protected");
}

// Ctrl-C, SIGTERM, SIGHUP (the terminal closed) and SIGQUIT all end a run the same way: the file
// being written is removed, finished ones stay, and the exit status is 128 + the signal.
TEST_F(CliTest, AStopSignalEndsTheRunAndLeavesOnlyFinishedFiles) {
    // Each signal gets its own directory, so one run's leftovers cannot affect the next.
    constexpr int kFiles = 24;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        const TempDir dir;
        for (int i = 0; i < kFiles; ++i) {
            // Sparse sources: large enough that the run is still busy when the signal comes.
            WriteFile(dir / ("f" + std::to_string(i) + ".bin"), std::string("x"));
            // resize_file extends the one-byte file with a hole to 16 MiB, so the test writes
            // little but each file keeps the program busy.
            fs::resize_file(dir / ("f" + std::to_string(i) + ".bin"), 16u << 20);
        }
        const TempDir capture;
        // StartCli returns at once, so the test can signal the run while it is busy.
        const int pid =
            StartCli({"-C", dir.path(), "encrypt", "--key-file", key, "."}, {dir.path(), ""}, capture.path());
        // The protected folder is made once the signals are watched; from then on each one is a stop
        // request. Signals are sent until the program ends, so that one is sure to reach the run.
        while (!HasEnded(pid) && !PathExists(dir / ".Protected/desktop.ini")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A single signal could come before the run acts on it, so signals keep coming every 5 ms
        // until the child ends.
        while (!HasEnded(pid)) {
            kill(pid, signal);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const CliResult result = WaitCli(pid, capture.path());

        // The program ends itself with the same 128 + signal value that WaitCli would report for a
        // kill.
        EXPECT_EQ(result.exitCode, 128 + signal) << result.err;
        EXPECT_NE(result.err.find("interrupted"), std::string::npos);
        const RunOutput out = ParseRunOutput(result.out);
        std::vector<std::string> expected;
        for (const std::string& name : ListTree(dir / ".Protected")) {
            if (name != "desktop.ini") {
                expected.push_back("加密成功\t" + name);
            }
        }
        // Every row must match a protected copy on disk and every copy must have a row, so no
        // finished file goes unreported and no unfinished one is listed.
        EXPECT_EQ(out.rows, Sorted(expected));
        // At least one file must be unfinished, which shows the signal cut the run short.
        EXPECT_LT(out.rows.size(), static_cast<std::size_t>(kFiles));
        const std::string done = std::to_string(out.rows.size());
        EXPECT_EQ(out.summary,
                  done + (out.rows.size() == 1 ? " file: " : " files: ") + done + " succeeded, 0 skipped, 0 failed");
        for (const std::string& name : ListTree(dir.path())) {
            // No partial file may remain anywhere, whether among the sources or under .Protected.
            EXPECT_EQ(name.find("partial"), std::string::npos) << name;
        }
        for (int i = 0; i < kFiles; ++i) {
            // Without --delete every source keeps its full size.
            EXPECT_EQ(fs::file_size(dir / ("f" + std::to_string(i) + ".bin")), 16u << 20);
        }
    }
}

// A failure names the system's reason after the path, and in JSON as "reason".
TEST_F(CliTest, FailuresNameTheSystemsReason) {
    writeFile("ok.bin", RandomBytes(2000, 1));
    // The run cannot process a FIFO as a file, so its row fails, ok.bin still succeeds, and the
    // run ends with status 1.
    ASSERT_EQ(::mkfifo((work / "pipe").c_str(), 0600), 0);
    const CliResult text = run({"encrypt", "--key-file", key, "pipe", "ok.bin"});
    EXPECT_EQ(text.exitCode, 1);
    // The reason text follows the path in parentheses on the same row.
    EXPECT_EQ(Lines(text.out), (std::vector<std::string>{"读取文件失败\tpipe (Invalid argument)", "加密成功\tok.bin",
                                                         "2 files: 1 succeeded, 0 skipped, 1 failed"}));
    const CliResult json = run({"encrypt", "--json", "--key-file", key, "pipe"});
    // In JSON the reason is its own field after status and text.
    EXPECT_NE(json.out.find(R"("status": "read-failed", "text": "读取文件失败", "reason": "Invalid argument"})"),
              std::string::npos)
        << json.out;
}

// A protected folder that is a link is said so before the run, and nothing goes through it.
TEST_F(CliTest, AProtectedFolderThatIsALinkIsNotUsedAndSaidSo) {
    writeFile("a.bin", RandomBytes(2000, 1));
    // .Protected is a symlink to the outside directory, so anything written through it would land
    // there.
    fs::create_directory_symlink(outside.path(), work / ".Protected");
    const std::vector<std::string> outsideBefore = ListTree(outside.path());
    const CliResult result = run({"encrypt", "--json", "--key-file", key, "a.bin"});
    // The warning goes to standard error, and the file's row fails with link-in-path, giving
    // status 1.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("保护文件夹 .Protected 是一个链接，程序不会使用它！"), std::string::npos) << result.err;
    EXPECT_NE(result.out.find(R"("status": "link-in-path", "text": "路径中有链接，未处理")"), std::string::npos)
        << result.out;
    const CliResult listed = run({"list", "--protected"});
    // list --protected prints no entries and warns on standard error instead.
    EXPECT_EQ(listed.out, "");
    EXPECT_NE(listed.err.find("是一个链接"), std::string::npos);
    // No desktop.ini, no protected copy went outside.
    EXPECT_EQ(ListTree(outside.path()), outsideBefore);
}

// A partial file left by a killed run (named, as on FAT) is removed by the next scan, and said so.
TEST_F(CliTest, AStalePartialFileIsRemovedByTheNextScanAndSaidSo) {
    writeFile("a.bin", RandomBytes(2000, 1));
    // A named partial file for b.bin, with no b.bin beside it.
    writeFile("sub/~b.bin.quillet-partial", RandomBytes(100, 2));
    const CliResult listed = run({"list"});
    EXPECT_EQ(listed.exitCode, 0);
    // Even list removes it and reports its full path on standard error.
    EXPECT_EQ(listed.err, "quillet-cli: removed a partial file left by an interrupted run: " +
                              (work / "sub/~b.bin.quillet-partial") + "\n");
    // The sub folder stays, now empty.
    EXPECT_EQ(ListTree(work.path()), (std::vector<std::string>{"a.bin", "sub/"}));
}

}  // namespace
}  // namespace quillet::testing
