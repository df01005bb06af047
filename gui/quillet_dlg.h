#pragma once

#include <QDialog>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/browse/processing_list.h"
#include "core/key/key_material.h"
#include "core/protect/protected_folder.h"
#include "core/protect/startup.h"
#include "core/protect/strong_format.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabBar;
class QTableView;
class QTreeView;

namespace quillet::gui {

class FileTreeModel;
class ProcessingListModel;

// What can be chosen when the main window is made; tests shorten the splash and choose the place.
struct QuilletDlgOptions {
    int splashMs = 1500;
    // Reads the working directory, the program's path and its volume's serial, and prepares the
    // protected folder.
    std::function<StartupOutcome()> findPlace = FindStartupPlace;
    // The cost of the key derivation for files of the strong kind; tests make it cheap.
    KdfCost strongKdfCost = kDefaultKdfCost;
};

// The entries of the encryption-type combo box, in their order: the index is m_cipherMode.
enum CipherMode : int { FastCipherMode = 0, StrongCipherMode = 1 };

// The About command's text, as the window's background menu shows it.
[[nodiscard]] QString AboutCommandText();

// Which tab the user works on.
enum TabIndex : int { EncryptTab = 0, DecryptTab = 1, HelpTab = 2 };

// The main window: the file tree, the processing list, the options and Start. Long work runs on
// one worker at a time; the enabled state of the controls (SetBusy) keeps a second one from
// starting.
class CQuilletDlg : public QDialog {
    Q_OBJECT
public:
    explicit CQuilletDlg(QuilletDlgOptions options = {});
    ~CQuilletDlg() override;

    // The start-up sequence, before the window is shown: splash, key dialog, controls, paths,
    // protected folder and the first scan. False when the program is to end instead.
    bool OnInitDialog();

    // Enables or disables the controls that start work. May be called from a worker, which waits
    // until it has taken effect.
    void SetBusy(bool busy);

    [[nodiscard]] QWidget* control(int id) const;
    [[nodiscard]] bool workerRunning() const { return m_workerRunning; }
    [[nodiscard]] const PathSet& paths() const { return m_paths; }
    [[nodiscard]] std::uint32_t volumeSerial() const { return m_volumeSerial; }
    [[nodiscard]] const KeyMaterial& keyMaterial() const { return m_key; }
    [[nodiscard]] const KeySecret& keySecret() const { return m_keySecret; }
    [[nodiscard]] std::uint32_t skipBytes() const { return m_skipBytes; }
    [[nodiscard]] int activeTab() const { return m_activeTab; }
    [[nodiscard]] const BrowseState& browseState() const { return m_state; }
    [[nodiscard]] FileTreeModel& treeModel() const { return *m_treeModel; }
    [[nodiscard]] ProcessingListModel& listModel() const { return *m_listModel; }

    // Reads the bytes-to-skip box into skipBytes(); on text without a number, says so, puts the
    // focus back into the box with its text selected and keeps the old value.
    bool UpdateSkipBytes();

    void reject() override;

    // The tree's context menu, and the commands behind it and the list's buttons.
    void OnTreeRightClick(const QPoint& pos);
    void OnTreeAdd();
    void OnTreeRefresh();
    void OnTreeDelete();
    void OnTreeDoubleClick();
    void OnSelectAll();
    void OnInvertChecks();
    void OnClearList();
    void OnStart();

signals:
    // A worker has ended and its last SetBusy(false) has taken effect.
    void workFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void createControls();
    void prepareControls();
    bool takeStartupPlace();

    void OnTabSelChange(int index);
    void openHelpDocument();
    void selectTabQuietly(int index);

    enum class ScanRoot { WorkingDir, ProtectedDir };
    void startScan(ScanRoot root);
    void clearList();

    [[nodiscard]] const FileNode* selectedNode() const;
    void addToList(const FileNode& node);
    void startRun(int tab);

    // Runs work on a new worker thread; the worker ends with SetBusy(false).
    void startWorker(std::function<void(std::stop_token)> work);
    void endWork();
    void reportRemovedPartials();
    void finishClosing();
    // Runs f on the user-interface thread and waits for it.
    void onUiThread(const std::function<void()>& f);
    friend class WindowRunRows;

    QuilletDlgOptions m_options;

    KeyMaterial m_key;
    KeySecret m_keySecret;
    // Keeps the key material out of swap and wipes it when the window goes.
    std::optional<KeyMaterialGuard> m_keyGuard;
    std::uint32_t m_volumeSerial = 0;
    PathSet m_paths;
    int m_cipherMode = 0;
    std::uint32_t m_skipBytes = 0;
    int m_activeTab = EncryptTab;

    BrowseState m_state;
    FileTreeModel* m_treeModel = nullptr;
    ProcessingListModel* m_listModel = nullptr;

    QTabBar* m_tab = nullptr;
    QTreeView* m_tree = nullptr;
    QTableView* m_list = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_clear = nullptr;
    QRadioButton* m_checkAll = nullptr;
    QRadioButton* m_invert = nullptr;
    QComboBox* m_cipherCombo = nullptr;
    QCheckBox* m_bindDiskCheck = nullptr;
    QLineEdit* m_skipEdit = nullptr;
    QCheckBox* m_deleteAfterCheck = nullptr;
    QProgressBar* m_progress = nullptr;

    // Unfinished files of interrupted runs that the last worker removed, to tell the user about.
    std::vector<std::string> m_removedPartials;

    std::jthread m_worker;
    std::atomic<bool> m_workerRunning = false;
    bool m_closeWhenIdle = false;
};

}  // namespace quillet::gui
