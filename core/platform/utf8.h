#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillet::platform {

// One step through UTF-8 text: a whole well-formed character, or the longest start of one that
// the text holds (at least one byte), which counts as one ill-formed piece as Unicode recommends.
struct Utf8Step {
    std::size_t length = 1;
    bool wellFormed = false;
};

// The step at the start of text, which must not be empty.
[[nodiscard]] Utf8Step NextUtf8Step(std::string_view text);

// The text with each ill-formed piece replaced by U+FFFD, for output that must be valid UTF-8.
[[nodiscard]] std::string ValidUtf8(std::string_view bytes);

}  // namespace quillet::platform
