#include "cli/quoting.h"

#include "core/platform/platform.h"
#include "core/platform/utf8.h"

namespace quillet::cli {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The escapes both C and JSON spell with a letter.
const char* LetterEscape(unsigned char c) {
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            return nullptr;
    }
}

// Control characters, C0 and C1 (U+0080 to U+009F, which a terminal may read as the start of an
// escape sequence), DEL, and the two characters that quoting itself uses.
bool NeedsEscape(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character.front());
    if (character.size() == 2 && lead == 0xC2) {
        return static_cast<unsigned char>(character[1]) < 0xA0;
    }
    // A backslash is quoted where it can be part of a name; on Windows it is the separator, which
    // no name holds, and a path shows as the user types it.
    const bool quotedBackslash = lead == '\\' && platform::kSeparator != '\\';
    return lead < 0x20 || lead == 0x7F || lead == '"' || quotedBackslash;
}

void AppendHexEscapes(std::string& out, std::string_view bytes) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (const char* letter = LetterEscape(byte)) {
            out += letter;
        } else {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
}

bool NeedsQuotes(std::string_view name) {
    while (!name.empty()) {
        const platform::Utf8Step step = platform::NextUtf8Step(name);
        if (!step.wellFormed || NeedsEscape(name.substr(0, step.length))) {
            return true;
        }
        name.remove_prefix(step.length);
    }
    return false;
}

}  // namespace

std::string QuotedName(std::string_view name) {
    if (!NeedsQuotes(name)) {
        return std::string(name);
    }
    std::string out = "\"";
    while (!name.empty()) {
        const platform::Utf8Step step = platform::NextUtf8Step(name);
        const std::string_view piece = name.substr(0, step.length);
        if (!step.wellFormed || NeedsEscape(piece)) {
            AppendHexEscapes(out, piece);
        } else {
            out += piece;
        }
        name.remove_prefix(step.length);
    }
    out += '"';
    return out;
}

void AppendJsonString(std::string& out, std::string_view text) {
    const std::string valid = platform::ValidUtf8(text);
    out += '"';
    for (const char c : valid) {
        const auto byte = static_cast<unsigned char>(c);
        if (const char* letter = LetterEscape(byte)) {
            out += letter;
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

void AppendJsonPath(std::string& out, std::string_view key, std::string_view path) {
    out += '"';
    out += key;
    out += "\": ";
    AppendJsonString(out, path);
    if (platform::ValidUtf8(path) == path) {
        return;
    }
    out += ", \"";
    out += key;
    out += "_bytes\": [";
    for (std::size_t i = 0; i < path.size(); ++i) {
        out += i == 0 ? "" : ", ";
        out += std::to_string(static_cast<unsigned char>(path[i]));
    }
    out += ']';
}

}  // namespace quillet::cli
