#pragma once

#include <string_view>

namespace quillet {

// The help document, as GBK bytes: CRLF line ends, four tabs before each line end, and the last
// line without either.
extern const std::string_view g_helpText;

// True when the help text is the one this program was built with (its CRC-32 is checked against
// the stored value, so that a patched text is noticed).
[[nodiscard]] bool HelpTextUnaltered();

}  // namespace quillet
