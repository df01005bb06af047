// The key's 8-bit code page on Linux: glibc's iconv from UTF-8 to code page 936.

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "core/platform/internal.h"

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

// One converter per thread, opened once: the window converts on every key typed.
std::optional<std::string> ConvertKeyCharacter(std::string_view character) {
    thread_local Converter converter;
    return converter.convert(character);
}

}  // namespace quillet::platform
