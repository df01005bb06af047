/*
 * Checks the built-in help document g_helpText against three things: its CRLF line layout, with
 * four tabs ending every line but the last; its fixed headings at fixed line numbers; and its
 * source file res/help_text.txt. ToGbk and Gbk convert the expected UTF-8 through the key's strict
 * code-page conversion, so expectations stay readable and are compared as bytes. The last two
 * tests tie the text to HelpTextUnaltered and to the source file converted the same way.
 */
#include "core/browse/help_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/platform/platform.h"

namespace quillet {
namespace {

// UTF-8 to GBK (code page 936), failing on any character GBK does not have, as the generator
// script does; through the key's conversion, which is glibc's iconv on Linux and the system's own
// on Windows.
std::optional<std::string> ToGbk(std::string_view utf8) {
    // Any reported problem gives nullopt rather than lossy bytes, so text with a character GBK
    // lacks can never compare equal by accident.
    platform::KeyCodePageText gbk = platform::ToKeyCodePageStrict(utf8);
    if (gbk.problem != platform::KeyTextProblem::None) {
        return std::nullopt;
    }
    return std::move(gbk.bytes);
}

std::string Gbk(std::string_view utf8) {
    std::optional<std::string> gbk = ToGbk(utf8);
    // A non-fatal failure keeps the test running; the empty string then makes the caller's
    // comparison fail too.
    EXPECT_TRUE(gbk.has_value()) << "cannot convert to GBK: " << utf8;
    return gbk.value_or(std::string());
}

// The text after the last CR LF always becomes a final element: "a\r\nb" gives "a" and "b", and
// "a\r\n" gives "a" and "". A bare LF stays inside its line, where LineLayout reports it.
std::vector<std::string_view> SplitCrlf(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
}

constexpr std::string_view kFourTabs = "\t\t\t\t";

TEST(HelpText, LineLayout) {
    const std::string_view text = g_helpText;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find('\0'), std::string_view::npos) << "the document holds no zero byte, not even at its end";

    const std::vector<std::string_view> lines = SplitCrlf(text);
    // 42 lines that end in CR LF plus the closing "PS:" line, which has no line end.
    ASSERT_EQ(lines.size(), 43u);

    // Indices counted from 0; messages add 1 so they read as line numbers.
    const std::set<std::size_t> emptyLines = {10, 16, 23, 26, 28, 41};
    // Stops before the last line, which ends without tabs and is checked below.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string_view line = lines[i];
        EXPECT_EQ(line.find_first_of("\r\n"), std::string_view::npos) << "stray CR or LF in line " << i + 1;
        if (emptyLines.contains(i)) {
            EXPECT_TRUE(line.empty()) << "line " << i + 1 << " should be a bare CR LF";
            continue;
        }
        ASSERT_GT(line.size(), kFourTabs.size()) << "line " << i + 1 << " has no text";
        EXPECT_TRUE(line.ends_with(kFourTabs)) << "line " << i + 1;
        // The byte before the four tabs must not be a tab, so each line ends in exactly four.
        EXPECT_NE(line[line.size() - kFourTabs.size() - 1], '\t') << "more than four tabs in line " << i + 1;
    }

    const std::string_view last = lines.back();
    EXPECT_TRUE(last.starts_with("PS:"));
    EXPECT_FALSE(last.ends_with('\t'));
    EXPECT_EQ(last.find_first_of("\r\n"), std::string_view::npos);
}

TEST(HelpText, HeadingsAndFixedLinesInOrder) {
    const std::vector<std::string_view> lines = SplitCrlf(g_helpText);
    ASSERT_EQ(lines.size(), 43u);

    struct Expected {
        std::size_t line;  // counted from 0
        std::string_view utf8;
        bool wholeLine;  // otherwise the line only starts with it
    };
    const Expected expected[] = {
        {0, "************软件信息***************", true},
        {1, "Quillet 便携式移动加密软件", true},
        {4, "************帮助文档***************", true},
        {5, "软件特色:", true},
        {6, "1、", false},
        {7, "2、", false},
        {8, "3、", false},
        {9, "4、", false},
        {11, "绑定磁盘功能介绍:", true},
        {17, "加密类型介绍:", true},
        {30, "************版本更新***************", true},
        {31, "1.0(当前版本):", false},
        {40, "0.1:", false},
    };
    for (const Expected& e : expected) {
        const std::string gbk = Gbk(e.utf8);
        const std::string_view line = lines[e.line];
        if (e.wholeLine) {
            // The whole line is the GBK heading followed by the four tabs.
            EXPECT_EQ(line, gbk + std::string(kFourTabs)) << "line " << e.line + 1 << " should be " << e.utf8;
        } else {
            EXPECT_TRUE(line.starts_with(gbk)) << "line " << e.line + 1 << " should start with " << e.utf8;
        }
    }
    // Only the three headings are made of asterisks.
    std::size_t headings = 0;
    for (const std::string_view line : lines) {
        // Twelve asterisks match only the heading lines, whose full text is checked above.
        headings += line.starts_with("************") ? 1 : 0;
    }
    EXPECT_EQ(headings, 3u);
}

TEST(HelpText, UnalteredCheckAcceptsTheBuiltInText) {
    EXPECT_TRUE(HelpTextUnaltered());
}

// The bytes in the program must be res/help_text.txt converted to GBK; this fails when someone
// edits the text and forgets to run scripts/gen_help_text.sh (or edits the generated file by hand).
TEST(HelpText, MatchesItsSourceText) {
    // Three levels up from this file's folder is the source root; it relies on __FILE__ holding a
    // path that still exists when the test runs.
    const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "..";
    const std::filesystem::path source = root / "res" / "help_text.txt";
    std::ifstream in(source, std::ios::binary);
    ASSERT_TRUE(in) << "cannot open " << source;
    const std::string utf8{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    const std::optional<std::string> gbk = ToGbk(utf8);
    ASSERT_TRUE(gbk.has_value()) << source << " holds a character that GBK does not have";
    // A byte comparison, so a changed tab, line end or character shows up here.
    EXPECT_TRUE(*gbk == g_helpText) << "run scripts/gen_help_text.sh and update the length and CRC in help_text.cpp";
}

}  // namespace
}  // namespace quillet
