// The tree's commands and the list's buttons, driven through the real window.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <QTabBar>
#include <QTest>
#include <QTreeView>

#include <filesystem>

#include "gui/control_ids.h"
#include "gui/gui_support.h"
#include "gui/processing_list_model.h"

using namespace quillet;
using namespace quillet::gui;
using namespace quillet::testing;

namespace {

// Makes a file that not even root can delete, for as long as the object lives.
class ImmutableFile {
public:
    // The flag is set on construction. m_set records whether that worked, so the destructor clears
    // only a flag this object set, and a test can call set() to skip where the file system or its
    // privileges refuse.
    explicit ImmutableFile(std::string path) : m_path(std::move(path)) { m_set = setFlag(true); }
    ~ImmutableFile() {
        if (m_set) {
            setFlag(false);
        }
    }
    [[nodiscard]] bool set() const { return m_set; }

private:
    // Reads the current attribute flags and writes them back with only the immutable bit changed,
    // so any other flags on the file survive. If the read fails, the && skips the write and the
    // result is false; the descriptor is closed on every path after a successful open.
    bool setFlag(bool on) {
        const int fd = ::open(m_path.c_str(), O_RDONLY);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }
    std::string m_path;
    bool m_set = false;
};

// The expected result of rightClickTree when no command on the tree's menu is greyed out, in menu
// order.
const QStringList kAllCommands{"添加", "刷新", "删除"};

}  // namespace

class TreeCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void doubleClickAddsFilesAndEmptyFoldersOnce();
    void addOnAFolderAddsEveryLeafInTreeOrder();
    void contextMenuGreysAddAndDeleteOffTheLabel();
    void listButtonsCheckInvertAndClear();
    void refreshAndTabSwitchEmptyTheListAndRescan();
    void deleteRemovesWhatItCanAndTheWholeBranch();
    void deleteRemovesAFolderLinkAsALink();
};

// Double-clicking a file adds it as a checked, waiting row. A second double-click on a row already
// in the list changes only its status, leaving its check mark and the row count as they were.
void TreeCommandsTest::doubleClickAddsFilesAndEmptyFoldersOnce() {
    StartedWindow window;
    WriteFile(window.work("a.txt"), std::string(1500, 'a'));
    MakeFolders(window.work("full"));
    WriteFile(window.work("full/inner.txt"), std::string(10, 'i'));
    MakeFolders(window.work("empty"));
    QVERIFY(window.start());
    QVERIFY(window.waitIdle());

    window.doubleClickTree(QStringLiteral("a.txt"));
    QCOMPARE(window.names(), QStringList{"a.txt"});
    QCOMPARE(window.statuses(), QStringList{"等待"});
    QCOMPARE(window.checks(), QList<bool>{true});
    // Column 1 holds the size: the 1500-byte file shows as "1KB".
    QCOMPARE(window.dlg().listModel().index(0, 1).data().toString(), QStringLiteral("1KB"));

    // The row is unchecked first, to show that the repeated add does not check the existing row
    // again.
    window.setChecked(0, false);
    window.doubleClickTree(QStringLiteral("a.txt"));
    QCOMPARE(window.statuses(), QStringList{"自动去除重复项"});
    QCOMPARE(window.checks(), QList<bool>{false});

    // A folder with children opens instead of being added; an empty one is added itself.
    window.doubleClickTree(QStringLiteral("full"));
    QCOMPARE(window.names(), QStringList{"a.txt"});
    window.doubleClickTree(QStringLiteral("empty"));
    QCOMPARE(window.names(), (QStringList{"a.txt", "empty"}));
    // An empty folder's size cell is an empty string.
    QCOMPARE(window.dlg().listModel().index(1, 1).data().toString(), QString());
    // Adding rows by double-click does not start the worker.
    QVERIFY(!window.dlg().workerRunning());
}

// top holds one, two, sub (with three and deeper/four) and the empty folder void, so its leaves
// are one, two, three, four and void: five rows.
void TreeCommandsTest::addOnAFolderAddsEveryLeafInTreeOrder() {
    StartedWindow window;
    MakeFolders(window.work("top/sub/deeper"));
    MakeFolders(window.work("top/void"));
    for (const char* name : {"top/one", "top/two", "top/sub/three", "top/sub/deeper/four"}) {
        WriteFile(window.work(name), std::string(2000, 'x'));
    }
    QVERIFY(window.start());
    QVERIFY(window.waitIdle());
    // three is added first, so the folder add meets it as a duplicate: the row keeps its first
    // place and only its status changes, while the other four are added as waiting.
    window.doubleClickTree(QStringLiteral("top/sub/three"));

    // The last argument picks that command from the menu; on a folder label all three commands are
    // offered.
    QCOMPARE(window.rightClickTree(window.onLabel(QStringLiteral("top")), QStringLiteral("添加")), kAllCommands);
    // The rows follow the tree depth first; only items without children become rows.
    QStringList leaves;
    for (const QString& label : window.treeLabels()) {
        const QString name = label.trimmed();
        // Drops the three folders that have children and keeps the empty folder void as a leaf;
        // trimmed() removes whatever padding treeLabels puts around a label.
        if (name != "top" && name != "sub" && name != "deeper") {
            leaves << name;
        }
    }
    // three moves to the front because the row from the earlier double-click keeps its place.
    leaves.removeAll(QStringLiteral("three"));
    leaves.prepend(QStringLiteral("three"));
    QCOMPARE(window.names(), leaves);
    QCOMPARE(window.names().size(), 5);
    QCOMPARE(window.statuses().front(), QStringLiteral("自动去除重复项"));
    QCOMPARE(window.statuses().count(QStringLiteral("等待")), 4);
}

// Where the right click lands decides both what the menu offers and what ends up selected.
void TreeCommandsTest::contextMenuGreysAddAndDeleteOffTheLabel() {
    StartedWindow window;
    WriteFile(window.work("a.txt"), std::string(1500, 'a'));
    QVERIFY(window.start());
    QVERIFY(window.waitIdle());

    QCOMPARE(window.rightClickTree(window.onLabel(QStringLiteral("a.txt"))), kAllCommands);
    QCOMPARE(window.selectedLabel(), QStringLiteral("a.txt"));

    // On the same row but past the text, only refresh is offered and the earlier selection stays.
    QCOMPARE(window.rightClickTree(window.rightOfLabel(QStringLiteral("a.txt"))), QStringList{"刷新"});
    QCOMPARE(window.selectedLabel(), QStringLiteral("a.txt"));

    // In the blank space below the items, the selection is cleared as well.
    QCOMPARE(window.rightClickTree(window.belowItems()), QStringList{"刷新"});
    QCOMPARE(window.selectedLabel(), QString());
}

// With three rows, unchecking row 1 gives true, false, true; each invert flips every row, so two
// inverts return to that state, and check all sets every row.
void TreeCommandsTest::listButtonsCheckInvertAndClear() {
    StartedWindow window;
    for (const char* name : {"a", "b", "c"}) {
        WriteFile(window.work(name), std::string(1500, 'x'));
    }
    QVERIFY(window.start());
    QVERIFY(window.waitIdle());
    // An empty list stays empty.
    for (int id : {IDC_CHECK_ALL, IDC_INVERT, IDC_CLEAR}) {
        window.clickButton(id);
    }
    QVERIFY(window.names().isEmpty());

    for (const char* name : {"a", "b", "c"}) {
        window.doubleClickTree(QString::fromLatin1(name));
    }
    window.setChecked(1, false);
    window.clickButton(IDC_INVERT);
    QCOMPARE(window.checks(), (QList<bool>{false, true, false}));
    window.clickButton(IDC_INVERT);
    QCOMPARE(window.checks(), (QList<bool>{true, false, true}));
    window.clickButton(IDC_CHECK_ALL);
    QCOMPARE(window.checks(), (QList<bool>{true, true, true}));
    // The radio mark is already on "全选"; a second click still checks every row.
    window.setChecked(2, false);
    window.clickButton(IDC_CHECK_ALL);
    QCOMPARE(window.checks(), (QList<bool>{true, true, true}));
    // Check all followed by invert leaves all three rows unchecked.
    window.clickButton(IDC_CHECK_ALL);
    window.clickButton(IDC_INVERT);
    QCOMPARE(window.checks(), (QList<bool>{false, false, false}));

    // Clear empties only the list: the tree keeps its three labels and the start button stays
    // enabled.
    window.clickButton(IDC_CLEAR);
    QVERIFY(window.names().isEmpty());
    QVERIFY(window.dlg().control(IDC_START)->isEnabled());
    QCOMPARE(window.treeLabels().size(), 3);
}

// Both a refresh and a tab switch drop the list's rows. The refresh also rescans, so "later",
// written after the start, appears as a second tree label.
void TreeCommandsTest::refreshAndTabSwitchEmptyTheListAndRescan() {
    StartedWindow window;
    WriteFile(window.work("a"), std::string(1500, 'x'));
    QVERIFY(window.start());
    QVERIFY(window.waitIdle());
    window.doubleClickTree(QStringLiteral("a"));
    WriteFile(window.work("later"), std::string(1500, 'y'));

    QCOMPARE(window.rightClickTree(window.belowItems(), QStringLiteral("刷新")), QStringList{"刷新"});
    QVERIFY(window.waitIdle());
    QVERIFY(window.names().isEmpty());
    QCOMPARE(window.treeLabels().size(), 2);

    window.doubleClickTree(QStringLiteral("later"));
    // After "later" is added, switching to tab 1 and back to tab 0 each leave the list empty once
    // the rescan has settled.
    window.clickTab(1);
    QVERIFY(window.waitIdle());
    QVERIFY(window.names().isEmpty());
    window.clickTab(0);
    QVERIFY(window.waitIdle());
    QVERIFY(window.names().isEmpty());
}

// doomed holds a folder with a file (gone), an empty folder (hollow), a loose file, and an
// undeletable file two levels down under keep; other lies outside the branch.
void TreeCommandsTest::deleteRemovesWhatItCanAndTheWholeBranch() {
    StartedWindow window;
    MakeFolders(window.work("doomed/keep/inner"));
    MakeFolders(window.work("doomed/gone"));
    MakeFolders(window.work("doomed/hollow"));
    WriteFile(window.work("doomed/gone/x"), std::string(1500, 'x'));
    WriteFile(window.work("doomed/keep/inner/stuck"), std::string(1500, 's'));
    WriteFile(window.work("doomed/keep/loose"), std::string(1500, 'l'));
    WriteFile(window.work("other"), std::string(1500, 'o'));
    // The file is made undeletable before start, so the first scan already sees it. The flag is
    // cleared again when stuck goes out of scope at the end of the test.
    const ImmutableFile stuck(window.work("doomed/keep/inner/stuck"));
    if (!stuck.set()) {
        QSKIP("this file system cannot make a file undeletable");
    }
    QVERIFY(window.start());
    QVERIFY(window.waitIdle());
    window.doubleClickTree(QStringLiteral("other"));
    window.doubleClickTree(QStringLiteral("doomed/keep/inner/stuck"));
    window.doubleClickTree(QStringLiteral("doomed/gone/x"));

    // Deleting doomed removes gone, hollow and loose but keeps stuck, together with keep and
    // inner, which cannot be removed while they are not empty.
    window.rightClickTree(window.onLabel(QStringLiteral("doomed")), QStringLiteral("删除"));

    // The file that could not go stays, with the folders above it; everything else is gone.
    QCOMPARE(ListTree(window.workDir()),
             (std::vector<std::string>{".Protected/", ".Protected/desktop.ini", "doomed/", "doomed/keep/",
                                       "doomed/keep/inner/", "doomed/keep/inner/stuck", "other"}));
    // The whole doomed branch leaves the tree even though part of it stays on disk, and the rows
    // for stuck and x leave the list.
    QCOMPARE(window.treeLabels(), QStringList{"other"});
    QCOMPARE(window.names(), QStringList{"other"});
    // The partial failure shows no message box, and the tree is enabled again once the delete is
    // done.
    QVERIFY(window.prompter.boxes.empty());
    QVERIFY(window.dlg().control(IDC_TREE)->isEnabled());
}

void TreeCommandsTest::deleteRemovesAFolderLinkAsALink() {
    StartedWindow window;
    TempDir outside;
    WriteFile(outside / "precious", std::string(1500, 'p'));
    // The link points at a folder outside the work folder, which holds a file that must survive
    // the delete.
    std::filesystem::create_directory_symlink(outside.path(), window.work("link"));
    QVERIFY(window.start());
    QVERIFY(window.waitIdle());
    window.rightClickTree(window.onLabel(QStringLiteral("link")), QStringLiteral("删除"));
    // PathExists does not follow links, so this checks that the link itself is gone, while the
    // file in its target is still there.
    QVERIFY(!PathExists(window.work("link")));
    QVERIFY(PathExists(outside / "precious"));
    QVERIFY(window.treeLabels().isEmpty());
}

QTEST_MAIN(TreeCommandsTest)
#include "tree_commands_test.moc"
