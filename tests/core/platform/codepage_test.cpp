/*
 * Checks the key's conversion from UTF-8 to code page 936 in both forms. ToKeyCodePage replaces
 * what it cannot convert with '?'. ToKeyCodePageStrict reports the kind of problem instead. The
 * lossy cases fix how many '?' appear: an overlong two-byte form gives two, a surrogate's three
 * bytes give three, and a cut-off character gives one.
 */
#include <gtest/gtest.h>

#include "core/platform/platform.h"

namespace quillet::platform {
namespace {

TEST(KeyCodePage, ConvertsToCodePage936) {
    struct Case {
        const char* what;
        std::string utf8;
        std::string expected;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"ASCII is one byte each", "Key 123!", "Key 123!"},
        {"a Chinese character is two bytes", "中", "\xD6\xD0"},
        {"mixed", "a中文b",
         "a\xD6\xD0\xCE\xC4"
         "b"},
        {"a character outside the code page is one '?'",
         "a\xF0\x9F\x94\x91"
         "b",
         "a?b"},                                                           // U+1F511
        {"so is one outside it in the basic plane", "\xE2\x82\xA9", "?"},  // U+20A9, won sign
        {"a stray continuation byte",
         "a\x80"
         "b",
         "a?b"},
        {"a byte that never appears in UTF-8", "\xFF", "?"},
        {"a cut-off character is one '?'", "\xE4\xB8", "?"},
        {"a cut-off character before a good one",
         "\xE4\xB8"
         "a",
         "?a"},
        {"an overlong form of '/'", "\xC0\xAF", "??"},
        {"a surrogate written as UTF-8", "\xED\xA0\x80", "???"},
    };
    // c.what names the failing case.
    for (const Case& c : cases) {
        EXPECT_EQ(ToKeyCodePage(c.utf8), c.expected) << c.what;
    }
}

TEST(KeyCodePage, StrictConversionReportsWhatTheStandInWouldHide) {
    struct Case {
        const char* what;
        std::string utf8;
        KeyTextProblem problem;
    };
    // A typed '?' is an ordinary character, so the first case reports no problem.
    const Case cases[] = {
        {"ASCII and Chinese convert", "a中文?", KeyTextProblem::None},
        {"an emoji", "a\xF0\x9F\x98\x80", KeyTextProblem::Unrepresentable},         // U+1F600
        {"a musical symbol", "\xF0\x9D\x84\x9E", KeyTextProblem::Unrepresentable},  // U+1D11E
        {"the won sign", "\xE2\x82\xA9", KeyTextProblem::Unrepresentable},
        {"a stray byte", "ab\xFF", KeyTextProblem::InvalidUtf8},
        {"a cut-off character", "\xE4\xB8", KeyTextProblem::InvalidUtf8},
        {"a surrogate written as UTF-8", "\xED\xA0\x80", KeyTextProblem::InvalidUtf8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToKeyCodePageStrict(c.utf8).problem, c.problem) << c.what;
    }
    // With no problem, the bytes are the plain conversion and the typed '?' is kept as one byte.
    EXPECT_EQ(ToKeyCodePageStrict("a中?").bytes, "a\xD6\xD0?");
}

}  // namespace
}  // namespace quillet::platform
