// The command line's pieces that need no process: quoting, suggestions and the progress line.

#include <gtest/gtest.h>

#include "cli/quoting.h"
#include "cli/report.h"
#include "cli/suggest.h"

namespace quillet::cli {
namespace {

// Each case pairs a raw name with the exact text QuotedName must return. Printable names, spaces
// and valid multibyte UTF-8 come back bare. A control byte, DEL, the two-byte C1 control, a quote
// or backslash, or invalid or cut-off UTF-8 quotes the whole name, with C-style escapes and
// lower-case hex.
TEST(QuotedName, QuotesOnlyWhatATerminalOrALineReaderWouldMisread) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"plain.txt", "plain.txt"},
        {"with space.txt", "with space.txt"},
        {"资料.bin", "资料.bin"},
        {"new\nline", "\"new\\nline\""},
        {"tab\there", "\"tab\\there\""},
        {"\x1b[31mred", "\"\\x1b[31mred\""},
        {"del\x7f", "\"del\\x7f\""},
        {"csi\xC2\x9B"
         "2J",
         "\"csi\\xc2\\x9b2J\""},  // U+009B, a one-character escape sequence start
        {"quote\"back\\", "\"quote\\\"back\\\\\""},
        {"bad\xFF\xFE", "\"bad\\xff\\xfe\""},
        {"cut\xE4\xB8", "\"cut\\xe4\\xb8\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QuotedName(c.name), c.shown);
    }
}

TEST(JsonPath, KeepsBytesThatAreNotUtf8Recoverable) {
    std::string valid;
    AppendJsonPath(valid, "path", "a\tb");
    EXPECT_EQ(valid, R"("path": "a\tb")");
    std::string invalid;
    AppendJsonPath(invalid, "path", "a\xFF");
    // The invalid byte becomes U+FFFD in "path", and "path_bytes" keeps the exact bytes so the
    // name can be rebuilt; the valid name gets no such array.
    EXPECT_EQ(invalid, "\"path\": \"a\xEF\xBF\xBD\", \"path_bytes\": [97, 255]");
}

TEST(NearestWord, SuggestsOnlyLikelyTypos) {
    const std::vector<std::string> commands = {"encrypt", "decrypt", "verify", "list", "status", "info", "help"};
    // A transposed pair, a changed letter and a cut-short word each map to the command meant,
    // while a word close to none of them gives no suggestion.
    EXPECT_EQ(NearestWord("encrpyt", commands), "encrypt");
    EXPECT_EQ(NearestWord("decript", commands), "decrypt");
    EXPECT_EQ(NearestWord("lsit", commands), "list");
    EXPECT_EQ(NearestWord("stat", commands), "status");
    EXPECT_EQ(NearestWord("frobnicate", commands), std::nullopt);
}

TEST(ProgressLine, ShowsBytesFilesSpeedAndTimeLeftWithinTheWidth) {
    ProgressBar::Figures figures;
    figures.bytesDone = 512ull << 20;
    figures.bytesTotal = 1024ull << 20;
    figures.filesDone = 3;
    figures.filesTotal = 24;
    figures.seconds = 4;
    const std::string wide = ProgressBar::LineFor(figures, 120);
    // 512 MiB done in 4 s is 128 MiB/s, and the other 512 MiB at that rate takes 4 s more, shown
    // as 0:04.
    EXPECT_EQ(wide.substr(wide.find(']') + 2), "512.0 MiB / 1.0 GiB  3/24 files  0:04 left  128.0 MiB/s");
    EXPECT_EQ(wide.front(), '[');
    EXPECT_LE(wide.size(), 120u);

    // Narrower terminals drop the parts that matter least, and never get a line longer than they are.
    for (int width : {79, 60, 40, 25, 10, 0}) {
        SCOPED_TRACE(width);
        const std::string line = ProgressBar::LineFor(figures, width);
        EXPECT_LE(line.size(), static_cast<std::size_t>(width));
    }
    // At 25 columns only the 19-character byte counts fit.
    EXPECT_EQ(ProgressBar::LineFor(figures, 25), "512.0 MiB / 1.0 GiB");
}

}  // namespace
}  // namespace quillet::cli
