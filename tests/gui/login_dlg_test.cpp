// The key dialog, driven through its real widgets.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "gui/control_ids.h"
#include "gui/gui_support.h"
#include "gui/login_dlg.h"

using namespace quillet;
using namespace quillet::gui;
using quillet::testing::RecordingPrompter;

namespace {

// Members initialise in declaration order, so the dialog exists before its edits and button are
// looked up by control name.
struct LoginParts {
    CLoginDlg dialog;
    QLineEdit* key;
    QLineEdit* confirm;
    QPushButton* ok;

    LoginParts()
        : key(dialog.findChild<QLineEdit*>(ControlName(IDC_LOGIN_KEY))),
          confirm(dialog.findChild<QLineEdit*>(ControlName(IDC_LOGIN_CONFIRM))),
          ok(dialog.findChild<QPushButton*>(ControlName(IDC_LOGIN_OK))) {
        // The dialog is shown so that the visibility and focus checks in the tests reflect a real
        // open dialog.
        dialog.show();
    }
};

// The next control that Tab moves the focus to.
QWidget* NextTabStop(QWidget* from) {
    // Follows the focus chain, skipping widgets without Tab focus. It returns from itself when no
    // other tab stop exists.
    QWidget* next = from->nextInFocusChain();
    while (next != from && !(next->focusPolicy() & Qt::TabFocus)) {
        next = next->nextInFocusChain();
    }
    return next;
}

// Derives the expected material straight from the key bytes, without going through the dialog, so
// the tests have an independent reference.
KeyMaterial MaterialOf(const char* gbkKey) {
    KeyMaterial material;
    DeriveKeyMaterial(KeyBytesOf(gbkKey), material);
    return material;
}

}  // namespace

class LoginDlgTest : public QObject {
    Q_OBJECT
private slots:
    void refusedEntriesKeepTheDialogOpen_data();
    void refusedEntriesKeepTheDialogOpen();
    void aConfirmedKeyGivesItsMaterialAndClearsTheEntries_data();
    void aConfirmedKeyGivesItsMaterialAndClearsTheEntries();
    void aNinthByteDisablesTheButtonUntilTheEntryIsShortAgain();
    void escapeEndsWithoutAKey();
    void anAlteredCreditLineGivesNoKey();
    void tabOrderStartsOnTheButton();
};

// Empty text in either edit shares one message. A mismatch, unusable material and a character
// outside the code page each get their own message.
void LoginDlgTest::refusedEntriesKeepTheDialogOpen_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("message");
    QTest::newRow("both empty") << ""
                                << ""
                                << "请正确输入加密密钥！";
    QTest::newRow("first empty") << ""
                                 << "abcd"
                                 << "请正确输入加密密钥！";
    QTest::newRow("second empty") << "abcd"
                                  << ""
                                  << "请正确输入加密密钥！";
    QTest::newRow("different") << "abcd"
                               << "abce"
                               << "前后密码不一致！";
    // The seventh and eighth bytes (GBK F6 BF) make the subtracted word zero.
    QTest::newRow("unusable material") << "abcdxx隹"
                                       << "abcdxx隹"
                                       << "非法密钥！";
    // A character the key's code page lacks is refused, not silently turned into "?".
    QTest::newRow("outside the code page")
        << "ab😀"
        << "ab😀"
        << "密码含有无法使用的字符（GBK以外的字符）！如旧文件需要，可输入“?”代替该字符。";
}

// After a refused click exactly one exclamation box appears with the application title. The dialog
// stays open with no material, the key edit keeps its text and the button stays enabled.
void LoginDlgTest::refusedEntriesKeepTheDialogOpen() {
    QFETCH(QString, key);
    QFETCH(QString, confirm);
    QFETCH(QString, message);
    RecordingPrompter prompter;
    LoginParts login;
    login.key->setText(key);
    login.confirm->setText(confirm);
    QTest::mouseClick(login.ok, Qt::LeftButton);

    QCOMPARE(prompter.texts(), QStringList{message});
    QCOMPARE(prompter.boxes.front().icon, BoxIcon::Exclamation);
    QCOMPARE(prompter.boxes.front().caption, AppTitle());
    QVERIFY(login.dialog.isVisible());
    QVERIFY(!login.dialog.keyMaterial());
    QCOMPARE(login.key->text(), key);
    QVERIFY(login.ok->isEnabled());
}

void LoginDlgTest::aConfirmedKeyGivesItsMaterialAndClearsTheEntries_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<bool>("pressEnter");
    // The expected key bytes for each row; for the Chinese row they are given as escaped bytes.
    QTest::addColumn<QByteArray>("gbkKey");
    QTest::newRow("ascii, button") << "abcd"
                                   << "abcd" << false << QByteArray("abcd");
    QTest::newRow("four Chinese characters are 8 bytes")
        << "你好世界"
        << "你好世界" << false << QByteArray("\xc4\xe3\xba\xc3\xca\xc0\xbd\xe7");
    // Enter in an edit, or on the button, takes the key as a click on the button does.
    QTest::newRow("enter in the second edit") << "secret1"
                                              << "secret1" << true << QByteArray("secret1");
    QTest::newRow("enter on the button") << "secret2"
                                         << "secret2" << true << QByteArray("secret2");
}

void LoginDlgTest::aConfirmedKeyGivesItsMaterialAndClearsTheEntries() {
    QFETCH(QString, key);
    QFETCH(QString, confirm);
    QFETCH(bool, pressEnter);
    QFETCH(QByteArray, gbkKey);
    RecordingPrompter prompter;
    LoginParts login;
    login.key->setText(key);
    login.confirm->setText(confirm);
    if (pressEnter) {
        // The data tag picks where Enter is pressed: tags containing "button" focus the OK button,
        // and the others focus the confirm edit.
        QWidget* target = QString::fromLatin1(QTest::currentDataTag()).contains("button")
                              ? static_cast<QWidget*>(login.ok)
                              : login.confirm;
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
    } else {
        QTest::mouseClick(login.ok, Qt::LeftButton);
    }

    // Success shows no box, hides the dialog, and yields material equal to that derived from the
    // expected bytes. It also clears both edits.
    QVERIFY(prompter.boxes.empty());
    QVERIFY(!login.dialog.isVisible());
    QVERIFY(login.dialog.keyMaterial());
    QCOMPARE(*login.dialog.keyMaterial(), MaterialOf(gbkKey.constData()));
    QVERIFY(login.key->text().isEmpty());
    QVERIFY(login.confirm->text().isEmpty());
}

void LoginDlgTest::aNinthByteDisablesTheButtonUntilTheEntryIsShortAgain() {
    RecordingPrompter prompter;
    LoginParts login;
    QTest::keyClicks(login.key, QStringLiteral("12345678"));
    // Eight bytes are still accepted without a box.
    QVERIFY(login.ok->isEnabled());
    QVERIFY(prompter.boxes.empty());

    QTest::keyClicks(login.key, QStringLiteral("9"));
    QVERIFY(!login.ok->isEnabled());
    // Each keystroke beyond 8 bytes raises the box again, so typing 9 and then 0 gives two boxes.
    QTest::keyClicks(login.key, QStringLiteral("0"));
    QCOMPARE(prompter.texts(), (QStringList{"加密密钥超出8字节！", "加密密钥超出8字节！"}));

    // A change in the other edit that leaves it short enables the button again.
    QTest::keyClicks(login.confirm, QStringLiteral("1234567890"));
    // The confirm edit is over-long, so the button stays disabled.
    QVERIFY(!login.ok->isEnabled());
    login.confirm->setText(QStringLiteral("12345678"));
    QVERIFY(login.ok->isEnabled());

    // Four Chinese characters and one more ASCII character are nine bytes.
    login.key->setText(QStringLiteral("你好世界a"));
    QVERIFY(!login.ok->isEnabled());
    QTest::keyClick(login.key, Qt::Key_Backspace);
    QVERIFY(login.ok->isEnabled());

    // Entries that agree in their first 8 bytes are equal; only those 8 make the key.
    login.confirm->setText(QStringLiteral("1234567"));
    login.key->setText(QStringLiteral("123456789"));
    QVERIFY(!login.ok->isEnabled());
    login.confirm->setText(QStringLiteral("12345678"));
    QVERIFY(login.ok->isEnabled());
    // Boxes from the over-long entries are cleared, so the click can be checked for raising none.
    prompter.boxes.clear();
    QTest::mouseClick(login.ok, Qt::LeftButton);
    QVERIFY(prompter.boxes.empty());
    // The key edit still holds 9 characters, but the material matches that of its first 8.
    QCOMPARE(*login.dialog.keyMaterial(), MaterialOf("12345678"));
}

// Pressing Escape after a refused entry closes the dialog, leaves no material and clears the key
// edit.
void LoginDlgTest::escapeEndsWithoutAKey() {
    RecordingPrompter prompter;
    LoginParts login;
    login.key->setText(QStringLiteral("abcdxx隹"));
    login.confirm->setText(QStringLiteral("abcdxx隹"));
    QTest::mouseClick(login.ok, Qt::LeftButton);
    QCOMPARE(prompter.texts(), QStringList{"非法密钥！"});

    QTest::keyClick(login.key, Qt::Key_Escape);
    QVERIFY(!login.dialog.isVisible());
    QVERIFY(!login.dialog.keyMaterial());
    QVERIFY(login.key->text().isEmpty());
}

// With the credit label's text altered, a valid key closes the dialog without any box and yields
// no material.
void LoginDlgTest::anAlteredCreditLineGivesNoKey() {
    RecordingPrompter prompter;
    LoginParts login;
    login.dialog.findChild<QLabel*>(ControlName(IDC_LOGIN_CREDIT))->setText(QStringLiteral("someone else"));
    login.key->setText(QStringLiteral("abcd"));
    login.confirm->setText(QStringLiteral("abcd"));
    QTest::mouseClick(login.ok, Qt::LeftButton);
    QVERIFY(!login.dialog.isVisible());
    QVERIFY(!login.dialog.keyMaterial());
    QVERIFY(prompter.boxes.empty());
}

// Focus starts on OK, and Tab cycles OK, key, confirm, back to OK. The key edit masks its input,
// and OK is not the default button.
void LoginDlgTest::tabOrderStartsOnTheButton() {
    LoginParts login;
    QCOMPARE(login.dialog.focusWidget(), login.ok);
    QCOMPARE(NextTabStop(login.ok), login.key);
    QCOMPARE(NextTabStop(login.key), login.confirm);
    QCOMPARE(NextTabStop(login.confirm), login.ok);
    QCOMPARE(login.key->echoMode(), QLineEdit::Password);
    QCOMPARE(login.dialog.windowTitle(), QStringLiteral("设定密码"));
    QVERIFY(!login.ok->isDefault());
}

// QTEST_MAIN creates the application object that the widgets need and runs each private slot as a
// test. The moc include supplies Q_OBJECT's generated code for a class defined in a .cpp file.
QTEST_MAIN(LoginDlgTest)
#include "login_dlg_test.moc"
