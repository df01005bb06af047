// The key's 8-bit code page on Linux: glibc's iconv from UTF-8 to code page 936.

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "core/platform/platform.h"
#include "core/platform/utf8.h"

namespace quillet::platform {

namespace {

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
        // Both buffers hold key text, so both are wiped before they go; a character is at most 4
        // bytes of UTF-8 (the caller checked it is well formed).
        char input[8] = {};
        character.copy(input, std::min(character.size(), sizeof input));
        char output[16];
        char* in = input;
        std::size_t inLeft = std::min(character.size(), sizeof input);
        char* out = output;
        std::size_t outLeft = sizeof output;
        std::optional<std::string> converted;
        if (::iconv(m_cd, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0) {
            converted.emplace(output, static_cast<std::size_t>(out - output));
        }
        WipeMemory(input, sizeof input);
        WipeMemory(output, sizeof output);
        return converted;
    }

private:
    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
    iconv_t m_cd = kNone;
};

}  // namespace

namespace {

// Converts character by character; at each character that does not convert, onProblem decides
// whether to go on (after appending a stand-in) or to stop there.
template <class OnProblem>
void ConvertKeyText(std::string_view utf8, std::string& converted, OnProblem&& onProblem) {
    Converter converter;
    // Room for the whole result from the start (no character of GBK takes more bytes than its
    // UTF-8), so that growing never leaves a copy of the key in freed memory.
    converted.reserve(converted.size() + utf8.size() + 1);
    while (!utf8.empty()) {
        const Utf8Step step = NextUtf8Step(utf8);
        auto bytes = step.wellFormed ? converter.convert(utf8.substr(0, step.length)) : std::nullopt;
        if (bytes) {
            converted += *bytes;
            WipeMemory(bytes->data(), bytes->size());
        } else if (!onProblem(step.wellFormed ? KeyTextProblem::Unrepresentable : KeyTextProblem::InvalidUtf8)) {
            return;
        }
        utf8.remove_prefix(step.length);
    }
}

}  // namespace

std::string ToKeyCodePage(std::string_view utf8) {
    std::string converted;
    ConvertKeyText(utf8, converted, [&](KeyTextProblem) {
        converted += '?';
        return true;
    });
    return converted;
}

KeyCodePageText ToKeyCodePageStrict(std::string_view utf8) {
    KeyCodePageText result;
    ConvertKeyText(utf8, result.bytes, [&](KeyTextProblem problem) {
        result.problem = problem;
        return false;
    });
    return result;
}

}  // namespace quillet::platform
