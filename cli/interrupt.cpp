#include "cli/interrupt.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <iterator>
#include <mutex>

namespace quillet::cli {

namespace {

#ifdef _WIN32
// Ctrl+C, Ctrl+Break and the end of the console window, as the C library of Windows delivers them.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGBREAK};
#else
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
#endif

volatile std::sig_atomic_t g_signalled = 0;

extern "C" void OnStopSignal(int signal) {
    if (g_signalled == 0) {
        g_signalled = signal;
    }
}

void Watch(std::stop_token stop, std::stop_source run) {
    using namespace std::chrono_literals;
    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::unique_lock lock(mutex);
    // Nothing notifies the condition from the handler, so it is polled; the stop token wakes the
    // watcher at once when the run ends.
    while (!stop.stop_requested()) {
        if (wakeUp.wait_for(lock, stop, 20ms, [] { return g_signalled != 0; })) {
            run.request_stop();
            return;
        }
    }
}

}  // namespace

InterruptWatch::InterruptWatch() {
    g_signalled = 0;
    for (const int signal : kStopSignals) {
        std::signal(signal, OnStopSignal);
    }
    m_watcher = std::jthread(Watch, m_source);
}

InterruptWatch::~InterruptWatch() {
    m_watcher.request_stop();
    m_watcher.join();
    for (const int signal : kStopSignals) {
        std::signal(signal, SIG_DFL);
    }
}

int InterruptWatch::signalNumber() const {
    return interrupted() ? static_cast<int>(g_signalled) : 0;
}

}  // namespace quillet::cli
