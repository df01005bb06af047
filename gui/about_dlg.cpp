/*
 * Builds the About box at a fixed frame measured in dialog units of the 9-point dialog font,
 * places the icon and the product, credit and notice labels, then grows the frame until every
 * control fits.
 */
#include "gui/about_dlg.h"

#include <QLabel>

#include "gui/control_ids.h"
#include "gui/dialog_units.h"
#include "gui/window_parts.h"

namespace quillet::gui {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("关于"));
    setFont(DialogFont());
    const DialogUnits du(font());
    SetFixedDialogFrame(*this, du.size(170, 72));

    AddIcon(*this, du.rect(17, 20, 20, 20));
    QLabel* product = AddLabel(*this, QString::fromUtf8(kProductText), du.rect(42, 20, 80, 8));
    product->setTextFormat(Qt::PlainText);
    QLabel* credit = AddLabel(*this, QString::fromUtf8(kCreditText), du.rect(42, 29, 100, 8));
    // The credit label takes its control number as object name, so it can be found as
    // ControlName(IDC_CREDIT).
    credit->setObjectName(ControlName(IDC_CREDIT));
    AddLabel(*this, QString::fromUtf8(kNoticeText), du.rect(47, 50, 63, 8));
    GrowToHoldControls(*this);
}

}  // namespace quillet::gui
