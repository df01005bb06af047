#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::cli {

// The candidate closest to a mistyped word, when one is close enough to be a likely typo (an edit
// distance of at most a third of the word, and at least 2).
[[nodiscard]] std::optional<std::string> NearestWord(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace quillet::cli
