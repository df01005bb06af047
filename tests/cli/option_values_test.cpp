// The command line's option values: the volume serial's text form and its parsing.

#include "cli/option_values.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quillet::cli {
namespace {

// Each case is checked three ways, serial to text, text to serial and the round trip, so both
// functions must agree on two four-digit upper-case halves joined by a hyphen.
TEST(VolumeSerialText, IsWrittenAsWindowsShowsItAndParsesBack) {
    struct Case {
        std::uint32_t serial;
        const char* text;
    };
    const Case cases[] = {
        {0x1234ABCD, "1234-ABCD"},
        {0x00000001, "0000-0001"},
        {0xFFFFFFFF, "FFFF-FFFF"},
        {0xABCD0000, "ABCD-0000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VolumeSerialText(c.serial), c.text);
        EXPECT_EQ(ParseVolumeSerial(c.text), c.serial) << c.text;
        EXPECT_EQ(ParseVolumeSerial(VolumeSerialText(c.serial)), c.serial);
    }
    // Parsing also takes lower-case digits with no hyphen.
    EXPECT_EQ(ParseVolumeSerial("1234abcd"), 0x1234ABCDu);
    // Text is refused when a half is short, long or holds a non-hex digit.
    EXPECT_EQ(ParseVolumeSerial("1234-ABC"), std::nullopt);
    EXPECT_EQ(ParseVolumeSerial("12345-ABCD"), std::nullopt);
    EXPECT_EQ(ParseVolumeSerial("1234-ABCG"), std::nullopt);
}

}  // namespace
}  // namespace quillet::cli
