/*
 * Converts the command line's skip count and volume serial between text and 32-bit values. A
 * volume serial's dash is optional on input and always present on output.
 */
#include "cli/option_values.h"

#include <algorithm>
#include <charconv>

#include "core/platform/volume_id.h"

namespace quillet::cli {

namespace {

bool IsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::optional<std::uint32_t> ParseSkipCount(std::string_view text) {
    // Only ASCII digits pass, so an empty text or a sign is refused before any conversion.
    if (text.empty() || !std::all_of(text.begin(), text.end(), IsDecimalDigit)) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value above 4294967295 gives errc::result_out_of_range, so "4294967296" is refused rather
    // than wrapped.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint32_t> ParseVolumeSerial(std::string_view text) {
    std::string dashed(text);
    // Only an 8-character text gets a dash, "1A2B3C4D" becoming "1A2B-3C4D"; other lengths pass to
    // the parser as typed.
    if (dashed.size() == 8) {
        dashed.insert(4, 1, '-');
    }
    return platform::ParseSerialText(dashed);
}

std::string VolumeSerialText(std::uint32_t serial) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "XXXX-XXXX";
    for (int digit = 0; digit < 8; ++digit) {
        // Digits 0 to 3 go to positions 0 to 3 and digits 4 to 7 to positions 5 to 8, skipping the
        // dash; digit 0 takes bits 28 to 31, so 0x1A2B3C4D gives "1A2B-3C4D".
        const std::size_t at = static_cast<std::size_t>(digit < 4 ? digit : digit + 1);
        text[at] = kHex[(serial >> (28 - 4 * digit)) & 0xF];
    }
    return text;
}

}  // namespace quillet::cli
