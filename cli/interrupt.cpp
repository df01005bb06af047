#include "cli/interrupt.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>

namespace quillet::cli {

namespace {

volatile std::sig_atomic_t g_signalled = 0;

extern "C" void OnStopSignal(int /*signal*/) {
    g_signalled = 1;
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
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    m_watcher = std::jthread(Watch, m_source);
}

InterruptWatch::~InterruptWatch() {
    m_watcher.request_stop();
    m_watcher.join();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

}  // namespace quillet::cli
