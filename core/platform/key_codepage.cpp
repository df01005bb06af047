// The key's 8-bit code page (936, GBK), character by character, on every system; each system
// converts a single character in its own way (ConvertKeyCharacter).

#include "core/platform/internal.h"
#include "core/platform/platform.h"
#include "core/platform/utf8.h"

namespace quillet::platform {

namespace {

// Converts character by character; at each character that does not convert, onProblem decides
// whether to go on (after appending a stand-in) or to stop there.
template <class OnProblem>
void ConvertKeyText(std::string_view utf8, std::string& converted, OnProblem&& onProblem) {
    // Room for the whole result from the start (no character of GBK takes more bytes than its
    // UTF-8), so that growing never leaves a copy of the key in freed memory.
    converted.reserve(converted.size() + utf8.size() + 1);
    while (!utf8.empty()) {
        const Utf8Step step = NextUtf8Step(utf8);
        auto bytes = step.wellFormed ? ConvertKeyCharacter(utf8.substr(0, step.length)) : std::nullopt;
        if (bytes) {
            converted += *bytes;
            WipeMemory(bytes->data(), bytes->size());
        } else if (!onProblem(step.wellFormed ? KeyTextProblem::Unrepresentable : KeyTextProblem::InvalidUtf8)) {
            return;
        }
        utf8.remove_prefix(step.length);
    }
}

}  // namespace

std::string ToKeyCodePage(std::string_view utf8) {
    std::string converted;
    ConvertKeyText(utf8, converted, [&](KeyTextProblem) {
        converted += '?';
        return true;
    });
    return converted;
}

KeyCodePageText ToKeyCodePageStrict(std::string_view utf8) {
    KeyCodePageText result;
    ConvertKeyText(utf8, result.bytes, [&](KeyTextProblem problem) {
        result.problem = problem;
        return false;
    });
    return result;
}

}  // namespace quillet::platform
