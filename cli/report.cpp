#include "cli/report.h"

#include <algorithm>
#include <cstdio>

#include "cli/refusal.h"
#include "core/platform/platform.h"
#include "core/platform/utf8.h"

namespace quillet::cli {

namespace {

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
        AppendJsonString(m_out, platform::ValidUtf8(path));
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
