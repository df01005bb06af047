// Start-up of the real main window on a temporary working directory.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "gui/control_ids.h"
#include "gui/gui_support.h"
#include "gui/splash_wnd.h"

using namespace quillet;
using namespace quillet::gui;
using namespace quillet::testing;

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void opensBusyAndFillsTheTreeFromTheWorkingDirectory();
    void everyControlOfTheTemplateIsThere();
    void aVolumeWithoutSerialDisablesBindingForGood();
    void noKeyEndsTheProgramWithoutTrace();
    void noWorkingDirectoryEndsTheProgramWithItsMessage();
    void splashTakesItsPictureSizeCentredAndGoesByItself();
    void aLinkedProtectedFolderIsNotUsedAndSaidOnce();
    void leftoversOfAnInterruptedRunAreRemovedAndSaid();
};

void StartupTest::opensBusyAndFillsTheTreeFromTheWorkingDirectory() {
    StartedWindow window;
    // Files are written before start so the first scan finds them.
    MakeFolders(window.work("docs/old"));
    WriteFile(window.work("docs/a.txt"), std::string(2000, 'a'));
    WriteFile(window.work("b.bin"), std::string(5000, 'b'));

    QVERIFY(window.start());
    // Right after start the window is busy with all 11 controls disabled while the first scan
    // runs.
    QCOMPARE(DisabledBusyControls(window.dlg()).size(), 11);
    QVERIFY(window.waitIdle());
    QVERIFY(DisabledBusyControls(window.dlg()).isEmpty());
    QVERIFY(window.prompter.boxes.empty());

    // The protected folder is made, disguised, and left out of the tree with its settings file.
    QVERIFY(PathExists(window.work(".Protected/desktop.ini")));
    QStringList labels = window.treeLabels();
    labels.sort();  // the listing order is the file system's
    // The two-space rows are the children of docs, and .Protected is absent.
    QCOMPARE(labels, (QStringList{"  a.txt", "  old", "b.bin", "docs"}));
    QCOMPARE(window.dlg().paths().currentDir, window.workDir());
    QCOMPARE(window.dlg().volumeSerial(), kTestSerial);
    QVERIFY(window.dlg().keyMaterial().usable());
}

void StartupTest::everyControlOfTheTemplateIsThere() {
    StartedWindow window;
    QVERIFY(window.start());
    QVERIFY(window.waitIdle());
    CQuilletDlg& dlg = window.dlg();
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Quillet V1.0"));
    // Neither minimize nor maximize is offered, and equal minimum and maximum sizes fix the
    // window's size.
    QVERIFY(!(dlg.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(dlg.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(dlg.minimumSize(), dlg.maximumSize());

    auto* tab = window.control<QTabBar>(IDC_TAB);
    QCOMPARE(tab->count(), 3);
    QCOMPARE(tab->tabText(0), QStringLiteral("加密"));
    QCOMPARE(tab->tabText(1), QStringLiteral("解密"));
    QCOMPARE(tab->tabText(2), QStringLiteral("帮助"));
    QCOMPARE(tab->currentIndex(), 0);
    QCOMPARE(window.control<QPushButton>(IDC_START)->text(), QStringLiteral("开始"));
    QCOMPARE(window.control<QPushButton>(IDC_CLEAR)->text(), QStringLiteral("清空"));
    // Neither radio button starts out checked.
    for (int id : {IDC_CHECK_ALL, IDC_INVERT}) {
        QVERIFY(!window.control<QRadioButton>(id)->isChecked());
    }
    auto* combo = window.control<QComboBox>(IDC_CIPHER);
    // Both kinds are offered, the legacy one first and chosen.
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), QStringLiteral("快速加密"));
    QCOMPARE(combo->itemText(1), QStringLiteral("安全加密"));
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(window.control<QLineEdit>(IDC_SKIP)->text(), QStringLiteral("0"));
    QCOMPARE(window.control<QCheckBox>(IDC_BIND_DISK)->text(), QStringLiteral("绑定当前磁盘"));
    QCOMPARE(window.control<QCheckBox>(IDC_DELETE_AFTER)->text(), QStringLiteral("加密后删除原件"));
    for (int id : {IDC_BIND_DISK, IDC_DELETE_AFTER}) {
        QVERIFY(!window.control<QCheckBox>(id)->isChecked());
    }
    QVERIFY(window.control<QProgressBar>(IDC_PROGRESS) != nullptr);

    auto* list = window.control<QTableView>(IDC_LIST);
    QCOMPARE(list->model()->rowCount(), 0);
    QCOMPARE(list->model()->columnCount(), 3);
    const QStringList headings{"文件名称", "文件大小", "当前状态"};
    // Pixel widths of the three list columns, in heading order.
    const int widths[] = {110, 60, 150};
    for (int column = 0; column < 3; ++column) {
        QCOMPARE(list->model()->headerData(column, Qt::Horizontal).toString(), headings[column]);
        QCOMPARE(list->horizontalHeader()->sectionSize(column), widths[column]);
    }
    // Only the horizontal alignment bits are compared, so the size column must be right-aligned
    // whatever its vertical alignment.
    QCOMPARE(list->model()->headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
                 Qt::AlignHorizontal_Mask,
             Qt::AlignRight);
    QVERIFY(list->showGrid());
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);

    // Captions are collected from both labels and group box titles, since a text can be either.
    QStringList texts;
    for (auto* label : dlg.findChildren<QLabel*>()) {
        texts << label->text();
    }
    for (auto* group : dlg.findChildren<QGroupBox*>()) {
        texts << group->title();
    }
    for (const char* text : {"文件", "处理", "选项", "加密类型", "跳过开头", "字节", "双击左键或单击右键添加至处理列表",
                             "绑定磁盘后只能从加密时的U盘或分区中恢复"}) {
        QVERIFY2(texts.contains(QString::fromUtf8(text)), text);
    }
    // A label the template makes too narrow for its text grows to fit instead of cutting it.
    for (auto* label : dlg.findChildren<QLabel*>()) {
        // Each label must be at least as wide as its text and lie fully inside the dialog.
        QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(label->text()), qPrintable(label->text()));
        QVERIFY2(dlg.rect().contains(label->geometry()), qPrintable(label->text()));
    }
}

void StartupTest::aVolumeWithoutSerialDisablesBindingForGood() {
    // With serial 0 the box comes during start, before the window is idle, and carries no icon.
    StartedWindow window(0);
    QVERIFY(window.start());
    QCOMPARE(window.prompter.texts(), QStringList{"无法获取磁盘序列号，部分功能将无法使用！"});
    QCOMPARE(window.prompter.boxes.front().icon, BoxIcon::None);
    QCOMPARE(window.prompter.boxes.front().caption, AppTitle());
    QVERIFY(window.waitIdle());
    // After the scan only the bind check stays disabled, and it stays unchecked.
    QCOMPARE(DisabledBusyControls(window.dlg()), QList<int>{IDC_BIND_DISK});
    QVERIFY(!window.control<QCheckBox>(IDC_BIND_DISK)->isChecked());
}

void StartupTest::noKeyEndsTheProgramWithoutTrace() {
    // Records every box shown while the dialog below runs.
    RecordingPrompter prompter;
    TempDir dir;
    QuilletDlgOptions options;
    // A 1 ms splash keeps the test fast.
    options.splashMs = 1;
    bool placeLookedFor = false;
    // Records whether the place was ever looked up. The test expects it not to be.
    options.findPlace = [&] {
        placeLookedFor = true;
        return StartupPlaceFrom(dir.path(), "/nonexistent/quillet", kTestSerial);
    };
    CQuilletDlg dlg(options);
    KeyTyper escape({}, {}, true);
    // OnInitDialog returning false ends the program. The test then checks the key prompt was
    // answered, no place lookup or box happened, and no .Protected was made.
    QVERIFY(!dlg.OnInitDialog());
    QVERIFY(escape.answered());
    QVERIFY(!placeLookedFor);
    QVERIFY(prompter.boxes.empty());
    QVERIFY(!PathExists(dir / ".Protected"));
    QVERIFY(!dlg.workerRunning());
}

void StartupTest::noWorkingDirectoryEndsTheProgramWithItsMessage() {
    RecordingPrompter prompter;
    QuilletDlgOptions options;
    options.splashMs = 1;
    // No working directory is found, so start-up shows its message and fails even though a key is
    // typed.
    options.findPlace = [] { return StartupPlaceFrom(std::nullopt, "/nonexistent/quillet", kTestSerial); };
    CQuilletDlg dlg(options);
    KeyTyper typer(QStringLiteral("abcd"));
    QVERIFY(!dlg.OnInitDialog());
    QCOMPARE(prompter.texts(), QStringList{"无法取得程序路径！"});
    QCOMPARE(prompter.boxes.front().icon, BoxIcon::None);
    QVERIFY(!dlg.workerRunning());
}

void StartupTest::splashTakesItsPictureSizeCentredAndGoesByItself() {
    // A 200 by 100 picture, so the splash size can be told apart from the bundled picture's size.
    QImage picture(200, 100, QImage::Format_RGB888);
    picture.fill(Qt::red);
    CSplashWnd splash(picture);
    QRect shownAt;
    bool visible = false;
    // The splash waits in a loop of its own; the timer looks at it from inside that loop.
    QTimer::singleShot(0, [&] {
        visible = splash.isVisible();
        shownAt = splash.geometry();
    });
    // showFor blocks in its own loop for 50 ms, so the timer above does the looking.
    splash.showFor(50);
    QVERIFY(visible);
    QCOMPARE(shownAt.size(), QSize(200, 100));
    // The splash is centred on the primary screen's available area.
    QCOMPARE(shownAt.center(), QGuiApplication::primaryScreen()->availableGeometry().center());
    QVERIFY(!splash.isVisible());
    QVERIFY(!CSplashWnd::LoadSplashPicture().isNull());
    // The bundled picture is 480 by 320.
    QCOMPARE(CSplashWnd::LoadSplashPicture().size(), QSize(480, 320));
}

void StartupTest::aLinkedProtectedFolderIsNotUsedAndSaidOnce() {
    StartedWindow window;
    TempDir elsewhere;
    // .Protected is a directory symlink to another temporary folder.
    std::filesystem::create_directory_symlink(elsewhere.path(), window.work(".Protected"));
    QVERIFY(window.start());
    QVERIFY(window.waitIdle());
    QCOMPARE(window.prompter.texts(), QStringList{"保护文件夹 .Protected 是一个链接，程序不会使用它！"});
    // Nothing was written through the link.
    QCOMPARE(ListTree(elsewhere.path()), std::vector<std::string>{});
}

void StartupTest::leftoversOfAnInterruptedRunAreRemovedAndSaid() {
    StartedWindow window;
    MakeFolders(window.work("docs"));
    // A leftover named with ~ and the .quillet-partial suffix next to a real file.
    WriteFile(window.work("docs/~report.doc.quillet-partial"), std::string(5000, 'p'));
    WriteFile(window.work("docs/report.doc"), std::string(5000, 'r'));
    QVERIFY(window.start());
    QVERIFY(window.waitIdle());
    // The box comes once the scan has ended.
    QTRY_COMPARE(window.prompter.boxes.size(), std::size_t{1});
    QVERIFY(window.prompter.texts().front().contains(
        QString::fromStdString(window.work("docs/~report.doc.quillet-partial"))));
    QCOMPARE(window.prompter.boxes.front().icon, BoxIcon::Information);
    QVERIFY(!PathExists(window.work("docs/~report.doc.quillet-partial")));
    // The leftover is gone from disk and from the tree, and report.doc remains.
    QCOMPARE(window.treeLabels(), (QStringList{"docs", "  report.doc"}));
}

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
