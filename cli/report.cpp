/*
 * Reports a run's results and shows its progress. RunReport counts each row as succeeded, skipped
 * or failed, writes its line as tab-separated text or one JSON object to standard output, and ends
 * with a summary that sets the exit status. ProgressBar draws a one-line display on standard error
 * from a ticker thread, only when standard error is a terminal. Lines that pass a bar to WriteOut
 * are written under the bar's mutex with the bar erased first, so they do not interleave with a
 * redraw. start comes before startFile and finishFile; stop, which the destructor also runs, joins
 * the ticker before erasing.
 */
#include "cli/report.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "cli/quoting.h"
#include "cli/refusal.h"
#include "core/platform/platform.h"
#include "core/protect/startup.h"

namespace quillet::cli {

namespace {

std::string Plural(int count, const char* one, const char* many) {
    // Plural(1, "file", "files") gives "1 file"; 0 and 2 both take the plural form.
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "512 B", "3.4 KiB", "1.2 GiB": three significant figures are plenty for a moving display.
std::string BytesText(double bytes) {
    static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    std::size_t unit = 0;
    // Divides while the value reaches 1024 and a larger unit remains, so 3481 bytes ends as 3.4
    // KiB, and anything past TiB stays in TiB with a large number.
    while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    // Plain bytes print without a decimal ("512 B"); every larger unit gets one.
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
    return text;
}

std::string DurationText(double seconds) {
    // Rounds to the nearest second: 59.6 s gives 60, shown as "1:00"; 3725 s gives "1:02:05".
    const auto total = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    }
    return text;
}

// The number of terminal columns text takes: one per character, which holds for the ASCII the
// display is made of.
std::size_t Columns(std::string_view text) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is one per code
    // point, so a multibyte character counts once.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

void WriteOut(std::FILE* stream, std::string_view text, ProgressBar* bar) {
    if (bar == nullptr) {
        platform::WriteText(stream, text);
        return;
    }
    // The write runs under the bar's lock after the bar is erased, so the ticker cannot draw in
    // the middle of it.
    bar->withoutBar([&] { platform::WriteText(stream, text); });
}

void RunReport::add(std::string_view path, const RowReport& row) {
    // Counting comes before any output, so total() and the summary include every row added.
    switch (row.outcome) {
        case Outcome::Succeeded:
            ++m_succeeded;
            break;
        case Outcome::Skipped:
            ++m_skipped;
            break;
        case Outcome::Failed:
            ++m_failed;
            break;
    }
    std::string line;
    if (m_format == OutputFormat::Json) {
        line += "{";
        AppendJsonPath(line, "path", path);
        line += ", \"status\": ";
        AppendJsonString(line, row.code);
        line += ", \"text\": ";
        AppendJsonString(line, row.text);
        if (!row.reason.empty()) {
            line += ", \"reason\": ";
            AppendJsonString(line, row.reason);
        }
        line += "}\n";
    } else {
        line += row.text;
        line += '\t';
        line += QuotedName(path);
        if (!row.reason.empty()) {
            line += " (";
            line += row.reason;
            line += ')';
        }
        line += '\n';
    }
    WriteOut(stdout, line, m_bar);
}

int RunReport::finish(Kind kind) {
    std::string line;
    if (m_format == OutputFormat::Json) {
        // total() sums the three counters, so the JSON total equals succeeded + skipped + failed.
        line = "{\"summary\": {\"total\": " + std::to_string(total()) +
               ", \"succeeded\": " + std::to_string(m_succeeded) + ", \"skipped\": " + std::to_string(m_skipped) +
               ", \"failed\": " + std::to_string(m_failed) + (kind == Kind::DryRun ? ", \"dry_run\": true" : "") +
               "}}\n";
    } else {
        line = (kind == Kind::DryRun ? "dry run, nothing written: " : "") + Plural(total(), "file", "files") + ": " +
               std::to_string(m_succeeded) + " succeeded, " + std::to_string(m_skipped) + " skipped, " +
               std::to_string(m_failed) + " failed\n";
    }
    WriteOut(stdout, line, m_bar);
    // Any failure gives status 1; skipped files do so only under Strict, so a lenient run with 3
    // skipped and 0 failed ends with 0.
    const bool skippedCounts = m_strictness == Strictness::Strict && m_skipped > 0;
    return m_failed > 0 || skippedCounts ? kExitRowFailed : kExitSuccess;
}

void NoteRemovedPartial(std::string_view path, ProgressBar* bar) {
    WriteOut(stderr, "quillet-cli: removed a partial file left by an interrupted run: " + QuotedName(path) + "\n", bar);
}

void NoteRemovedPartials(const FileTree& tree) {
    for (const std::string& removed : tree.removedPartials()) {
        // No bar is passed here, so these notes are written without erasing a progress display.
        NoteRemovedPartial(removed);
    }
}

void NoteProtectedFolderIsLink(std::string_view protectedDir) {
    WriteOut(stderr, "quillet-cli: " + std::string(StartupProblemText(StartupProblem::ProtectedFolderIsLink)) + " (" +
                         QuotedName(protectedDir) + " is a link; nothing is written, read or deleted through it)\n");
}

// ---------------------------------------------------------------------------------------------
// ProgressBar

ProgressBar::ProgressBar() : m_enabled(platform::IsTerminal(2)) {}

ProgressBar::~ProgressBar() {
    // Stopping here joins the ticker before the mutex and the other members it uses are destroyed.
    stop();
}

void ProgressBar::start(int files, std::uint64_t bytes) {
    {
        // The totals and start time are set under the lock before the ticker exists, so its first
        // draw sees them.
        const std::lock_guard lock(m_mutex);
        m_filesTotal = files;
        m_bytesTotal = bytes;
        m_started = std::chrono::steady_clock::now();
    }
    if (m_enabled) {
        // When standard error is not a terminal, no ticker starts, so nothing is drawn and stop
        // has nothing to join.
        m_ticker = std::jthread([this](std::stop_token stop) { tick(stop); });
    }
}

void ProgressBar::startFile(std::uint64_t length) {
    const std::lock_guard lock(m_mutex);
    m_currentLength = length;
    // Records the process's read count now, so that figuresLocked can measure progress within this
    // file as the difference.
    m_readAtFileStart = platform::BytesReadSoFar();
    m_inFile = true;
}

void ProgressBar::finishFile() {
    const std::lock_guard lock(m_mutex);
    // Only a file begun with startFile is counted, so a second finishFile for the same file adds
    // nothing.
    if (m_inFile) {
        m_bytesOfDoneFiles += m_currentLength;
        ++m_filesDone;
        m_inFile = false;
    }
}

void ProgressBar::stop() {
    // The stop is requested and joined before the lock is taken: the ticker takes the same lock to
    // draw, so joining while holding it could deadlock.
    if (m_ticker.joinable()) {
        m_ticker.request_stop();
        m_ticker.join();
    }
    const std::lock_guard lock(m_mutex);
    eraseLocked();
}

void ProgressBar::tick(std::stop_token stop) {
    using namespace std::chrono_literals;
    // Five times a second: smooth enough to follow, rare enough to cost nothing. It sleeps in short
    // steps rather than in a wait on the stop token, for the reason given in interrupt.cpp, and so
    // ends within a step of the run's end.
    constexpr int kStepsPerDraw = 10;
    while (!stop.stop_requested()) {
        // Ten 20 ms sleeps give one draw about every 200 ms, with the stop token checked between
        // sleeps.
        for (int step = 0; step < kStepsPerDraw && !stop.stop_requested(); ++step) {
            std::this_thread::sleep_for(20ms);
        }
        // A stop that arrived during the sleeps ends the loop without one last draw.
        if (stop.stop_requested()) {
            return;
        }
        const std::lock_guard lock(m_mutex);
        drawLocked();
    }
}

ProgressBar::Figures ProgressBar::figuresLocked() const {
    Figures figures;
    // The count within the file is capped at its length, so reads beyond it do not push progress
    // past the file's size.
    const std::uint64_t inFile =
        m_inFile ? std::min(platform::BytesReadSoFar() - m_readAtFileStart, m_currentLength) : 0;
    // Capped at the total so the fraction stays at most 1 and bytesTotal - bytesDone in LineFor
    // cannot wrap around.
    figures.bytesDone = std::min(m_bytesOfDoneFiles + inFile, m_bytesTotal);
    figures.bytesTotal = m_bytesTotal;
    figures.filesDone = m_filesDone;
    figures.filesTotal = m_filesTotal;
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    return figures;
}

std::string ProgressBar::LineFor(const Figures& figures, int width) {
    // A run of 0 bytes shows as complete instead of dividing by zero.
    const double fraction = figures.bytesTotal == 0
                                ? 1.0
                                : static_cast<double>(figures.bytesDone) / static_cast<double>(figures.bytesTotal);
    // Speed is the average over the whole run so far, not a recent rate.
    const double speed = figures.seconds > 0 ? static_cast<double>(figures.bytesDone) / figures.seconds : 0;
    // In order of importance: what is left out first is at the end.
    std::string parts[] = {
        BytesText(static_cast<double>(figures.bytesDone)) + " / " + BytesText(static_cast<double>(figures.bytesTotal)),
        std::to_string(figures.filesDone) + "/" + std::to_string(figures.filesTotal) + " files",
        speed > 0 ? DurationText(static_cast<double>(figures.bytesTotal - figures.bytesDone) / speed) + " left" : "",
        BytesText(speed) + "/s",
    };
    std::string line;
    for (const std::string& part : parts) {
        const std::string next = line.empty() ? part : line + "  " + part;
        // An empty part (no speed yet, so no time left) is skipped without ending the loop, so the
        // parts after it can still appear.
        if (part.empty()) {
            continue;
        }
        // The first part that does not fit ends the line, so parts to its right are dropped even
        // if they are shorter; a negative width admits nothing.
        if (Columns(next) > static_cast<std::size_t>(std::max(width, 0))) {
            break;
        }
        line = next;
    }
    // A bar in front when there is room for a useful one.
    const int room = width - static_cast<int>(Columns(line)) - 3;
    // The bar needs at least 10 columns beside the text, its brackets and the space: with width 79
    // and a 40-column text, room is 36, so the bar is 36 wide.
    if (room >= 10) {
        const int barWidth = std::min(room, 40);
        // Truncation fills the bar completely only at 100%: a fraction of 0.99 with a width of 40
        // gives 39 hashes.
        const auto filled = static_cast<int>(fraction * barWidth);
        line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
               std::string(static_cast<std::size_t>(barWidth - filled), ' ') + "] " + line;
    }
    return line;
}

void ProgressBar::drawLocked() {
    // One column is kept free: writing into the last one makes some terminals wrap at once, which
    // would leave a stale line behind each redraw.
    const int width = platform::TerminalWidth(2).value_or(80) - 1;
    const std::string line = LineFor(figuresLocked(), width);
    std::string out = "\r" + line;
    const std::size_t columns = Columns(line);
    // When the new line is shorter than the one shown, spaces cover the leftover columns and the
    // line is written again so the cursor ends after the text; a 50-column line after a 60-column
    // one gets 10 spaces.
    if (columns < m_shownColumns) {
        out.append(m_shownColumns - columns, ' ');
        out += "\r" + line;
    }
    platform::WriteText(stderr, out);
    // Recorded so the next draw or erase knows how much is on screen.
    m_shownColumns = columns;
}

void ProgressBar::eraseLocked() {
    // If nothing was drawn, nothing is erased, so a stream that is not a terminal never receives
    // the escape sequence.
    if (m_shownColumns == 0) {
        return;
    }
    // Erase to the end of the line, which also clears what a narrowed terminal wrapped.
    platform::WriteText(stderr, "\r\x1b[K");
    m_shownColumns = 0;
}

}  // namespace quillet::cli
