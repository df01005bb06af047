// The key's 8-bit code page on Windows: the system's own conversion to code page 936.

#include "core/platform/internal.h"
#include "core/platform/win32_internal.h"

namespace quillet::platform {

std::optional<std::string> ConvertKeyCharacter(std::string_view character) {
    constexpr UINT kKeyCodePage = 936;
    // Both buffers hold key text and are wiped; a character is at most two UTF-16 units and two
    // bytes of code page 936.
    wchar_t wide[4] = {};
    char bytes[8] = {};
    std::optional<std::string> converted;
    const int units = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, character.data(),
                                            static_cast<int>(character.size()), wide, 4);
    BOOL usedDefault = FALSE;
    // No best-fit look-alikes: a character the code page lacks is reported, as on Linux, so that
    // a key means the same bytes on both systems.
    const int length = units > 0 ? ::WideCharToMultiByte(kKeyCodePage, WC_NO_BEST_FIT_CHARS, wide, units, bytes,
                                                         sizeof bytes, nullptr, &usedDefault)
                                 : 0;
    if (length > 0 && !usedDefault) {
        converted.emplace(bytes, static_cast<std::size_t>(length));
    }
    WipeMemory(wide, sizeof wide);
    WipeMemory(bytes, sizeof bytes);
    return converted;
}

}  // namespace quillet::platform
