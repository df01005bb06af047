#include "gui/quillet_app.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>

#include "gui/quillet_dlg.h"

namespace quillet::gui {

CQuilletApp::CQuilletApp(int& argc, char** argv) : QApplication(argc, argv) {
    setWindowIcon(QIcon(QStringLiteral(":/res/quillet.ico")));
    // The standard buttons of message boxes ("确定", "是", "否") speak the window's language.
    if (m_translator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        installTranslator(&m_translator);
    }
}

int CQuilletApp::InitInstance() {
    CQuilletDlg dialog;
    if (dialog.OnInitDialog()) {
        dialog.exec();
    }
    return 0;
}

}  // namespace quillet::gui
