/*
 * Implements the helpers that drive the real main window and its dialogs in GUI tests.
 * RecordingPrompter and RecordingOpener install themselves as the program's message-box and
 * document-open hooks in their constructors, and clear those hooks in their destructors. KeyTyper
 * and rightClickTree act from timers, because the key dialog and the context menu run their own
 * loops that a direct call would block in. StartedWindow owns the dialog and points it at a
 * temporary or shared working directory. Its queries read the tree and list models back for
 * assertions.
 */
#include "gui/gui_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "gui/control_ids.h"
#include "gui/file_tree_model.h"
#include "gui/login_dlg.h"
#include "gui/processing_list_model.h"

namespace quillet::testing {

// Returns the ids from kBusyControls whose control is disabled, in that array's order.
QList<int> DisabledBusyControls(const gui::CQuilletDlg& dlg) {
    QList<int> disabled;
    for (int id : kBusyControls) {
        if (!dlg.control(id)->isEnabled()) {
            disabled << id;
        }
    }
    return disabled;
}

RecordingPrompter::RecordingPrompter() {
    gui::SetPrompter(this);
}
RecordingPrompter::~RecordingPrompter() {
    gui::SetPrompter(nullptr);
}

// Each box is recorded before it is answered. Queued answers are used first in, first out; once
// none are left, a Yes/No box gets Yes and any other box gets Ok.
gui::BoxAnswer RecordingPrompter::ask(const gui::BoxRequest& request) {
    boxes.push_back(request);
    if (!answers.empty()) {
        const gui::BoxAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    return request.buttons == gui::BoxButtons::YesNo ? gui::BoxAnswer::Yes : gui::BoxAnswer::Ok;
}

QStringList RecordingPrompter::texts() const {
    QStringList list;
    for (const auto& box : boxes) {
        list << box.text;
    }
    return list;
}

RecordingOpener::RecordingOpener() {
    // The hook records the path and reports success without opening anything; the destructor
    // resets it to an empty function.
    gui::SetDocumentOpener([this](const QString& path) {
        opened << path;
        return true;
    });
}
RecordingOpener::~RecordingOpener() {
    gui::SetDocumentOpener({});
}

// A null confirm, which is the default, copies the key so one argument fills both edits; an empty
// but non-null confirm stays empty.
KeyTyper::KeyTyper(QString key, QString confirm, bool pressEscape)
    : m_key(std::move(key)),
      m_confirm(confirm.isNull() ? m_key : std::move(confirm)),
      m_pressEscape(pressEscape),
      m_timer(std::make_unique<QTimer>()) {
    // The key dialog runs its own modal loop; the timer fires inside it and answers once it shows.
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { tryAnswer(); });
    // A repeating 1 ms timer polls until the key dialog is visible.
    m_timer->start(1);
}

// Defined here, where QTimer is complete, because the header only forward-declares it and
// unique_ptr must see the full type to delete it.
KeyTyper::~KeyTyper() = default;

// Each tick scans the top-level windows for a visible key dialog and does nothing until one shows.
// The first dialog found stops the timer, so the dialog is answered only once.
void KeyTyper::tryAnswer() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* login = qobject_cast<gui::CLoginDlg*>(window);
        if (login == nullptr || !login->isVisible()) {
            continue;
        }
        m_timer->stop();
        m_answered = true;
        if (m_pressEscape) {
            QTest::keyClick(login, Qt::Key_Escape);
            return;
        }
        // The edits and the OK button are found by their control names, as the user's typing would
        // reach them.
        login->findChild<QLineEdit*>(gui::ControlName(gui::IDC_LOGIN_KEY))->setText(m_key);
        login->findChild<QLineEdit*>(gui::ControlName(gui::IDC_LOGIN_CONFIRM))->setText(m_confirm);
        QTest::mouseClick(login->findChild<QPushButton*>(gui::ControlName(gui::IDC_LOGIN_OK)), Qt::LeftButton);
        if (login->isVisible()) {
            // A refused key leaves the dialog open; end it as a user giving up would.
            login->reject();
        }
        return;
    }
}

// An empty sharedDir gives this window its own temporary directory; otherwise two windows can work
// on one tree.
StartedWindow::StartedWindow(std::uint32_t serial, const std::string& sharedDir)
    : m_workDir(sharedDir.empty() ? m_dir.path() : sharedDir) {
    gui::QuilletDlgOptions options;
    options.splashMs = 1;
    // The strong kind's key derivation at its least cost, so that a test's run takes no time.
    options.strongKdfCost = kLeastKdfCost;
    // The lambda captures its own copy of the path and the serial, not this.
    const std::string dir = m_workDir;
    options.findPlace = [dir, serial] { return StartupPlaceFrom(dir, "/nonexistent/quillet", serial); };
    m_dlg = std::make_unique<gui::CQuilletDlg>(std::move(options));
}

StartedWindow::~StartedWindow() {
    // A worker still running at destruction is waited for before the dialog member is destroyed.
    if (m_dlg->workerRunning()) {
        waitIdle();
    }
}

// The typer must exist before OnInitDialog runs, so that its timer can answer the key dialog from
// inside that dialog's loop. It is destroyed when start returns.
bool StartedWindow::start(const QString& key) {
    KeyTyper typer(key);
    const bool started = m_dlg->OnInitDialog();
    if (started) {
        m_dlg->show();
    }
    return started;
}

// The spy is only created while a worker runs. A worker that has already finished would never emit
// again, and the wait would simply time out.
bool StartedWindow::waitIdle(int timeoutMs) {
    if (!m_dlg->workerRunning()) {
        return true;
    }
    QSignalSpy finished(m_dlg.get(), &gui::CQuilletDlg::workFinished);
    return finished.wait(timeoutMs);
}

// Builds a depth-first preorder list with an explicit stack. Children are pushed last row first,
// so the first row pops first. For example, roots A and B, where A has a child a, give "A", "  a",
// "B".
QStringList StartedWindow::treeLabels() const {
    QStringList labels;
    const QAbstractItemModel& model = m_dlg->treeModel();
    std::vector<std::pair<QModelIndex, int>> pending;
    for (int row = model.rowCount() - 1; row >= 0; --row) {
        pending.emplace_back(model.index(row, 0), 0);
    }
    while (!pending.empty()) {
        auto [index, depth] = pending.back();
        pending.pop_back();
        labels << QString(depth * 2, QLatin1Char(' ')) + index.data().toString();
        for (int row = model.rowCount(index) - 1; row >= 0; --row) {
            pending.emplace_back(model.index(row, 0, index), depth + 1);
        }
    }
    return labels;
}

// Matches one path segment per level against the column-0 text, starting at the roots and taking
// the first matching row. It returns an invalid index as soon as a segment has no match. Each
// matched ancestor is expanded so that the next level is laid out; the final item itself is not
// expanded.
QModelIndex StartedWindow::treeItem(const QString& labelPath) {
    auto* tree = qobject_cast<QTreeView*>(m_dlg->control(gui::IDC_TREE));
    const QAbstractItemModel& model = m_dlg->treeModel();
    QModelIndex parent;
    QModelIndex found;
    for (const QString& label : labelPath.split(QLatin1Char('/'))) {
        found = QModelIndex();
        for (int row = 0; row < model.rowCount(parent); ++row) {
            if (model.index(row, 0, parent).data().toString() == label) {
                found = model.index(row, 0, parent);
                break;
            }
        }
        if (!found.isValid()) {
            return {};
        }
        if (parent.isValid()) {
            tree->expand(parent);
        }
        parent = found;
    }
    tree->scrollTo(found);
    return found;
}

QPoint StartedWindow::onLabel(const QString& labelPath) {
    auto* tree = qobject_cast<QTreeView*>(m_dlg->control(gui::IDC_TREE));
    // 4 pixels in from the item rectangle's left edge, at its vertical centre.
    const QRect rect = tree->visualRect(treeItem(labelPath));
    return {rect.left() + 4, rect.center().y()};
}

QPoint StartedWindow::rightOfLabel(const QString& labelPath) {
    auto* tree = qobject_cast<QTreeView*>(m_dlg->control(gui::IDC_TREE));
    // 30 pixels beyond the width of the last segment's text, measured from the item rectangle's
    // left edge.
    const QRect rect = tree->visualRect(treeItem(labelPath));
    return {rect.left() + tree->fontMetrics().horizontalAdvance(labelPath.section(QLatin1Char('/'), -1)) + 30,
            rect.center().y()};
}

QPoint StartedWindow::belowItems() {
    auto* tree = qobject_cast<QTreeView*>(m_dlg->control(gui::IDC_TREE));
    // 20 pixels in and 3 above the viewport's bottom. This point lies below the items only while
    // the rows do not fill the viewport.
    return {20, tree->viewport()->height() - 3};
}

void StartedWindow::doubleClickTree(const QString& labelPath) {
    auto* tree = qobject_cast<QTreeView*>(m_dlg->control(gui::IDC_TREE));
    const QPoint at = onLabel(labelPath);
    // A single click at the point comes first, then the double click at the same point.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
}

QStringList StartedWindow::rightClickTree(QPoint at, const QString& choose) {
    auto* tree = qobject_cast<QTreeView*>(m_dlg->control(gui::IDC_TREE));
    QStringList enabled;
    // The menu runs its own loop; the timer reads it and picks the command inside that loop.
    QTimer::singleShot(0, [&] {
        // Without an active popup nothing is recorded and nothing runs. Only enabled actions are
        // listed, and the menu is closed before the chosen action is triggered.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            return;
        }
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isEnabled()) {
                enabled << action->text();
                if (action->text() == choose) {
                    chosen = action;
                }
            }
        }
        menu->close();
        if (chosen != nullptr) {
            chosen->trigger();
        }
    });
    // The event carries both the viewport-local point and its global position, as a real
    // right-click would.
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &click);
    return enabled;
}

QString StartedWindow::selectedLabel() const {
    auto* tree = qobject_cast<QTreeView*>(m_dlg->control(gui::IDC_TREE));
    // value(0) yields an invalid index when nothing is selected, and that index's text is empty.
    return tree->selectionModel()->selectedIndexes().value(0).data().toString();
}

bool StartedWindow::pressStart(gui::BoxAnswer answer) {
    // The answer is queued before the click, so Start's question receives it. waitIdle returns
    // true at once when no run began.
    prompter.answers.push_back(answer);
    clickButton(gui::IDC_START);
    return waitIdle();
}

void StartedWindow::clickButton(int id) {
    QTest::mouseClick(qobject_cast<QAbstractButton*>(m_dlg->control(id)), Qt::LeftButton);
}

void StartedWindow::clickTab(int index) {
    auto* tabs = qobject_cast<QTabBar*>(m_dlg->control(gui::IDC_TAB));
    // Clicks the centre of the tab's rectangle.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
}

QStringList StartedWindow::statuses() const {
    QStringList texts;
    const QAbstractItemModel& model = m_dlg->listModel();
    for (int row = 0; row < model.rowCount(); ++row) {
        // Column 2 of the list holds the status text; column 0 holds the name and the check state.
        texts << model.index(row, 2).data().toString();
    }
    return texts;
}

QList<bool> StartedWindow::checks() const {
    QList<bool> marks;
    const QAbstractItemModel& model = m_dlg->listModel();
    for (int row = 0; row < model.rowCount(); ++row) {
        marks << (model.index(row, 0).data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked);
    }
    return marks;
}

QStringList StartedWindow::names() const {
    QStringList texts;
    const QAbstractItemModel& model = m_dlg->listModel();
    for (int row = 0; row < model.rowCount(); ++row) {
        texts << model.index(row, 0).data().toString();
    }
    return texts;
}

void StartedWindow::setChecked(int row, bool checked) {
    QAbstractItemModel& model = m_dlg->listModel();
    model.setData(model.index(row, 0), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

}  // namespace quillet::testing
