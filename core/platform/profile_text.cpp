#include "core/platform/profile_text.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace quillet::platform {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kBlanks = " \t";

// The lines of a text without their line ends. A line ends at LF, and a CR just before the LF is
// part of the line end; text after the last LF is a last line without one.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = (end == std::string_view::npos) ? text.size() : end + 1;
        if (end == std::string_view::npos) {
            end = text.size();
        } else if (end > start && text[end - 1] == '\r') {
            --end;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = next;
    }
    return lines;
}

std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

bool IsBlank(std::string_view line) {
    return Trim(line).empty();
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    a = Trim(a);
    b = Trim(b);
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// "[name]" (with any blanks around the brackets or the name) gives the name; a line without a
// closing bracket is no section header.
std::optional<std::string_view> SectionNameOf(std::string_view line) {
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() != '[') {
        return std::nullopt;
    }
    const std::size_t close = trimmed.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return trimmed.substr(1, close - 1);
}

// The key of a "key=value" line; comment lines and lines without "=" hold no key.
std::optional<std::string_view> KeyNameOf(std::string_view line) {
    const std::string_view trimmed = Trim(line);
    const std::size_t equals = trimmed.find('=');
    if (trimmed.empty() || trimmed.front() == ';' || equals == std::string_view::npos) {
        return std::nullopt;
    }
    return Trim(trimmed.substr(0, equals));
}

bool SameNameAsSection(std::string_view line, std::string_view section) {
    const auto name = SectionNameOf(line);
    return name && SameName(*name, section);
}

std::string KeyLine(std::string_view key, std::string_view value) {
    std::string line(Trim(key));
    line += '=';
    line += value;
    return line;
}

std::string JoinWithCrlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += kLineEnd;
    }
    return text;
}

// Sets the key in the section whose header is at lines[header].
void SetKeyInSection(std::vector<std::string>& lines, std::size_t header, std::string_view key,
                     std::string_view value) {
    std::size_t lastContent = header;
    std::size_t line = header + 1;
    for (; line < lines.size() && !SectionNameOf(lines[line]); ++line) {
        const auto name = KeyNameOf(lines[line]);
        if (name && SameName(*name, key)) {
            lines[line] = KeyLine(*name, value);
            return;
        }
        if (!IsBlank(lines[line])) {
            lastContent = line;
        }
    }
    // A new key goes after the section's last entry, so the blank lines that set sections apart stay
    // where they were.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastContent + 1), KeyLine(key, value));
}

}  // namespace

std::optional<std::string> ReadProfileText(std::string_view text, std::string_view section, std::string_view key) {
    const std::vector<std::string> lines = SplitLines(text);
    std::size_t line = 0;
    while (line < lines.size() && !SameNameAsSection(lines[line], section)) {
        ++line;
    }
    if (line == lines.size()) {
        return std::nullopt;
    }
    ++line;
    for (; line < lines.size() && !SectionNameOf(lines[line]); ++line) {
        const auto name = KeyNameOf(lines[line]);
        if (name && SameName(*name, key)) {
            const std::string_view entry = lines[line];
            return std::string(Trim(entry.substr(entry.find('=') + 1)));
        }
    }
    return std::nullopt;
}

std::string UpdateProfileText(std::string_view existing, std::string_view section, std::string_view key,
                              std::string_view value) {
    std::vector<std::string> lines = SplitLines(existing);
    for (std::size_t line = 0; line < lines.size(); ++line) {
        const auto name = SectionNameOf(lines[line]);
        if (name && SameName(*name, section)) {
            SetKeyInSection(lines, line, key, value);
            return JoinWithCrlf(lines);
        }
    }
    std::string header = "[";
    header += Trim(section);
    header += ']';
    lines.push_back(std::move(header));
    lines.push_back(KeyLine(key, value));
    return JoinWithCrlf(lines);
}

}  // namespace quillet::platform
