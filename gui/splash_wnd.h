#pragma once

#include <QImage>
#include <QWidget>

namespace quillet::gui {

// The borderless picture shown, centred, while the program starts. It takes its size from the
// picture and takes no input.
class CSplashWnd : public QWidget {
    Q_OBJECT
public:
    explicit CSplashWnd(QImage picture = LoadSplashPicture());

    // Shows the picture for durationMs milliseconds and then closes it. Painting goes on during
    // the wait, but no click or key reaches any window.
    void showFor(int durationMs);

    static QImage LoadSplashPicture();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
};

}  // namespace quillet::gui
