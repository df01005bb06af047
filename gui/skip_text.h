#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillet::gui {

// Reads the bytes-to-skip box as an unsigned decimal number the way "%lu" does: leading white
// space skipped, an optional sign, then digits up to the first other character; a minus sign
// wraps the value modulo 2^32. Only the first 63 characters are looked at. Empty when no digit
// can be read.
[[nodiscard]] std::optional<std::uint32_t> ReadSkipText(std::string_view text);

}  // namespace quillet::gui
