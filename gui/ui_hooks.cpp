/*
 * Routes message boxes and document opening through replaceable hooks. ShowBox asks the installed
 * Prompter when there is one, and otherwise builds and runs a real QMessageBox. OpenDocument calls
 * the installed DocumentOpener when it is non-empty, and otherwise hands the path to the desktop
 * as a local-file URL. Both hooks are plain globals in this file, read at each call.
 */
#include "gui/ui_hooks.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

namespace quillet::gui {

namespace {

// Not owned: the installer keeps the prompter alive until it installs nullptr or another one.
Prompter* g_prompter = nullptr;
DocumentOpener g_opener;

QMessageBox::Icon ToQtIcon(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::None:
            return QMessageBox::NoIcon;
        case BoxIcon::Information:
            return QMessageBox::Information;
        case BoxIcon::Exclamation:
        // Exclamation and Warning both end up as Qt's warning icon.
        case BoxIcon::Warning:
            return QMessageBox::Warning;
        case BoxIcon::Error:
            return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

BoxAnswer ShowRealBox(const BoxRequest& request) {
    QMessageBox box(ToQtIcon(request.icon), request.caption, request.text, QMessageBox::NoButton, request.owner);
    if (request.buttons == BoxButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    const int answer = box.exec();
    // An OK-only box answers Ok whatever exec returned.
    if (request.buttons == BoxButtons::Ok) {
        return BoxAnswer::Ok;
    }
    // In a Yes/No box, any result other than Yes counts as No, including closing the box without
    // choosing.
    return answer == QMessageBox::Yes ? BoxAnswer::Yes : BoxAnswer::No;
}

}  // namespace

void SetPrompter(Prompter* prompter) {
    g_prompter = prompter;
}

BoxAnswer ShowBox(const BoxRequest& request) {
    return g_prompter != nullptr ? g_prompter->ask(request) : ShowRealBox(request);
}

void ShowAppMessage(QWidget* owner, const QString& text) {
    ShowBox(BoxRequest{owner, AppTitle(), text, BoxIcon::Exclamation, BoxButtons::Ok});
}

QString AppTitle() {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

void SetDocumentOpener(DocumentOpener opener) {
    g_opener = std::move(opener);
}

bool OpenDocument(const QString& absolutePath) {
    if (g_opener) {
        return g_opener(absolutePath);
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(absolutePath));
}

}  // namespace quillet::gui
