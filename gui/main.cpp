#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/platform/platform.h"
#include "gui/quillet_app.h"

namespace {

// The window needs a display; without one the toolkit would abort with a long message. The
// command line does the same work without a display.
bool DisplayAvailable() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && value[0] != '\0';
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
    // The key is held in this process's memory: no core dump may carry it to disk.
    quillet::platform::HardenProcess();
    if (!DisplayAvailable()) {
        std::fprintf(stderr, "quillet: no display to show the window on; use quillet-cli on the command line\n");
        return 2;
    }
    if (argc > 2 || (argc == 2 && std::strcmp(argv[1], "--help") == 0)) {
        std::fprintf(stderr, "usage: quillet [FOLDER]\n");
        return 2;
    }
    // The folder to protect is the one the program is started in, as on a stick; a folder given
    // on the command line is taken as if the program had been started there.
    if (argc == 2 && !QDir::setCurrent(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "quillet: cannot open the folder %s\n", argv[1]);
        return 2;
    }
    int qtArgc = 1;
    quillet::gui::CQuilletApp app(qtArgc, argv);
    return app.InitInstance();
}
