#include "gui/login_dlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "gui/about_dlg.h"
#include "gui/control_ids.h"
#include "gui/dialog_units.h"
#include "gui/secret_text.h"
#include "gui/ui_hooks.h"
#include "gui/window_parts.h"

namespace quillet::gui {

namespace {

QLineEdit* AddKeyEdit(QDialog& dialog, int id, QRect place, const QString& name) {
    auto* edit = new QLineEdit(&dialog);
    edit->setEchoMode(QLineEdit::Password);
    PlaceControl(*edit, id, place, name);
    return edit;
}

// The edit's text as UTF-8, wiped when it goes; the copy Qt makes on the way is wiped at once.
SecretBytes Utf8Of(const QLineEdit& edit) {
    QByteArray utf8 = edit.text().toUtf8();
    std::string bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    utf8.fill('\0');
    return SecretBytes(std::move(bytes));
}

}  // namespace

CLoginDlg::CLoginDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("设定密码"));
    setFont(DialogFont());
    const DialogUnits du(font());
    SetFixedDialogFrame(*this, du.size(159, 120));

    AddIcon(*this, du.rect(17, 10, 20, 20));
    AddLabel(*this, QString::fromUtf8(kProductText), du.rect(42, 10, 80, 8));
    AddLabel(*this, QString::fromUtf8(kNoticeText), du.rect(48, 105, 63, 8));
    m_ok = new QPushButton(QStringLiteral("确定"), this);
    m_ok->setAutoDefault(false);
    m_ok->setDefault(false);
    PlaceControl(*m_ok, IDC_LOGIN_OK, du.rect(54, 84, 50, 14), m_ok->text());
    QLabel* keyCaption = AddLabel(*this, QStringLiteral("输入密码"), du.rect(18, 52, 29, 8));
    QLabel* confirmCaption = AddLabel(*this, QStringLiteral("确认密码"), du.rect(18, 68, 29, 8));
    m_key = AddKeyEdit(*this, IDC_LOGIN_KEY, du.rect(48, 50, 71, 12), QStringLiteral("输入密码"));
    m_confirm = AddKeyEdit(*this, IDC_LOGIN_CONFIRM, du.rect(48, 66, 71, 12), QStringLiteral("确认密码"));
    keyCaption->setBuddy(m_key);
    confirmCaption->setBuddy(m_confirm);
    m_credit = AddLabel(*this, QString::fromUtf8(kCreditText), du.rect(42, 19, 100, 8));
    m_credit->setObjectName(ControlName(IDC_LOGIN_CREDIT));
    AddLabel(*this, QStringLiteral("密码限制8字节(英文数字1字节,汉字2字节)"), du.rect(13, 36, 132, 8));
    // Two lines, broken where the two hints meet.
    QLabel* hint = AddLabel(*this, QStringLiteral("Ctrl+C复制\nCtrl+V粘贴"), du.rect(119, 48, 33, 16), 2);
    hint->setWordWrap(false);
    hint->adjustSize();

    GrowToHoldControls(*this);

    setTabOrder(m_ok, m_key);
    setTabOrder(m_key, m_confirm);
    m_ok->setFocus();

    connect(m_ok, &QPushButton::clicked, this, &CLoginDlg::onOk);
    connect(m_key, &QLineEdit::textChanged, this, [this] { checkLength(m_key); });
    connect(m_confirm, &QLineEdit::textChanged, this, [this] { checkLength(m_confirm); });
    // Enter in either edit takes the key, as the button does: a user who types the key and presses
    // Enter expects it to be taken, not the program to end.
    connect(m_key, &QLineEdit::returnPressed, this, &CLoginDlg::onOk);
    connect(m_confirm, &QLineEdit::returnPressed, this, &CLoginDlg::onOk);
}

CLoginDlg::~CLoginDlg() {
    clearEntries();
}

void CLoginDlg::checkLength(QLineEdit* edit) {
    if (m_clearing) {
        return;
    }
    const SecretBytes text = Utf8Of(*edit);
    if (KeyTextTooLong(text.view())) {
        m_ok->setEnabled(false);
        ShowAppMessage(this, QString::fromUtf8(KeyRefusalText(KeyRefusal::TooLong)));
    } else {
        m_ok->setEnabled(true);
    }
}

void CLoginDlg::onOk() {
    if (!m_ok->isEnabled()) {
        return;
    }
    // A dialog whose credit line was changed gives no key, so the program ends.
    if (m_credit->text() != QString::fromUtf8(kCreditText)) {
        done(QDialog::Rejected);
        return;
    }
    // The core converts both entries to the key's code page and refuses a character it lacks.
    const SecretBytes first = Utf8Of(*m_key);
    const SecretBytes second = Utf8Of(*m_confirm);
    const KeyCheck check = CheckKeyTexts(first.view(), second.view());
    if (check.refusal) {
        ShowAppMessage(this, QString::fromUtf8(KeyRefusalText(*check.refusal)));
        return;
    }
    m_material = check.material;
    m_secret = check.secret;
    done(QDialog::Rejected);
}

void CLoginDlg::keyPressEvent(QKeyEvent* event) {
    // Enter on the button takes the key as a click does. Enter in an edit is the edit's own
    // returnPressed; the button is no default button, so nothing else reacts to Enter.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && focusWidget() == m_ok) {
        onOk();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CLoginDlg::done(int result) {
    clearEntries();
    QDialog::done(result);
}

void CLoginDlg::clearEntries() {
    m_clearing = true;
    m_key->clear();
    m_confirm->clear();
    m_clearing = false;
}

}  // namespace quillet::gui
