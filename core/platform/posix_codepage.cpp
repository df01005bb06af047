// The key's 8-bit code page on Linux: glibc's iconv from UTF-8 to code page 936.

#include <iconv.h>

#include <cerrno>

#include "core/platform/platform.h"

namespace quillet::platform {

namespace {

// One step through UTF-8 text: a whole well-formed character, or the longest start of one that
// the text holds (at least one byte), which becomes a single replacement as Unicode recommends.
struct Utf8Step {
    std::size_t length = 1;
    bool wellFormed = false;
};

// The bytes that may follow a lead byte, and how many: the ranges exclude overlong forms,
// surrogates and values beyond U+10FFFF.
struct LeadByteRule {
    std::size_t trailing = 0;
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
    return std::nullopt;
}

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
        if (next < low || next > high) {
            return {length, false};
        }
        ++length;
        low = 0x80;
        high = 0xBF;
    }
    return {length, true};
}

class Converter {
public:
    Converter() {
        // glibc knows the code page by both names; which one a system's gconv modules carry varies.
        for (const char* name : {"CP936", "GBK"}) {
            m_cd = ::iconv_open(name, "UTF-8");
            if (m_cd != kNone) {
                return;
            }
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() {
        if (m_cd != kNone) {
            ::iconv_close(m_cd);
        }
    }

    // The code-page bytes of one well-formed UTF-8 character, or nullopt when the code page has
    // no such character.
    std::optional<std::string> convert(std::string_view character) {
        if (m_cd == kNone) {
            // Without the converter only ASCII, which every code page shares, can be trusted.
            return character.size() == 1 ? std::optional<std::string>(std::string(character)) : std::nullopt;
        }
        ::iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        std::string input(character);
        char output[16];
        char* in = input.data();
        std::size_t inLeft = input.size();
        char* out = output;
        std::size_t outLeft = sizeof output;
        if (::iconv(m_cd, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) {
            return std::nullopt;
        }
        return std::string(output, static_cast<std::size_t>(out - output));
    }

private:
    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
    iconv_t m_cd = kNone;
};

}  // namespace

std::string ToKeyCodePage(std::string_view utf8) {
    Converter converter;
    std::string converted;
    while (!utf8.empty()) {
        const Utf8Step step = NextUtf8Step(utf8);
        const auto bytes = step.wellFormed ? converter.convert(utf8.substr(0, step.length)) : std::nullopt;
        converted += bytes ? *bytes : std::string("?");
        utf8.remove_prefix(step.length);
    }
    return converted;
}

}  // namespace quillet::platform
