/*
 * Lays out fixed-size dialogs from explicit pixel rectangles. Labels, the program icon and named
 * controls each go to a given place, and one-line labels widen themselves to fit their text.
 * GrowToHoldControls then widens the dialog to cover any direct child that reaches past its right
 * edge, so it is called after the controls are placed.
 */
#include "gui/window_parts.h"

#include <QDialog>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>

#include "gui/control_ids.h"

namespace quillet::gui {

void SetFixedDialogFrame(QDialog& dialog, QSize clientSize) {
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    dialog.setFixedSize(clientSize);
    dialog.setSizeGripEnabled(false);
}

void GrowToHoldControls(QDialog& dialog) {
    constexpr int kMargin = 4;
    QSize size = dialog.size();
    // Only direct children count, and only the width can grow. A control at x 300 with width 100
    // has right() 399, which needs a dialog 404 wide with the 4-pixel margin.
    for (const QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        size.setWidth(std::max(size.width(), child->geometry().right() + 1 + kMargin));
    }
    dialog.setFixedSize(size);
}

QLabel* AddLabel(QWidget& parent, const QString& text, QRect place, int lines) {
    auto* label = new QLabel(text, &parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(lines > 1);
    // Multi-line labels wrap within their given place. A one-line label grows to its text's width
    // plus 2 pixels and to one font line high, and never shrinks.
    if (lines == 1) {
        const int needed = QFontMetrics(parent.font()).horizontalAdvance(text) + 2;
        place.setWidth(std::max(place.width(), needed));
        place.setHeight(std::max(place.height(), QFontMetrics(parent.font()).height()));
    }
    label->setGeometry(place);
    return label;
}

QLabel* AddIcon(QWidget& parent, QRect place) {
    auto* icon = new QLabel(&parent);
    // The pixmap is square, sized to the smaller side of the place.
    const int side = std::min(place.width(), place.height());
    icon->setPixmap(QIcon(QStringLiteral(":/res/quillet.ico")).pixmap(side, side));
    icon->setGeometry(place);
    icon->setAccessibleName(QStringLiteral("Quillet"));
    return icon;
}

void PlaceControl(QWidget& control, int id, QRect place, const QString& accessibleName) {
    control.setObjectName(ControlName(id));
    control.setGeometry(place);
    control.setAccessibleName(accessibleName);
}

}  // namespace quillet::gui
