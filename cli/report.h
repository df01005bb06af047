#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/browse/file_tree.h"

namespace quillet::cli {

// Lines for people, or one JSON object a line for programs.
enum class OutputFormat { Text, Json };

// How a file's row counts. A skipped file was not processed for a reason that is no failure (too
// short to protect, a protected copy that is already current).
enum class Outcome { Succeeded, Skipped, Failed };

// What the report shows for one file: a stable English code, the text people read, and how it counts.
struct RowReport {
    std::string_view code;
    std::string_view text;
    Outcome outcome = Outcome::Failed;
    // The system's reason for a failure ("Permission denied"), when it gave one: shown after the
    // path, and as "reason" in JSON.
    std::string_view reason{};
};

// Whether skipped files make the exit status 1, for scripts that want every file processed.
enum class Strictness { Lenient, Strict };

class ProgressBar;

// Writes each row's line to standard output as soon as the row is done, flushed, so that a long
// run can be followed or piped and its record survives a kill; the summary comes last.
class RunReport {
public:
    RunReport(OutputFormat format, Strictness strictness, ProgressBar* bar = nullptr)
        : m_format(format), m_strictness(strictness), m_bar(bar) {}

    // path relative to the working directory.
    void add(std::string_view path, const RowReport& row);
    // Writes the summary; returns the exit status the rows call for. A dry run says so in it.
    enum class Kind { Real, DryRun };
    int finish(Kind kind = Kind::Real);

    [[nodiscard]] int total() const { return m_succeeded + m_skipped + m_failed; }

private:
    OutputFormat m_format;
    Strictness m_strictness;
    ProgressBar* m_bar;
    int m_succeeded = 0;
    int m_skipped = 0;
    int m_failed = 0;
};

// Notes on standard error, one line each (clearing the progress bar first, if one is given):
// stale partial files removed, and the protected folder that is a link and is not used.
void NoteRemovedPartial(std::string_view path, ProgressBar* bar = nullptr);
// The same for each partial file a scan removed.
void NoteRemovedPartials(const FileTree& tree);
void NoteProtectedFolderIsLink(std::string_view protectedDir);

// Writes text to a stream and flushes it, clearing the progress bar first if one is shown there.
void WriteOut(std::FILE* stream, std::string_view text, ProgressBar* bar = nullptr);

// A one-line progress display on standard error, shown only when standard error is a terminal, so
// that redirected output and logs stay clean: bytes done of bytes total, files done of files
// total, speed and time left, fitted to the terminal's width. A ticker redraws it a few times a
// second, so it moves during a large file too; bytes within the current file come from what the
// process has read of it.
class ProgressBar {
public:
    ProgressBar();
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void start(int files, std::uint64_t bytes);
    void startFile(std::uint64_t length);
    void finishFile();
    void stop();

    // Runs write under the display's lock with the bar wiped from the terminal; the next tick
    // draws it again.
    template <class Write>
    void withoutBar(Write&& write) {
        const std::lock_guard lock(m_mutex);
        eraseLocked();
        write();
    }

    // The line for the given figures, at most width columns wide: parts are left out from the
    // right until it fits. Exposed for tests.
    struct Figures {
        std::uint64_t bytesDone = 0;
        std::uint64_t bytesTotal = 0;
        int filesDone = 0;
        int filesTotal = 0;
        double seconds = 0;
    };
    [[nodiscard]] static std::string LineFor(const Figures& figures, int width);

private:
    void tick(std::stop_token stop);
    void drawLocked();
    void eraseLocked();
    [[nodiscard]] Figures figuresLocked() const;

    bool m_enabled;
    std::mutex m_mutex;
    std::jthread m_ticker;
    std::chrono::steady_clock::time_point m_started;
    int m_filesTotal = 0;
    int m_filesDone = 0;
    std::uint64_t m_bytesTotal = 0;
    std::uint64_t m_bytesOfDoneFiles = 0;
    std::uint64_t m_currentLength = 0;
    std::uint64_t m_readAtFileStart = 0;
    bool m_inFile = false;
    std::size_t m_shownColumns = 0;
};

}  // namespace quillet::cli
