#pragma once

// The text side of the profile (INI file) writer, kept apart from the file handling so that it can
// be checked on strings.

#include <optional>
#include <string>
#include <string_view>

namespace quillet::platform {

// Returns the text of a profile file after setting key=value in [section], as the Windows profile
// writer does:
//  - section and key names match without regard to ASCII case or to spaces around them;
//  - an existing key keeps its name as the file spells it and gets the new value, as "key=value";
//  - a missing key is added after the last non-blank line of its section, a missing section at the
//    end of the text, with the key in it;
//  - every other line keeps its bytes, and every line ends in CRLF.
// An empty text gives exactly "[section]\r\nkey=value\r\n".
[[nodiscard]] std::string UpdateProfileText(std::string_view existing, std::string_view section, std::string_view key,
                                            std::string_view value);

// The reading side, as the Windows profile reader finds a value: the first section whose name
// matches, the first key in it whose name matches (both as above), and the text after its "=" without
// the blanks around it. nullopt when there is no such key.
[[nodiscard]] std::optional<std::string> ReadProfileText(std::string_view text, std::string_view section,
                                                         std::string_view key);

}  // namespace quillet::platform
