#pragma once

#include <string>
#include <string_view>

namespace quillet::cli {

// Makes path absolute against base (itself absolute) and removes ".", ".." and repeated
// separators by looking at the text alone: links are not resolved, so a path names the same place
// the user typed. The result has no trailing separator but at a root: "/" on Linux, "E:\" on
// Windows, where both separators are accepted and the result has the system's own.
[[nodiscard]] std::string AbsoluteLexical(std::string_view path, std::string_view base);

// The path of something below folder ("" for the root) as the user would type it from there; a
// path that is not below folder is returned whole.
[[nodiscard]] std::string RelativeTo(const std::string& path, const std::string& folder);

}  // namespace quillet::cli
