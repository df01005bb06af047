#pragma once

#include <QApplication>
#include <QTranslator>

namespace quillet::gui {

// The application: it runs the main window modally and ends when the window ends.
class CQuilletApp : public QApplication {
    Q_OBJECT
public:
    CQuilletApp(int& argc, char** argv);

    // Runs the main window; returns the process's exit status.
    int InitInstance();

private:
    QTranslator m_translator;
};

}  // namespace quillet::gui
