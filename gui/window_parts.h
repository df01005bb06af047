#pragma once

#include <QRect>
#include <QSize>
#include <QString>

class QDialog;
class QLabel;
class QWidget;

namespace quillet::gui {

// A dialog of fixed size with a caption and a close box, without minimise or maximise buttons.
void SetFixedDialogFrame(QDialog& dialog, QSize clientSize);

// Widens a fixed-size dialog where a control that grew to fit its text would reach past its edge.
void GrowToHoldControls(QDialog& dialog);

// A static text at a place given in pixels. A text that the place cannot hold in the font in use
// widens its label to the right instead of being cut off.
QLabel* AddLabel(QWidget& parent, const QString& text, QRect place, int lines = 1);

// The program's icon at a place given in pixels, scaled to fit it.
QLabel* AddIcon(QWidget& parent, QRect place);

// Places a control, names it by its number for tests and tools, and gives it the name a screen
// reader announces.
void PlaceControl(QWidget& control, int id, QRect place, const QString& accessibleName);

}  // namespace quillet::gui
