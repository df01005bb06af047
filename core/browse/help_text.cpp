#include "core/browse/help_text.h"

#include <cstddef>
#include <cstdint>

#include "core/protect/crc32.h"

namespace quillet {

namespace {

// The bytes come from res/help_text.txt through scripts/gen_help_text.sh; the array keeps the
// literal's terminating zero, which is not part of the document.
constexpr char kHelpTextBytes[] =
#include "core/browse/help_text_data.inc"
    ;

// The length and the CRC-32 register (started at 0xFFFFFFFF, not inverted) of the text this
// program was built with, as scripts/gen_help_text.sh prints them.
constexpr std::size_t kHelpTextLength = 1879;
constexpr std::uint32_t kHelpTextCrc = 0x699F8250u;

}  // namespace

constinit const std::string_view g_helpText{kHelpTextBytes, sizeof kHelpTextBytes - 1};

bool HelpTextUnaltered() {
    if (g_helpText.size() != kHelpTextLength) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(g_helpText.data());
    return Crc32Update(kCrcInitial, bytes, g_helpText.size()) == kHelpTextCrc;
}

}  // namespace quillet
