#include "cli/option_values.h"

#include <charconv>

namespace quillet::cli {

namespace {

bool AllOf(std::string_view text, bool (*accept)(char)) {
    for (const char c : text) {
        if (!accept(c)) {
            return false;
        }
    }
    return true;
}

bool IsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    return IsDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::optional<std::uint32_t> ParseSkipCount(std::string_view text) {
    if (text.empty() || !AllOf(text, IsDecimalDigit)) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint32_t> ParseVolumeSerial(std::string_view text) {
    std::string digits(text);
    if (digits.size() == 9 && digits[4] == '-') {
        digits.erase(4, 1);
    }
    if (digits.size() != 8 || !AllOf(digits, IsHexDigit)) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    (void)std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    return value;
}

std::string VolumeSerialText(std::uint32_t serial) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "XXXX-XXXX";
    for (int digit = 0; digit < 8; ++digit) {
        const std::size_t at = static_cast<std::size_t>(digit < 4 ? digit : digit + 1);
        text[at] = kHex[(serial >> (28 - 4 * digit)) & 0xF];
    }
    return text;
}

}  // namespace quillet::cli
