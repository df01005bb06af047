#include "cli/interrupt.h"

#include <chrono>
#include <csignal>
#include <iterator>
#include <thread>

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
    // Nothing can notify from a signal handler, so the flag is polled. A plain sleep rather than a
    // wait on the stop token: ending such a wait races the stop request's callback, which on
    // Windows can leave the watcher and the run waiting for each other.
    while (!stop.stop_requested()) {
        if (g_signalled != 0) {
            run.request_stop();
            return;
        }
        std::this_thread::sleep_for(20ms);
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
