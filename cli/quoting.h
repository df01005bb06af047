#pragma once

#include <string>
#include <string_view>

namespace quillet::cli {

// A file name or path as text output shows it. A name that a terminal or a line-based reader
// could take for something else (a control character such as a newline, tab or escape, a quote,
// a backslash where it is not the separator, or bytes that are not UTF-8) is put in double quotes with C-style escapes, as ls
// and git do; any other name is shown as it is.
[[nodiscard]] std::string QuotedName(std::string_view name);

// Appends text as a quoted JSON string; bytes that are not UTF-8 become U+FFFD.
void AppendJsonString(std::string& out, std::string_view text);

// Appends "key": "path" and, for a path that is not valid UTF-8, "key_bytes": [its bytes], so that
// such a name stays distinct and can be recovered exactly.
void AppendJsonPath(std::string& out, std::string_view key, std::string_view path);

}  // namespace quillet::cli
