// The window with a big tree: how long the user-interface thread is held up when a scan of
// 100,000 files in 1,000 folders hands its tree over, and how long Add of all those files takes.
// The window is the real one, on Qt's offscreen platform, over real files on disk.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "gui/control_ids.h"
#include "gui/gui_support.h"

using namespace quillet;
using namespace quillet::testing;

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

// The tree lives on in the build folder between runs, since making 100,000 files takes a while.
std::string TreeFolder() {
    const char* work = std::getenv("BENCH_WORK");
    const std::string root = std::string(work != nullptr ? work : "build/bench-work") + "/gui-tree";
    const std::string all = root + "/all";
    if (!std::filesystem::exists(root + "/complete")) {
        std::filesystem::remove_all(root);
        for (int folder = 0; folder < kFolders; ++folder) {
            const std::string path = all + "/folder" + std::to_string(folder);
            std::filesystem::create_directories(path);
            for (int file = 0; file < kFilesPerFolder; ++file) {
                std::ofstream(path + "/file" + std::to_string(file) + ".txt") << "x";
            }
        }
        std::ofstream(root + "/complete") << "";
    }
    return root;
}

StartedWindow& Window() {
    static std::unique_ptr<StartedWindow> window = [] {
        auto started = std::make_unique<StartedWindow>(kTestSerial, TreeFolder());
        if (!started->start() || !started->waitIdle(600000)) {
            std::abort();
        }
        return started;
    }();
    return *window;
}

// Ticks every millisecond on the user-interface thread and keeps the longest gap between ticks:
// the longest time that thread could not handle an event.
class StallMeter {
public:
    StallMeter() {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longestMs = std::max(m_longestMs, m_clock.restart()); });
        m_timer.start(1);
    }
    [[nodiscard]] qint64 longestMs() const { return m_longestMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longestMs = 0;
};

void BM_RescanHandOver(benchmark::State& state) {
    StartedWindow& window = Window();
    qint64 longest = 0;
    for (auto _ : state) {
        StallMeter meter;
        window.dlg().OnTreeRefresh();
        if (!window.waitIdle(600000)) {
            state.SkipWithError("the scan did not end");
            return;
        }
        QCoreApplication::processEvents();
        longest = std::max(longest, meter.longestMs());
    }
    state.counters["records"] = static_cast<double>(window.dlg().browseState().tree().recordCount());
    state.counters["longest_ui_stall_ms"] = static_cast<double>(longest);
}

void BM_AddHundredThousandFiles(benchmark::State& state) {
    StartedWindow& window = Window();
    auto* tree = qobject_cast<QTreeView*>(window.dlg().control(gui::IDC_TREE));
    for (auto _ : state) {
        state.PauseTiming();
        window.dlg().OnClearList();
        tree->setCurrentIndex(window.treeItem(QStringLiteral("all")));
        state.ResumeTiming();
        window.dlg().OnTreeAdd();
        // The list lays out its new rows on the next pass of the event loop.
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = window.dlg().browseState().list().size();
}

BENCHMARK(BM_RescanHandOver)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AddHundredThousandFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
