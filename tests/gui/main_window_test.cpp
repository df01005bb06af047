// The main window's own behaviour: the busy state, keys, the skip box, tabs, the help tab, the
// About command, closing while busy and accessible names.

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "core/browse/help_text.h"
#include "gui/about_dlg.h"
#include "gui/control_ids.h"
#include "gui/gui_support.h"
#include "gui/login_dlg.h"

using namespace quillet;
using namespace quillet::gui;
using namespace quillet::testing;

namespace {

// Clicks a tab as the user does and waits for the scan it starts.
bool ClickTab(StartedWindow& window, int index) {
    // Returns whether the window got back to idle after the rescan that the click starts, so
    // callers wrap it in QVERIFY. The help tab starts no scan, so tests click it with clickTab
    // alone.
    window.clickTab(index);
    return window.waitIdle();
}

// What a screen reader announces for a control: the label that labels it, or else its name.
QString AccessibleNameOf(QWidget* widget) {
    // Without an interface the control gets an empty name, which UnnamedControls then counts as
    // unnamed.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (accessible == nullptr) {
        return {};
    }
    // A Label relation wins over the control's own Name. Only the first labelling control that
    // relations() lists is used.
    const auto labels = accessible->relations(QAccessible::Label);
    if (!labels.isEmpty()) {
        return labels.front().first->text(QAccessible::Name);
    }
    return accessible->text(QAccessible::Name);
}

// Every control of a window (its direct children) that has no accessible name.
QStringList UnnamedControls(QWidget& window) {
    QStringList unnamed;
    // Only direct children are examined, so controls nested inside a container are checked only if
    // they are direct children of the window passed in.
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Child windows are skipped because each dialog is checked by its own call.
        if (child->isWindow()) {
            continue;
        }
        // trimmed() makes a name made only of spaces count as missing.
        if (AccessibleNameOf(child).trimmed().isEmpty()) {
            // Each entry joins the class name and the object name, so a failing comparison shows
            // which controls lack a name.
            unnamed << QString::fromLatin1(child->metaObject()->className()) + QLatin1Char(' ') + child->objectName();
        }
    }
    return unnamed;
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void busyStateFollowsTheTabAndTheSerial_data();
    void busyStateFollowsTheTabAndTheSerial();
    void busyCallsAreNotCountedAndKeepCheckStates();
    void enterAndEscapeDoNothing();
    void skipBoxReadsLikeAnUnsignedNumber_data();
    void skipBoxReadsLikeAnUnsignedNumber();
    void tabSwitchRenamesDeleteCheckAndRescansTheRightRoot();
    void helpTabWritesOpensAndReturns();
    void helpTabThatCannotWriteStaysSelected();
    void aboutCommandFromTheBackgroundMenu();
    void closingDuringAScanWaitsForTheWorker();
    void everyControlHasAnAccessibleName();
};

void MainWindowTest::busyStateFollowsTheTabAndTheSerial_data() {
    QTest::addColumn<quint32>("serial");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QList<int>>("disabled");
    // These three controls stay disabled once the decrypt tab is the one in use.
    const QList<int> encryptOnly{IDC_BIND_DISK, IDC_CIPHER, IDC_SKIP};
    QTest::newRow("encrypt tab") << quint32{kTestSerial} << 0 << QList<int>{};
    // With serial 0 the bind check stays disabled even on the encrypt tab.
    QTest::newRow("encrypt tab, no serial") << quint32{0} << 0 << QList<int>{IDC_BIND_DISK};
    QTest::newRow("decrypt tab") << quint32{kTestSerial} << 1 << encryptOnly;
    // The tab bar shows index 2 while the window keeps acting for the decrypt tab, so the expected
    // set is the decrypt one.
    QTest::newRow("help tab left selected") << quint32{kTestSerial} << 2 << encryptOnly;
}

void MainWindowTest::busyStateFollowsTheTabAndTheSerial() {
    QFETCH(quint32, serial);
    QFETCH(int, tab);
    QFETCH(QList<int>, disabled);
    StartedWindow window(serial);
    QVERIFY(window.start());
    QVERIFY(window.waitIdle());
    if (tab == 2) {
        // The help document cannot be written where a folder has its name: the tab stays.
        MakeFolders(window.work("帮助文档.txt"));
        // Selecting the decrypt tab first makes the failed help click leave the decrypt state in
        // force.
        QVERIFY(ClickTab(window, 1));
        window.clickTab(2);
        QCOMPARE(window.control<QTabBar>(IDC_TAB)->currentIndex(), 2);
    } else if (tab == 1) {
        QVERIFY(ClickTab(window, 1));
    }
    window.dlg().SetBusy(true);
    // Being busy disables the same 11 controls whatever the tab or the serial.
    QCOMPARE(DisabledBusyControls(window.dlg()).size(), 11);
    window.dlg().SetBusy(false);
    // Leaving the busy state restores the set that the current tab and serial call for, not a
    // fully enabled window.
    QCOMPARE(DisabledBusyControls(window.dlg()), disabled);
}

void MainWindowTest::busyCallsAreNotCountedAndKeepCheckStates() {
    StartedWindow window;
    QVERIFY(window.start());
    QVERIFY(window.waitIdle());
    auto* bind = window.control<QCheckBox>(IDC_BIND_DISK);
    auto* skip = window.control<QLineEdit>(IDC_SKIP);
    bind->setChecked(true);
    skip->setText(QStringLiteral("77"));
    // Two true calls followed by one false leave nothing disabled. Busy calls are not counted, so
    // a single false undoes any number of trues.
    window.dlg().SetBusy(true);
    window.dlg().SetBusy(true);
    window.dlg().SetBusy(false);
    QVERIFY(DisabledBusyControls(window.dlg()).isEmpty());
    QVERIFY(bind->isChecked());
    // Neither the check state nor the skip text is reset by the busy toggling.
    QCOMPARE(skip->text(), QStringLiteral("77"));

    // A check made on the encrypt tab is kept, disabled, on the decrypt tab, and usable back again.
    QVERIFY(ClickTab(window, 1));
    QVERIFY(bind->isChecked());
    // The check survives the tab switch but cannot be changed while the decrypt tab is in use.
    QVERIFY(!bind->isEnabled());
    QVERIFY(ClickTab(window, 0));
    QVERIFY(bind->isChecked());
    QVERIFY(bind->isEnabled());
}

void MainWindowTest::enterAndEscapeDoNothing() {
    StartedWindow window;
    QVERIFY(window.start());
    QVERIFY(window.waitIdle());
    // Counts any finished signal, so an Enter or Escape that accepted or rejected the dialog would
    // show up here.
    QSignalSpy ended(&window.dlg(), &QDialog::finished);
    // Keys go both to the dialog and to several focusable controls, since a default button or a
    // key handler could react in any of them.
    QWidget* targets[] = {&window.dlg(), window.dlg().control(IDC_SKIP), window.dlg().control(IDC_TREE),
                          window.dlg().control(IDC_START), window.dlg().control(IDC_LIST)};
    for (QWidget* target : targets) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QTest::keyClick(target, key);
        }
    }
    QVERIFY(window.dlg().isVisible());
    QCOMPARE(ended.count(), 0);
    // No box and no worker means none of the keys started a run or asked anything.
    QVERIFY(window.prompter.boxes.empty());
    QVERIFY(!window.dlg().workerRunning());
}

void MainWindowTest::skipBoxReadsLikeAnUnsignedNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("read");
    QTest::addColumn<quint32>("value");
    QTest::newRow("plain") << "1024" << true << quint32{1024};
    QTest::newRow("leading space") << " 12" << true << quint32{12};
    QTest::newRow("trailing letters") << "12abc" << true << quint32{12};
    QTest::newRow("plus sign") << "+5" << true << quint32{5};
    // -1 is read and wraps modulo 2^32 to 4294967295 rather than being refused.
    QTest::newRow("minus wraps") << "-1" << true << quint32{4294967295u};
    // 4294967297 is 2^32 + 1, so it wraps to 1.
    QTest::newRow("past 2^32 wraps") << "4294967297" << true << quint32{1};
    // With no digits at all the read fails and the previous value stays.
    QTest::newRow("letters") << "abc" << false << quint32{0};
    QTest::newRow("empty") << "" << false << quint32{0};
    QTest::newRow("sign alone") << "-" << false << quint32{0};
}

void MainWindowTest::skipBoxReadsLikeAnUnsignedNumber() {
    QFETCH(QString, text);
    QFETCH(bool, read);
    QFETCH(quint32, value);
    StartedWindow window;
    QVERIFY(window.start());
    QVERIFY(window.waitIdle());
    auto* skip = window.control<QLineEdit>(IDC_SKIP);
    // A known value of 300 is read first, so a failed read can be seen to keep it.
    skip->setText(QStringLiteral("300"));
    QVERIFY(window.dlg().UpdateSkipBytes());
    QCOMPARE(window.dlg().skipBytes(), 300u);

    skip->setText(text);
    // The return value tells whether any number could be read.
    QCOMPARE(window.dlg().UpdateSkipBytes(), read);
    if (read) {
        QCOMPARE(window.dlg().skipBytes(), value);
        QVERIFY(window.prompter.boxes.empty());
    } else {
        QCOMPARE(window.dlg().skipBytes(), 300u);
        // A failed read shows one exclamation box, puts focus back on the skip box and selects its
        // whole text so the user can type over it.
        QCOMPARE(window.prompter.texts(), QStringList{"请输入一个正整数。"});
        QCOMPARE(window.prompter.boxes.front().icon, BoxIcon::Exclamation);
        QCOMPARE(window.dlg().focusWidget(), skip);
        QCOMPARE(skip->selectedText(), text);
    }
}

void MainWindowTest::tabSwitchRenamesDeleteCheckAndRescansTheRightRoot() {
    StartedWindow window;
    // plain.txt exists before start, so it is part of the first scan of the encrypt tab.
    WriteFile(window.work("plain.txt"), std::string(3000, 'p'));
    QVERIFY(window.start());
    QVERIFY(window.waitIdle());
    // The protected files are written after start, which creates .Protected. The decrypt tab's
    // rescan is what picks them up.
    MakeFolders(window.work(".Protected/sub"));
    WriteFile(window.work(".Protected/sub/secret.txt"), std::string(3000, 's'));
    auto* deleteAfter = window.control<QCheckBox>(IDC_DELETE_AFTER);
    // The check is set on the encrypt tab. Only its caption changes on the switch.
    deleteAfter->setChecked(true);

    QVERIFY(ClickTab(window, 1));
    QCOMPARE(window.dlg().activeTab(), 1);
    QCOMPARE(deleteAfter->text(), QStringLiteral("解密后删除密件"));
    QVERIFY(deleteAfter->isChecked());
    // The decrypt tab lists the contents of .Protected, and two leading spaces mark a child of the
    // row above.
    QCOMPARE(window.treeLabels(), (QStringList{"sub", "  secret.txt"}));

    QVERIFY(ClickTab(window, 0));
    QCOMPARE(window.dlg().activeTab(), 0);
    QCOMPARE(deleteAfter->text(), QStringLiteral("加密后删除原件"));
    // Back on the encrypt tab, .Protected is left out and only plain.txt shows.
    QCOMPARE(window.treeLabels(), QStringList{"plain.txt"});
}

void MainWindowTest::helpTabWritesOpensAndReturns() {
    StartedWindow window;
    QVERIFY(window.start());
    QVERIFY(window.waitIdle());
    QVERIFY(ClickTab(window, 1));
    // The tree is captured so the test can show that the help click does not rescan.
    const QStringList treeBefore = window.treeLabels();
    // A document the user changed is replaced by the built-in text.
    WriteFile(window.work("帮助文档.txt"), std::string("edited by the user, and longer than nothing"));

    auto* tabs = window.control<QTabBar>(IDC_TAB);
    // Plain clickTab: the help tab starts no scan to wait for.
    window.clickTab(2);

    const std::vector<std::uint8_t> written = ReadFile(window.work("帮助文档.txt"));
    // The built-in g_helpText replaces the user's file byte for byte.
    QCOMPARE(std::string(written.begin(), written.end()), std::string(g_helpText));
    // Exactly one open is recorded, of the path just written.
    QCOMPARE(window.opener.opened, QStringList{QString::fromStdString(window.work("帮助文档.txt"))});
    // The tab bar goes back to the tab that was selected before, here the decrypt tab.
    QCOMPARE(tabs->currentIndex(), 1);
    QVERIFY(!window.dlg().workerRunning());
    QCOMPARE(window.treeLabels(), treeBefore);
    QVERIFY(window.prompter.boxes.empty());
}

void MainWindowTest::helpTabThatCannotWriteStaysSelected() {
    StartedWindow window;
    QVERIFY(window.start());
    QVERIFY(window.waitIdle());
    // A folder in the document's place makes writing the help text fail.
    MakeFolders(window.work("帮助文档.txt"));
    auto* tabs = window.control<QTabBar>(IDC_TAB);
    window.clickTab(2);

    QCOMPARE(window.prompter.texts(), QStringList{"无法创建 \"帮助文档.txt\"!"});
    QCOMPARE(window.prompter.boxes.front().caption, QStringLiteral("错误"));
    QCOMPARE(window.prompter.boxes.front().icon, BoxIcon::Error);
    QCOMPARE(tabs->currentIndex(), 2);
    // The tab bar stays on the help tab while activeTab stays 0, so the window keeps working for
    // the encrypt tab.
    QCOMPARE(window.dlg().activeTab(), 0);
    QVERIFY(window.opener.opened.isEmpty());
    QVERIFY(!window.dlg().workerRunning());
    // Nothing besides the blocking folder and the protected folder with its settings file exists
    // afterwards.
    QCOMPARE(ListTree(window.workDir()),
             (std::vector<std::string>{".Protected/", ".Protected/desktop.ini", "帮助文档.txt/"}));

    // Another tab still works as usual.
    QVERIFY(ClickTab(window, 0));
    QCOMPARE(tabs->currentIndex(), 0);
}

void MainWindowTest::aboutCommandFromTheBackgroundMenu() {
    StartedWindow window;
    QVERIFY(window.start());
    QVERIFY(window.waitIdle());
    QString menuText;
    QString aboutTitle;
    QStringList aboutTexts;
    // The menu and then the About box run their own loops; the timers act inside them.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu != nullptr);
        menuText = menu->actions().value(0)->text();
        QTimer::singleShot(0, [&] {
            auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
            QVERIFY(about != nullptr);
            aboutTitle = about->windowTitle();
            for (auto* label : about->findChildren<QLabel*>()) {
                aboutTexts << label->text();
            }
            // Escape ends the About loop so trigger() returns. menu->close() then ends the menu
            // loop so sendEvent returns.
            QTest::keyClick(about, Qt::Key_Escape);
        });
        menu->actions().value(0)->trigger();
        menu->close();
    });
    // A mouse context-menu event at (5, 5) in the dialog, with its global position mapped from
    // that point.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), window.dlg().mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&window.dlg(), &click);

    QCOMPARE(menuText, QStringLiteral("关于 Quillet(&A)..."));
    QCOMPARE(aboutTitle, QStringLiteral("关于"));
    QVERIFY(aboutTexts.contains(QStringLiteral("Quillet V1.0")));
    QVERIFY(aboutTexts.contains(QString::fromUtf8(kCreditText)));
    // No modal widget remains, so the About box really closed.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(window.dlg().isVisible());
}

void MainWindowTest::closingDuringAScanWaitsForTheWorker() {
    StartedWindow window;
    MakeFolders(window.work("many"));
    // Two hundred files keep the first scan running long enough for the close to arrive during it.
    for (int i = 0; i < 200; ++i) {
        WriteFile(window.work("many/f" + std::to_string(i)), std::string("x"));
    }
    QVERIFY(window.start());
    QSignalSpy ended(&window.dlg(), &QDialog::finished);
    QVERIFY(window.dlg().workerRunning());
    // The close request is not acted on while the worker runs.
    window.dlg().close();
    // The window stays until its worker has ended, then closes by itself.
    QVERIFY(window.dlg().isVisible());
    // Waits up to 20 seconds for the deferred close.
    QVERIFY(ended.wait(20000));
    QCOMPARE(ended.count(), 1);
    QVERIFY(!window.dlg().isVisible());
    QVERIFY(!window.dlg().workerRunning());
}

void MainWindowTest::everyControlHasAnAccessibleName() {
    StartedWindow window;
    QVERIFY(window.start());
    QVERIFY(window.waitIdle());
    // The main window is checked after start. The login and About dialogs are built directly and
    // checked without being shown.
    QCOMPARE(UnnamedControls(window.dlg()), QStringList{});
    CLoginDlg login;
    QCOMPARE(UnnamedControls(login), QStringList{});
    CAboutDlg about;
    QCOMPARE(UnnamedControls(about), QStringList{});
    // Controls without a caption of their own take the name of what labels them.
    QCOMPARE(AccessibleNameOf(window.dlg().control(IDC_TREE)), QStringLiteral("文件"));
    QCOMPARE(AccessibleNameOf(window.dlg().control(IDC_LIST)), QStringLiteral("处理"));
    QCOMPARE(AccessibleNameOf(window.dlg().control(IDC_CIPHER)), QStringLiteral("加密类型"));
    // The login key field is found by the object name that ControlName gives its id.
    QCOMPARE(AccessibleNameOf(login.findChild<QWidget*>(ControlName(IDC_LOGIN_KEY))), QStringLiteral("输入密码"));
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
