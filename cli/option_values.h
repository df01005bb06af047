#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillet::cli {

// "--skip N": an unsigned decimal number that fits in 32 bits; nothing else, not even a sign.
[[nodiscard]] std::optional<std::uint32_t> ParseSkipCount(std::string_view text);

// "--volume-serial": 8 hexadecimal digits, with or without a dash after the fourth.
[[nodiscard]] std::optional<std::uint32_t> ParseVolumeSerial(std::string_view text);

// A volume serial as Windows shows it: "1A2B-3C4D".
[[nodiscard]] std::string VolumeSerialText(std::uint32_t serial);

}  // namespace quillet::cli
