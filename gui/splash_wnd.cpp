#include "gui/splash_wnd.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace quillet::gui {

CSplashWnd::CSplashWnd(QImage picture)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint), m_picture(std::move(picture)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::UpArrowCursor);
    // Without its picture the splash still shows, as the blue frame of the picture's usual size.
    setFixedSize(m_picture.isNull() ? QSize(480, 320) : m_picture.size());
    setAccessibleName(QStringLiteral("Quillet"));
}

QImage CSplashWnd::LoadSplashPicture() {
    return QImage(QStringLiteral(":/res/splash.bmp"));
}

void CSplashWnd::showFor(int durationMs) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = QRect(QPoint(), size());
        area.moveCenter(screen->availableGeometry().center());
        move(area.topLeft());
    }
    show();
    repaint();
    QEventLoop wait;
    QTimer::singleShot(durationMs, &wait, &QEventLoop::quit);
    wait.exec(QEventLoop::ExcludeUserInputEvents);
    close();
}

void CSplashWnd::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // A framed blue rectangle lies under the picture; it shows only where no picture was loaded.
    painter.setPen(Qt::black);
    painter.setBrush(QColor(64, 64, 255));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.drawImage(QPoint(0, 0), m_picture);
}

}  // namespace quillet::gui
