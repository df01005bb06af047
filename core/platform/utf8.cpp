/*
 * Makes byte strings valid UTF-8 one character at a time. RuleFor gives each lead byte its
 * trailing count and the allowed range of the first trailing byte; NextUtf8Step checks those
 * bytes, and ValidUtf8 walks the text with it, replacing each ill-formed piece.
 */
#include "core/platform/utf8.h"

#include <optional>

namespace quillet::platform {

namespace {

// The bytes that may follow a lead byte, and how many: the ranges exclude overlong forms,
// surrogates and values beyond U+10FFFF.
struct LeadByteRule {
    std::size_t trailing = 0;
    // Only the first trailing byte uses this range; the loop resets later bytes to 0x80–0xBF.
    unsigned char firstLow = 0x80;
    unsigned char firstHigh = 0xBF;
};

std::optional<LeadByteRule> RuleFor(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return LeadByteRule{1};
    }
    if (lead == 0xE0) {
        return LeadByteRule{2, 0xA0, 0xBF};
    }
    if (lead == 0xED) {
        return LeadByteRule{2, 0x80, 0x9F};
    }
    if (lead >= 0xE1 && lead <= 0xEF) {
        return LeadByteRule{2};
    }
    if (lead == 0xF0) {
        return LeadByteRule{3, 0x90, 0xBF};
    }
    if (lead == 0xF4) {
        return LeadByteRule{3, 0x80, 0x8F};
    }
    if (lead >= 0xF1 && lead <= 0xF3) {
        return LeadByteRule{3};
    }
    // Bytes 0x80–0xC1 and 0xF5–0xFF never start a character, so each is a one-byte ill-formed
    // piece.
    return std::nullopt;
}

}  // namespace

Utf8Step NextUtf8Step(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text.front());
    if (lead < 0x80) {
        return {1, true};
    }
    const auto rule = RuleFor(lead);
    if (!rule) {
        return {1, false};
    }
    unsigned char low = rule->firstLow;
    unsigned char high = rule->firstHigh;
    std::size_t length = 1;
    for (std::size_t i = 0; i < rule->trailing; ++i) {
        if (length >= text.size()) {
            return {length, false};
        }
        const auto next = static_cast<unsigned char>(text[length]);
        // The rejected byte is not counted, so it begins the next step: "\xE0\x41" gives one
        // ill-formed byte, then 'A'.
        if (next < low || next > high) {
            return {length, false};
        }
        ++length;
        low = 0x80;
        high = 0xBF;
    }
    return {length, true};
}

std::string ValidUtf8(std::string_view bytes) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const Utf8Step step = NextUtf8Step(bytes);
        out += step.wellFormed ? bytes.substr(0, step.length) : kReplacement;
        bytes.remove_prefix(step.length);
    }
    return out;
}

}  // namespace quillet::platform
