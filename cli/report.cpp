#include "cli/report.h"

#include <algorithm>
#include <cstdio>

#include "cli/refusal.h"
#include "core/platform/platform.h"

namespace quillet::cli {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed sequence at the start of bytes, or 0 when it is ill-formed; in
// that case bad is how many bytes one replacement character stands for.
std::size_t WellFormedLength(std::string_view bytes, std::size_t& bad) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    bad = 1;
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;   // the range of the second byte, which rules out overlong forms,
    unsigned char high = 0xBF;  // surrogates and values above U+10FFFF
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size()) {
            return 0;
        }
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const bool fits = i == 1 ? (byte >= low && byte <= high) : IsContinuation(byte);
        if (!fits) {
            return 0;
        }
        bad = i + 1;
    }
    return length;
}

void AppendEscape(std::string& out, unsigned char c) {
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u00";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

void WriteAll(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

std::string ValidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        std::size_t bad = 1;
        const std::size_t length = WellFormedLength(bytes, bad);
        if (length == 0) {
            out += kReplacement;
            bytes.remove_prefix(bad);
        } else {
            out += bytes.substr(0, length);
            bytes.remove_prefix(length);
        }
    }
    return out;
}

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || c == '"' || c == '\\') {
            AppendEscape(out, byte);
        } else {
            out += c;
        }
    }
    out += '"';
}

void RunReport::add(std::string_view path, RowStatus status) {
    ++m_total;
    if (IsSuccess(status)) {
        ++m_succeeded;
    }
    if (m_format == OutputFormat::Json) {
        m_out += "{\"path\": ";
        AppendJsonString(m_out, ValidUtf8(path));
        m_out += ", \"status\": ";
        AppendJsonString(m_out, StatusCode(status));
        m_out += ", \"text\": ";
        AppendJsonString(m_out, StatusText(status));
        m_out += "}\n";
    } else {
        m_out += StatusText(status);
        m_out += '\t';
        m_out += path;
        m_out += '\n';
    }
}

int RunReport::finish() {
    const int failed = m_total - m_succeeded;
    if (m_format == OutputFormat::Json) {
        m_out += "{\"summary\": {\"total\": " + std::to_string(m_total) +
                 ", \"succeeded\": " + std::to_string(m_succeeded) + ", \"failed\": " + std::to_string(failed) + "}}\n";
    } else {
        m_out += std::to_string(m_total) + (m_total == 1 ? " file: " : " files: ") + std::to_string(m_succeeded) +
                 " succeeded, " + std::to_string(failed) + " failed\n";
    }
    WriteAll(stdout, m_out);
    m_out.clear();
    return failed == 0 ? kExitSuccess : kExitRowFailed;
}

ProgressBar::ProgressBar() : m_enabled(platform::IsTerminal(2)) {}

ProgressBar::~ProgressBar() {
    clear();
}

void ProgressBar::setRange(int high) {
    m_high = high;
    draw();
}

void ProgressBar::setPos(int pos) {
    m_pos = pos;
    draw();
}

void ProgressBar::clear() {
    if (m_shown.empty()) {
        return;
    }
    WriteAll(stderr, "\r" + std::string(m_shown.size(), ' ') + "\r");
    m_shown.clear();
}

void ProgressBar::draw() {
    constexpr int kWidth = 30;
    if (!m_enabled || m_high <= 0) {
        return;
    }
    const int pos = std::clamp(m_pos, 0, m_high);
    const auto filled = static_cast<std::size_t>(static_cast<long long>(pos) * kWidth / m_high);
    std::string bar = "[";
    bar.append(filled, '#');
    bar.append(kWidth - filled, ' ');
    bar += "] ";
    bar += std::to_string(pos);
    bar += '/';
    bar += std::to_string(m_high);
    if (bar != m_shown) {
        WriteAll(stderr, "\r" + bar);
        m_shown = std::move(bar);
    }
}

}  // namespace quillet::cli
