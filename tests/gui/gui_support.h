#pragma once

// Helpers for driving the real window in tests: answers to message boxes, the key typed into the
// real key dialog, and a main window started on a temporary working directory.

#include <QModelIndex>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "gui/quillet_dlg.h"
#include "gui/ui_hooks.h"
#include "support/temp_dir.h"

class QTimer;

namespace quillet::testing {

// Records every message box and answers it: with the queued answers first, then OK or Yes.
class RecordingPrompter : public gui::Prompter {
public:
    RecordingPrompter();
    ~RecordingPrompter() override;

    gui::BoxAnswer ask(const gui::BoxRequest& request) override;

    std::vector<gui::BoxRequest> boxes;
    std::deque<gui::BoxAnswer> answers;

    [[nodiscard]] QStringList texts() const;
};

// Records the documents the program asks the desktop to open.
class RecordingOpener {
public:
    RecordingOpener();
    ~RecordingOpener();
    QStringList opened;
};

// Types the key into the key dialog as soon as it shows, then presses its button, or Esc when
// the key is empty. Lives until the key dialog has been answered once.
class KeyTyper {
public:
    explicit KeyTyper(QString key, QString confirm = {}, bool pressEscape = false);
    ~KeyTyper();
    [[nodiscard]] bool answered() const { return m_answered; }

private:
    void tryAnswer();
    QString m_key;
    QString m_confirm;
    bool m_pressEscape = false;
    bool m_answered = false;
    std::unique_ptr<QTimer> m_timer;
};

inline constexpr std::uint32_t kTestSerial = 0x1234ABCD;

// The controls the busy state governs, and those of them that are disabled now.
inline constexpr int kBusyControls[] = {1002, 1003, 1004, 1006, 1007, 1008, 1009, 1011, 1013, 1010, 1012};
[[nodiscard]] QList<int> DisabledBusyControls(const gui::CQuilletDlg& dlg);

// A main window started with a short splash on its own temporary working directory, or on one
// that another window uses too.
class StartedWindow {
public:
    explicit StartedWindow(std::uint32_t serial = kTestSerial, const std::string& sharedDir = {});
    ~StartedWindow();

    // Runs the start-up sequence with this key; returns what it returned.
    bool start(const QString& key = QStringLiteral("abcd"));
    // Waits until the running worker has ended; false on a time-out.
    bool waitIdle(int timeoutMs = 20000);

    [[nodiscard]] std::string work(const std::string& relative) const { return m_workDir + "/" + relative; }
    [[nodiscard]] const std::string& workDir() const { return m_workDir; }
    gui::CQuilletDlg& dlg() { return *m_dlg; }
    template <class T>
    T* control(int id) {
        return qobject_cast<T*>(m_dlg->control(id));
    }
    // The labels of the tree's items, depth first, with two spaces of indent per level.
    [[nodiscard]] QStringList treeLabels() const;

    // The tree item with this path of labels ("docs/a.txt"), opened and scrolled into view.
    QModelIndex treeItem(const QString& labelPath);
    // Points in the tree's viewport: on an item's label, right of its label, below every item.
    QPoint onLabel(const QString& labelPath);
    QPoint rightOfLabel(const QString& labelPath);
    QPoint belowItems();
    void doubleClickTree(const QString& labelPath);
    // Right-clicks the tree at a point; returns the texts of the menu's enabled commands and runs
    // the command named choose, if any.
    QStringList rightClickTree(QPoint at, const QString& choose = {});
    // The selected tree item's label, or an empty text when nothing is selected.
    [[nodiscard]] QString selectedLabel() const;

    // Presses Start and answers its question; waits for the run when it starts one.
    bool pressStart(gui::BoxAnswer answer = gui::BoxAnswer::Yes);
    void clickButton(int id);
    // Clicks a tab as the user does; a tab that starts a scan leaves the window busy until it ends.
    void clickTab(int index);

    // The list's rows: status texts, check boxes, names.
    [[nodiscard]] QStringList statuses() const;
    [[nodiscard]] QList<bool> checks() const;
    [[nodiscard]] QStringList names() const;
    void setChecked(int row, bool checked);

    RecordingPrompter prompter;
    RecordingOpener opener;

private:
    TempDir m_dir;
    std::string m_workDir;
    std::unique_ptr<gui::CQuilletDlg> m_dlg;
};

}  // namespace quillet::testing
