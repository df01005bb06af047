#pragma once

#include <stop_token>
#include <thread>

namespace quillet::cli {

// Turns Ctrl-C (SIGINT), SIGTERM, SIGHUP (the terminal went away) and SIGQUIT into a stop request
// while a run works, so that the run removes the file it was writing and ends between two chunks,
// instead of the program dying mid-file. The signal handler only records the signal; a watcher
// thread carries it to the stop source, because requesting a stop may take locks and wake threads,
// which a handler must not do.
class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    [[nodiscard]] std::stop_token token() const { return m_source.get_token(); }
    [[nodiscard]] bool interrupted() const { return m_source.stop_requested(); }
    // The signal that stopped the run (0 if none); the program ends with 128 + it, as a shell does.
    [[nodiscard]] int signalNumber() const;

private:
    std::stop_source m_source;
    std::jthread m_watcher;
};

}  // namespace quillet::cli
