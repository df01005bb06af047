#pragma once

#include <string>
#include <string_view>

#include "core/protect/row_status.h"

namespace quillet::cli {

// Lines for people, or one JSON object a line for programs.
enum class OutputFormat { Text, Json };

// Appends text (valid UTF-8) as a quoted JSON string.
void AppendJsonString(std::string& out, std::string_view text);

// Collects the rows a run processed, in list order, and writes them with a summary to standard
// output in one piece.
class RunReport {
public:
    explicit RunReport(OutputFormat format) : m_format(format) {}

    // path relative to the working directory.
    void add(std::string_view path, RowStatus status);
    // Writes the rows and the summary; returns the exit status the rows call for.
    int finish();

private:
    OutputFormat m_format;
    std::string m_out;
    int m_total = 0;
    int m_succeeded = 0;
};

// A one-line progress bar on standard error, shown only when standard error is a terminal, so
// that redirected output and logs stay clean. It is cleared when it goes away.
class ProgressBar {
public:
    ProgressBar();
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void setRange(int high);
    void setPos(int pos);
    void clear();

private:
    void draw();

    bool m_enabled;
    int m_high = 0;
    int m_pos = 0;
    std::string m_shown;
};

}  // namespace quillet::cli
