// Both runs end to end in the real window: files picked from the tree, Start, the question, the
// rows and the progress bar as the run goes, and the exact bytes on disk.

#include <sys/stat.h>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <filesystem>

#include "core/protect/runs.h"
#include "core/protect/strong_format.h"
#include "gui/control_ids.h"
#include "gui/gui_support.h"
#include "gui/processing_list_model.h"

using namespace quillet;
using namespace quillet::gui;
using namespace quillet::testing;

namespace {

RunContext ContextOf(StartedWindow& window) {
    // Carries the window's own key material, serial, paths and key secret, so VerifyProtectedFile
    // checks files against what the window used.
    RunContext context{window.dlg().keyMaterial(), window.dlg().volumeSerial(), window.dlg().paths()};
    context.keySecret = window.dlg().keySecret();
    return context;
}

struct Sources {
    // The exact bytes written for a.bin, d/x.bin and d/y.bin, kept for comparing restores.
    std::vector<std::uint8_t> a, x, y;
};

Sources WriteSources(StartedWindow& window) {
    MakeFolders(window.work("d"));
    // Random contents with distinct seeds 1, 2 and 3 and sizes 3000, 70000 and 1030 bytes, so no
    // two sources match.
    Sources sources{RandomBytes(3000, 1), RandomBytes(70000, 2), RandomBytes(1030, 3)};
    WriteFile(window.work("a.bin"), sources.a);
    WriteFile(window.work("d/x.bin"), sources.x);
    WriteFile(window.work("d/y.bin"), sources.y);
    // A 100-byte file the encrypt run reports as too small.
    WriteFile(window.work("small"), std::string(100, 's'));
    return sources;
}

}  // namespace

class RunsTest : public QObject {
    Q_OBJECT
private slots:
    void encryptsThenRestoresWithAndWithoutDeleting();
    void wrongKeyAndOtherVolumeRestoreNothing();
    void strongRunsWriteTheStrongKindAndRestoringTakesBothKinds();
    void aFailureShowsTheSystemsReason();
    void answeringNoChangesNothing();
    void startOnTheHelpTabOnlyAsksForARealTab();
    void closingDuringARunLeavesNothingHalfWritten();
};

void RunsTest::encryptsThenRestoresWithAndWithoutDeleting() {
    StartedWindow window;
    const Sources sources = WriteSources(window);
    QVERIFY(window.start());
    QVERIFY(window.waitIdle());
    // A double click adds one file. The right-click item on folder d adds both of its files.
    window.doubleClickTree(QStringLiteral("a.bin"));
    window.rightClickTree(window.onLabel(QStringLiteral("d")), QStringLiteral("添加"));
    window.doubleClickTree(QStringLiteral("small"));
    // A skip of 10 leaves the first 10 bytes of each file in clear.
    window.control<QLineEdit>(IDC_SKIP)->setText(QStringLiteral("10"));
    window.control<QCheckBox>(IDC_DELETE_AFTER)->setChecked(true);
    auto* progress = window.control<QProgressBar>(IDC_PROGRESS);
    // Records every value the bar takes during the run.
    QSignalSpy positions(progress, &QProgressBar::valueChanged);

    QVERIFY(window.pressStart());
    QCOMPARE(window.prompter.texts(), QStringList{"确定要加密？"});
    QCOMPARE(window.prompter.boxes.front().icon, BoxIcon::Warning);
    QCOMPARE(window.prompter.boxes.front().buttons, BoxButtons::YesNo);
    QCOMPARE(window.prompter.boxes.front().caption, AppTitle());

    const QStringList names = window.names();
    // The row of small is looked up by name instead of assuming a position.
    const int small = static_cast<int>(names.indexOf(QStringLiteral("small")));
    for (int row = 0; row < names.size(); ++row) {
        // The too-small row keeps its check, and every other row is unchecked.
        QCOMPARE(window.statuses()[row], row == small ? QStringLiteral("文件体积太小") : QStringLiteral("加密成功"));
        QCOMPARE(window.checks()[row], row == small);
    }
    // Four rows give a maximum of 4. The four emissions 1 to 4 show one step per row, the
    // too-small row included.
    QCOMPARE(progress->maximum(), 4);
    QCOMPARE(progress->value(), 4);
    QCOMPARE(positions.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(positions[i].front().toInt(), i + 1);
    }
    QVERIFY(window.dlg().control(IDC_START)->isEnabled());

    // The originals are gone; their protected copies check out, with the first 10 bytes in clear.
    QCOMPARE(ListTree(window.workDir()),
             (std::vector<std::string>{".Protected/", ".Protected/a.bin", ".Protected/d/", ".Protected/d/x.bin",
                                       ".Protected/d/y.bin", ".Protected/desktop.ini", "small"}));
    const RunContext context = ContextOf(window);
    for (const char* name : {"a.bin", "d/x.bin", "d/y.bin"}) {
        QCOMPARE(VerifyProtectedFile(window.work(std::string(".Protected/") + name), context), RowStatus::Verified);
    }
    const std::vector<std::uint8_t> protectedA = ReadFile(window.work(".Protected/a.bin"));
    // The clear bytes start at offset 16 of the protected a.bin, after what the default cipher
    // writes first.
    QVERIFY(std::equal(sources.a.begin(), sources.a.begin() + 10, protectedA.begin() + 16));

    // Restored without deleting: the protected copies stay.
    window.clickTab(1);
    QVERIFY(window.waitIdle());
    QCOMPARE(window.control<QCheckBox>(IDC_DELETE_AFTER)->text(), QStringLiteral("解密后删除密件"));
    // With the delete setting off, the protected copies must survive the restore.
    window.control<QCheckBox>(IDC_DELETE_AFTER)->setChecked(false);
    window.rightClickTree(window.onLabel(QStringLiteral("a.bin")), QStringLiteral("添加"));
    window.rightClickTree(window.onLabel(QStringLiteral("d")), QStringLiteral("添加"));
    // Clears the recorded values so only the decrypt run's progress is seen.
    positions.clear();
    QVERIFY(window.pressStart());
    QCOMPARE(window.prompter.texts().back(), QStringLiteral("确定要解密？"));
    QCOMPARE(window.statuses(), (QStringList{"解密成功", "解密成功", "解密成功"}));
    QCOMPARE(window.checks(), (QList<bool>{false, false, false}));
    QCOMPARE(progress->maximum(), 4);
    QCOMPARE(progress->value(), 4);
    QCOMPARE(ReadFile(window.work("a.bin")), sources.a);
    QCOMPARE(ReadFile(window.work("d/x.bin")), sources.x);
    QCOMPARE(ReadFile(window.work("d/y.bin")), sources.y);
    QVERIFY(PathExists(window.work(".Protected/d/x.bin")));

    // With the delete setting, a second restore first meets the restored files, then goes through
    // once they are out of the way, and deletes the protected copies.
    window.control<QCheckBox>(IDC_DELETE_AFTER)->setChecked(true);
    // Rechecks every row, since the previous run unchecked them.
    window.clickButton(IDC_CHECK_ALL);
    QVERIFY(window.pressStart());
    // Each row meets the file restored earlier and is not overwritten.
    QCOMPARE(window.statuses(),
             (QStringList{"已经存在一个相同名字的文件", "已经存在一个相同名字的文件", "已经存在一个相同名字的文件"}));
    for (const char* name : {"a.bin", "d/x.bin", "d/y.bin"}) {
        std::filesystem::remove(window.work(name));
    }
    // The run unchecked every row it took up, whatever came of it.
    QCOMPARE(window.checks(), (QList<bool>{false, false, false}));
    window.clickButton(IDC_CHECK_ALL);
    QVERIFY(window.pressStart());
    QCOMPARE(window.statuses(), (QStringList{"解密成功", "解密成功", "解密成功"}));
    QCOMPARE(ReadFile(window.work("d/x.bin")), sources.x);
    // Once restored with delete on, the protected copies are gone, the emptied d folder included,
    // and only the settings file is left.
    QCOMPARE(ListTree(window.work(".Protected")), std::vector<std::string>{"desktop.ini"});
}

void RunsTest::wrongKeyAndOtherVolumeRestoreNothing() {
    // One directory is shared by all the windows, so later windows see the first window's
    // protected file.
    TempDir shared;
    {
        StartedWindow first(kTestSerial, shared.path());
        WriteSources(first);
        QVERIFY(first.start(QStringLiteral("abcd")));
        QVERIFY(first.waitIdle());
        first.doubleClickTree(QStringLiteral("a.bin"));
        // Binds the file to kTestSerial with the key abcd.
        first.control<QCheckBox>(IDC_BIND_DISK)->setChecked(true);
        first.control<QCheckBox>(IDC_DELETE_AFTER)->setChecked(true);
        QVERIFY(first.pressStart());
        QCOMPARE(first.statuses(), QStringList{"加密成功"});
        // Closes the first window before any other window opens the same directory.
        first.dlg().close();
    }
    const std::vector<std::uint8_t> protectedBytes = ReadFile(shared / ".Protected/a.bin");
    struct Case {
        const char* key;
        std::uint32_t serial;
    };
    // The attempts are a wrong key on the right serial, the right key on another serial, and the
    // right key with no serial. All must fail the same way.
    for (const Case& attempt : {Case{"wxyz", kTestSerial}, Case{"abcd", kTestSerial + 1}, Case{"abcd", 0}}) {
        StartedWindow second(attempt.serial, shared.path());
        QVERIFY(second.start(QString::fromLatin1(attempt.key)));
        QVERIFY(second.waitIdle());
        second.clickTab(1);
        QVERIFY(second.waitIdle());
        second.doubleClickTree(QStringLiteral("a.bin"));
        second.control<QCheckBox>(IDC_DELETE_AFTER)->setChecked(true);
        QVERIFY(second.pressStart());
        QCOMPARE(second.statuses(), QStringList{"文件密码错误"});
        // Even with delete on, nothing is restored, the row is unchecked and the protected bytes
        // are unchanged.
        QCOMPARE(second.checks(), QList<bool>{false});
        QVERIFY(!PathExists(shared / "a.bin"));
        QCOMPARE(ReadFile(shared / ".Protected/a.bin"), protectedBytes);
        second.dlg().close();
    }
}

void RunsTest::strongRunsWriteTheStrongKindAndRestoringTakesBothKinds() {
    StartedWindow window;
    const Sources sources = WriteSources(window);
    QVERIFY(window.start());
    QVERIFY(window.waitIdle());
    window.doubleClickTree(QStringLiteral("a.bin"));
    // The first run uses the default cipher, combo index 0.
    QVERIFY(window.pressStart());
    // Clears the list so the second run takes only the d files.
    window.clickButton(IDC_CLEAR);
    auto* combo = window.control<QComboBox>(IDC_CIPHER);
    // The second combo item. These files are checked below to be of the strong kind.
    combo->setCurrentIndex(1);
    window.rightClickTree(window.onLabel(QStringLiteral("d")), QStringLiteral("添加"));
    window.control<QCheckBox>(IDC_BIND_DISK)->setChecked(true);
    QVERIFY(window.pressStart());
    QCOMPARE(window.statuses(), (QStringList{"加密成功", "加密成功"}));

    // a.bin is of the legacy kind; the files of the second run are strong, and bound.
    QCOMPARE(ReadFile(window.work(".Protected/a.bin")).front(), std::uint8_t{0x01});
    for (const char* name : {"d/x.bin", "d/y.bin"}) {
        const std::vector<std::uint8_t> stored = ReadFile(window.work(std::string(".Protected/") + name));
        QCOMPARE(CipherKindOfFirstByte(stored.front()), CipherKind::Strong);
        // Bound strong files start with kBoundMark.
        QCOMPARE(stored.front(), StrongHeader::kBoundMark);
        // The stored length follows from the plain size with a skip of 0.
        QCOMPARE(stored.size(), StrongFileLength(ReadFile(window.work(name)).size(), 0));
    }

    // One decryption run restores both kinds, whatever the combo box says.
    for (const char* name : {"a.bin", "d/x.bin", "d/y.bin"}) {
        // Removing the plain files avoids the name clash seen in the first test.
        std::filesystem::remove(window.work(name));
    }
    window.clickTab(1);
    QVERIFY(window.waitIdle());
    window.rightClickTree(window.onLabel(QStringLiteral("a.bin")), QStringLiteral("添加"));
    window.rightClickTree(window.onLabel(QStringLiteral("d")), QStringLiteral("添加"));
    // The combo still shows index 1, yet the legacy a.bin is restored along with the strong files.
    QVERIFY(window.pressStart());
    QCOMPARE(window.statuses(), (QStringList{"解密成功", "解密成功", "解密成功"}));
    QCOMPARE(ReadFile(window.work("a.bin")), sources.a);
    QCOMPARE(ReadFile(window.work("d/x.bin")), sources.x);
    QCOMPARE(ReadFile(window.work("d/y.bin")), sources.y);
}

void RunsTest::aFailureShowsTheSystemsReason() {
    StartedWindow window;
    // A named pipe shows up in the tree, but the run fails when it reads it.
    QVERIFY(::mkfifo(window.work("pipe").c_str(), 0600) == 0);
    QVERIFY(window.start());
    QVERIFY(window.waitIdle());
    window.doubleClickTree(QStringLiteral("pipe"));
    QVERIFY(window.pressStart());
    QCOMPARE(window.statuses(), QStringList{"读取文件失败"});
    // The system's reason is the tooltip of the status column, column 2. Column 0 carries no
    // tooltip.
    const QString reason = window.dlg().listModel().index(0, 2).data(Qt::ToolTipRole).toString();
    QVERIFY2(!reason.isEmpty(), "the status has no reason");
    QVERIFY(window.dlg().listModel().index(0, 0).data(Qt::ToolTipRole).isNull());
}

void RunsTest::answeringNoChangesNothing() {
    StartedWindow window;
    WriteSources(window);
    QVERIFY(window.start());
    QVERIFY(window.waitIdle());
    window.doubleClickTree(QStringLiteral("a.bin"));
    // Answering No leaves the row waiting, writes nothing into .Protected, starts no worker and
    // leaves the controls usable.
    QVERIFY(window.pressStart(BoxAnswer::No));
    QCOMPARE(window.statuses(), QStringList{"等待"});
    QCOMPARE(ListTree(window.work(".Protected")), std::vector<std::string>{"desktop.ini"});
    QVERIFY(!window.dlg().workerRunning());
    QVERIFY(window.dlg().control(IDC_START)->isEnabled());
    QVERIFY(window.dlg().control(IDC_SKIP)->isEnabled());
}

void RunsTest::startOnTheHelpTabOnlyAsksForARealTab() {
    StartedWindow window;
    WriteSources(window);
    QVERIFY(window.start());
    QVERIFY(window.waitIdle());
    window.doubleClickTree(QStringLiteral("a.bin"));
    // A folder in place of the help document keeps the tab bar on the help tab. Its error box is
    // then cleared so only the next message counts.
    MakeFolders(window.work("帮助文档.txt"));
    window.clickTab(2);
    window.prompter.boxes.clear();

    // clickButton rather than pressStart, since no confirmation question is expected.
    window.clickButton(IDC_START);
    QVERIFY(!window.dlg().workerRunning());
    QCOMPARE(window.prompter.texts(), QStringList{"请先选择“加密”或“解密”选项卡，再按“开始”。"});
    QCOMPARE(window.statuses(), QStringList{"等待"});
    QCOMPARE(ListTree(window.work(".Protected")), std::vector<std::string>{"desktop.ini"});
    QVERIFY(window.dlg().control(IDC_START)->isEnabled());
}

void RunsTest::closingDuringARunLeavesNothingHalfWritten() {
    StartedWindow window;
    // 48 << 20 is 50331648 bytes, enough to keep the run going when the close arrives.
    const std::vector<std::uint8_t> big = RandomBytes(48u << 20, 7);
    WriteFile(window.work("big.bin"), big);
    QVERIFY(window.start());
    QVERIFY(window.waitIdle());
    window.doubleClickTree(QStringLiteral("big.bin"));
    window.control<QCheckBox>(IDC_DELETE_AFTER)->setChecked(true);
    QSignalSpy ended(&window.dlg(), &QDialog::finished);

    // The answer is queued before the click because the question is asked inside it.
    window.prompter.answers.push_back(BoxAnswer::Yes);
    window.clickButton(IDC_START);
    QVERIFY(window.dlg().workerRunning());
    // The close is deferred until the worker has stopped.
    window.dlg().close();
    QVERIFY(window.dlg().isVisible());
    // Waits up to 30 seconds for the run to stop and the window to finish.
    QVERIFY(ended.wait(30000));
    QVERIFY(!window.dlg().workerRunning());

    // The run stopped before it finished: the source is whole, and nothing else was left.
    QCOMPARE(ListTree(window.workDir()),
             (std::vector<std::string>{".Protected/", ".Protected/desktop.ini", "big.bin"}));
    QCOMPARE(ReadFile(window.work("big.bin")), big);
    QCOMPARE(window.statuses(), QStringList{"等待"});
    // The row keeps its initial status and its check, as if never taken up.
    QCOMPARE(window.checks(), QList<bool>{true});
}

QTEST_MAIN(RunsTest)
#include "runs_test.moc"
