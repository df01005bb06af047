#include "gui/quillet_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QThread>
#include <QTreeView>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/browse/delete_item.h"
#include "core/browse/help_text.h"
#include "core/platform/platform.h"
#include "core/protect/runs.h"
#include "gui/about_dlg.h"
#include "gui/control_ids.h"
#include "gui/dialog_units.h"
#include "gui/file_tree_model.h"
#include "gui/login_dlg.h"
#include "gui/processing_list_model.h"
#include "gui/skip_text.h"
#include "gui/splash_wnd.h"
#include "gui/ui_hooks.h"
#include "gui/window_parts.h"
#include "gui/window_run_rows.h"

namespace quillet::gui {

namespace {

constexpr const char* kEncryptDeleteCaption = "加密后删除原件";
constexpr const char* kDecryptDeleteCaption = "解密后删除密件";
constexpr const char* kHelpDocumentName = "帮助文档.txt";
constexpr const char* kChooseTabText = "请先选择“加密”或“解密”选项卡，再按“开始”。";

// The controls SetBusy governs, in the order it switches them.
constexpr int kBusyOrder[] = {IDC_TAB,    IDC_TREE,      IDC_LIST,         IDC_START,  IDC_CLEAR, IDC_CHECK_ALL,
                              IDC_INVERT, IDC_BIND_DISK, IDC_DELETE_AFTER, IDC_CIPHER, IDC_SKIP};
constexpr int kGeneralOrder[] = {IDC_TAB,   IDC_TREE,      IDC_LIST,   IDC_START,
                                 IDC_CLEAR, IDC_CHECK_ALL, IDC_INVERT, IDC_DELETE_AFTER};

// A control as wide as its contents need, if the template's place is too narrow for them.
QRect GrownToFit(const QWidget& control, QRect place) {
    const QSize hint = control.sizeHint();
    place.setWidth(std::max(place.width(), hint.width()));
    place.setHeight(std::max(place.height(), hint.height()));
    return place;
}

QGroupBox* AddGroup(QWidget& parent, const QString& title, QRect place) {
    auto* group = new QGroupBox(title, &parent);
    group->setGeometry(place);
    return group;
}

}  // namespace

QString AboutCommandText() {
    return QStringLiteral("关于 Quillet(&A)...");
}

CQuilletDlg::CQuilletDlg(QuilletDlgOptions options) : QDialog(nullptr), m_options(std::move(options)) {
    setWindowTitle(QStringLiteral("Quillet V1.0"));
    setFont(DialogFont());
    createControls();
    qApp->installEventFilter(this);
}

CQuilletDlg::~CQuilletDlg() {
    qApp->removeEventFilter(this);
    // Normally the window closes only after its worker has ended. Should it go while one still
    // runs, the worker is stopped, and its calls into the window are served until it has ended.
    if (m_workerRunning) {
        m_worker.request_stop();
        while (m_workerRunning) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

void CQuilletDlg::createControls() {
    const DialogUnits du(font());
    SetFixedDialogFrame(*this, du.size(303, 216));

    m_tab = new QTabBar(this);
    m_tab->setExpanding(false);
    m_tab->setDrawBase(false);
    PlaceControl(*m_tab, IDC_TAB, du.rect(6, 7, 291, 12), QStringLiteral("加密、解密与帮助"));

    QGroupBox* files = AddGroup(*this, QStringLiteral("文件"), du.rect(6, 22, 143, 170));
    m_tree = new QTreeView(this);
    m_treeModel = new FileTreeModel(m_state.tree(), this);
    m_tree->setModel(m_treeModel);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setUniformRowHeights(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    PlaceControl(*m_tree, IDC_TREE, du.rect(6, 34, 142, 146), files->title());

    QGroupBox* processing = AddGroup(*this, QStringLiteral("处理"), du.rect(154, 22, 143, 117));
    m_list = new QTableView(this);
    m_listModel = new ProcessingListModel(m_state.list(), this);
    m_list->setModel(m_listModel);
    m_list->setShowGrid(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setWordWrap(false);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    m_list->horizontalHeader()->setHighlightSections(false);
    PlaceControl(*m_list, IDC_LIST, du.rect(154, 33, 143, 82), processing->title());

    m_start = new QPushButton(QStringLiteral("开始"), this);
    PlaceControl(*m_start, IDC_START, du.rect(250, 194, 47, 15), m_start->text());
    AddGroup(*this, QStringLiteral("选项"), du.rect(154, 141, 143, 51));
    m_clear = new QPushButton(QStringLiteral("清空"), this);
    PlaceControl(*m_clear, IDC_CLEAR, du.rect(255, 118, 36, 14), m_clear->text());
    for (QPushButton* button : {m_start, m_clear}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    m_checkAll = new QRadioButton(QStringLiteral("全选"), this);
    m_invert = new QRadioButton(QStringLiteral("反选"), this);
    for (QRadioButton* radio : {m_checkAll, m_invert}) {
        radio->setFocusPolicy(Qt::ClickFocus);
    }
    PlaceControl(*m_checkAll, IDC_CHECK_ALL, GrownToFit(*m_checkAll, du.rect(157, 120, 26, 10)), m_checkAll->text());
    PlaceControl(*m_invert, IDC_INVERT, GrownToFit(*m_invert, du.rect(190, 120, 26, 10)), m_invert->text());

    const QString cipherLabel = QStringLiteral("加密类型");
    QLabel* cipherCaption = AddLabel(*this, cipherLabel, du.rect(156, 153, 28, 9));
    m_cipherCombo = new QComboBox(this);
    m_cipherCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Sized for its entries, which start-up puts in; until then the box is empty.
    m_cipherCombo->addItem(QStringLiteral("快速加密"));
    m_cipherCombo->addItem(QStringLiteral("安全加密"));
    PlaceControl(*m_cipherCombo, IDC_CIPHER, GrownToFit(*m_cipherCombo, du.rect(186, 151, 42, 12)), cipherLabel);
    m_cipherCombo->clear();
    // A screen reader names the box after the label beside it.
    cipherCaption->setBuddy(m_cipherCombo);
    AddLabel(*this, QStringLiteral("双击左键或单击右键添加至处理列表"), du.rect(7, 181, 122, 9));
    const QString skipLabel = QStringLiteral("跳过开头");
    QLabel* skipCaption = AddLabel(*this, skipLabel, du.rect(156, 168, 28, 9));
    m_bindDiskCheck = new QCheckBox(QStringLiteral("绑定当前磁盘"), this);
    PlaceControl(*m_bindDiskCheck, IDC_BIND_DISK, GrownToFit(*m_bindDiskCheck, du.rect(238, 153, 56, 10)),
                 m_bindDiskCheck->text());
    m_skipEdit = new QLineEdit(this);
    PlaceControl(*m_skipEdit, IDC_SKIP, du.rect(186, 167, 26, 12), skipLabel + QStringLiteral("（字节）"));
    skipCaption->setBuddy(m_skipEdit);
    AddLabel(*this, QStringLiteral("字节"), du.rect(215, 168, 15, 8));
    m_deleteAfterCheck = new QCheckBox(QString::fromUtf8(kEncryptDeleteCaption), this);
    PlaceControl(*m_deleteAfterCheck, IDC_DELETE_AFTER, GrownToFit(*m_deleteAfterCheck, du.rect(238, 168, 56, 10)),
                 m_deleteAfterCheck->text());
    AddLabel(*this, QStringLiteral("绑定磁盘后只能从加密时的U盘或分区中恢复"), du.rect(156, 181, 141, 8));
    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    PlaceControl(*m_progress, IDC_PROGRESS, du.rect(6, 197, 241, 10), QStringLiteral("处理进度"));

    GrowToHoldControls(*this);

    // The value of the skip box as it first shows.
    m_skipEdit->setText(QString::number(m_skipBytes));

    connect(m_tab, &QTabBar::currentChanged, this, &CQuilletDlg::OnTabSelChange);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tree, &QTreeView::customContextMenuRequested, this, &CQuilletDlg::OnTreeRightClick);
    connect(m_tree, &QTreeView::doubleClicked, this, &CQuilletDlg::OnTreeDoubleClick);
    connect(m_checkAll, &QRadioButton::clicked, this, &CQuilletDlg::OnSelectAll);
    connect(m_invert, &QRadioButton::clicked, this, &CQuilletDlg::OnInvertChecks);
    connect(m_clear, &QPushButton::clicked, this, &CQuilletDlg::OnClearList);
    connect(m_start, &QPushButton::clicked, this, &CQuilletDlg::OnStart);
}

bool CQuilletDlg::OnInitDialog() {
    {
        CSplashWnd splash;
        splash.showFor(m_options.splashMs);
    }
    setWindowIcon(QIcon(QStringLiteral(":/res/quillet.ico")));
    if (!HelpTextUnaltered()) {
        return false;
    }
    {
        CLoginDlg login;
        login.exec();
        if (!login.keyMaterial()) {
            return false;
        }
        m_key = *login.keyMaterial();
        m_keySecret = login.keySecret();
        m_keyGuard.emplace(m_key);
    }
    prepareControls();
    if (!takeStartupPlace()) {
        return false;
    }
    SetBusy(true);
    startScan(ScanRoot::WorkingDir);
    return true;
}

void CQuilletDlg::prepareControls() {
    {
        // Selecting the first tab at start-up is no change of mode: nothing is scanned for it.
        const QSignalBlocker quiet(m_tab);
        m_tab->addTab(QStringLiteral("加密"));
        m_tab->addTab(QStringLiteral("解密"));
        m_tab->addTab(QStringLiteral("帮助"));
        m_tab->setCurrentIndex(EncryptTab);
    }
    QHeaderView* header = m_list->horizontalHeader();
    header->setStretchLastSection(false);
    header->resizeSection(ProcessingListModel::NameColumn, 110);
    header->resizeSection(ProcessingListModel::SizeColumn, 60);
    header->resizeSection(ProcessingListModel::StatusColumn, 150);
    // The box is not sorted: the index is the cipher, and the legacy one stays first and chosen,
    // so that nothing changes for a user who does not pick the strong one.
    m_cipherCombo->insertItem(FastCipherMode, QStringLiteral("快速加密"));
    m_cipherCombo->insertItem(StrongCipherMode, QStringLiteral("安全加密"));
    m_cipherCombo->setCurrentIndex(FastCipherMode);
}

bool CQuilletDlg::takeStartupPlace() {
    const StartupOutcome outcome = m_options.findPlace();
    for (const auto& problem : {outcome.problem, outcome.folderProblem}) {
        if (problem) {
            ShowBox(BoxRequest{this, AppTitle(), QString::fromUtf8(StartupProblemText(*problem)), BoxIcon::None,
                               BoxButtons::Ok});
        }
    }
    if (!outcome.place) {
        return false;
    }
    m_paths = outcome.place->paths;
    m_volumeSerial = outcome.place->volumeSerial;
    if (!outcome.place->bindingAvailable()) {
        m_bindDiskCheck->setEnabled(false);
    }
    return true;
}

QWidget* CQuilletDlg::control(int id) const {
    return findChild<QWidget*>(ControlName(id), Qt::FindDirectChildrenOnly);
}

void CQuilletDlg::SetBusy(bool busy) {
    if (QThread::currentThread() != thread()) {
        onUiThread([this, busy] { SetBusy(busy); });
        return;
    }
    if (busy) {
        for (int id : kBusyOrder) {
            control(id)->setEnabled(false);
        }
        return;
    }
    for (int id : kGeneralOrder) {
        control(id)->setEnabled(true);
    }
    // The options that only serve encryption come back only on the encrypt tab, and binding only
    // where the volume has a serial.
    if (m_tab->currentIndex() == EncryptTab) {
        if (m_volumeSerial != 0) {
            m_bindDiskCheck->setEnabled(true);
        }
        m_cipherCombo->setEnabled(true);
        m_skipEdit->setEnabled(true);
    }
}

bool CQuilletDlg::UpdateSkipBytes() {
    const std::optional<std::uint32_t> value = ReadSkipText(m_skipEdit->text().left(63).toStdString());
    if (!value) {
        ShowAppMessage(this, QStringLiteral("请输入一个正整数。"));
        m_skipEdit->setFocus();
        m_skipEdit->selectAll();
        return false;
    }
    m_skipBytes = *value;
    return true;
}

void CQuilletDlg::OnTabSelChange(int index) {
    if (index != EncryptTab && index != DecryptTab) {
        openHelpDocument();
        return;
    }
    m_activeTab = index;
    SetBusy(true);
    clearList();
    m_deleteAfterCheck->setText(QString::fromUtf8(index == EncryptTab ? kEncryptDeleteCaption : kDecryptDeleteCaption));
    m_deleteAfterCheck->setAccessibleName(m_deleteAfterCheck->text());
    startScan(index == EncryptTab ? ScanRoot::WorkingDir : ScanRoot::ProtectedDir);
}

void CQuilletDlg::openHelpDocument() {
    const QString path =
        QString::fromStdString(m_paths.currentDir) + QLatin1Char(platform::kSeparator) +
        QString::fromUtf8(kHelpDocumentName);
    // Written under a temporary name and renamed into place, so a full disk never leaves half a
    // document behind.
    QSaveFile document(path);
    document.setDirectWriteFallback(false);
    const bool written = document.open(QIODevice::WriteOnly) &&
                         document.write(g_helpText.data(), static_cast<qint64>(g_helpText.size())) ==
                             static_cast<qint64>(g_helpText.size()) &&
                         document.commit();
    if (!written) {
        ShowBox(BoxRequest{this, QStringLiteral("错误"), QStringLiteral("无法创建 \"帮助文档.txt\"!"), BoxIcon::Error,
                           BoxButtons::Ok});
        return;
    }
    OpenDocument(path);
    selectTabQuietly(m_activeTab);
}

void CQuilletDlg::selectTabQuietly(int index) {
    const QSignalBlocker quiet(m_tab);
    m_tab->setCurrentIndex(index);
}

void CQuilletDlg::clearList() {
    m_listModel->beginReplace();
    m_state.list().clear();
    m_listModel->endReplace();
}

void CQuilletDlg::startScan(ScanRoot root) {
    const std::string folder = root == ScanRoot::WorkingDir ? m_paths.currentDir : m_paths.protectedDir;
    const ScanExclusions exclusions{m_paths.protectedDir, m_paths.modulePath, m_paths.desktopIniPath};
    startWorker([this, folder, exclusions](std::stop_token stop) {
        // The old tree leaves the view first and is freed here, off the user-interface thread.
        FileTree old;
        onUiThread([&] {
            m_listModel->beginReplace();
            m_treeModel->beginReplace();
            old = m_state.takeTree();
            m_treeModel->endReplace({});
            m_listModel->endReplace();
        });
        ClearTree(old);
        FileTree fresh = ScanFolder(folder, exclusions, stop);
        FolderIndex folders = IndexFolders(fresh);
        onUiThread([&] {
            m_removedPartials.insert(m_removedPartials.end(), fresh.removedPartials().begin(),
                                     fresh.removedPartials().end());
            m_treeModel->beginReplace();
            m_state.handOver(std::move(fresh));
            m_treeModel->endReplace(std::move(folders));
        });
    });
}

const FileNode* CQuilletDlg::selectedNode() const {
    return m_treeModel->nodeAt(m_tree->currentIndex());
}

void CQuilletDlg::addToList(const FileNode& node) {
    const int before = m_state.list().size();
    m_state.list().addNode(node);
    m_listModel->rowsAppended(before);
    // Rows that were there already may now read "duplicate".
    m_listModel->allRowsChanged();
}

void CQuilletDlg::OnTreeRightClick(const QPoint& pos) {
    const QModelIndex hit = m_tree->indexAt(pos);
    // Only the item's label counts as a hit on the item: its indent, its button and the space to
    // the right of its label do not.
    QRect label = m_tree->visualRect(hit);
    const int margin = m_tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_tree) + 1;
    label.setWidth(m_tree->fontMetrics().horizontalAdvance(hit.data().toString()) + 2 * margin);
    const bool onItem = hit.isValid() && label.contains(pos);
    if (hit.isValid()) {
        m_tree->setCurrentIndex(hit);
    } else {
        m_tree->selectionModel()->clear();
    }
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("treeMenu"));
    QAction* add = menu.addAction(QStringLiteral("添加"), this, &CQuilletDlg::OnTreeAdd);
    menu.addAction(QStringLiteral("刷新"), this, &CQuilletDlg::OnTreeRefresh);
    QAction* remove = menu.addAction(QStringLiteral("删除"), this, &CQuilletDlg::OnTreeDelete);
    add->setEnabled(onItem);
    remove->setEnabled(onItem);
    menu.exec(QCursor::pos());
}

void CQuilletDlg::OnTreeAdd() {
    const FileNode* node = selectedNode();
    SetBusy(true);
    if (node != nullptr) {
        addToList(*node);
    }
    SetBusy(false);
}

void CQuilletDlg::OnTreeRefresh() {
    SetBusy(true);
    clearList();
    startScan(m_tab->currentIndex() == EncryptTab ? ScanRoot::WorkingDir : ScanRoot::ProtectedDir);
}

void CQuilletDlg::OnTreeDelete() {
    const FileNode* node = selectedNode();
    SetBusy(true);
    if (node != nullptr) {
        DeleteItemFromDisk(*node);
        // The rows of the deleted records go with them, so that no row refers to a freed record.
        const QModelIndex index = m_treeModel->indexOf(node);
        m_listModel->beginReplace();
        m_treeModel->beginRemoveItem(index);
        m_state.removeItem(*node);
        m_treeModel->endRemoveItem();
        m_listModel->endReplace();
    }
    SetBusy(false);
}

void CQuilletDlg::OnTreeDoubleClick() {
    const FileNode* node = selectedNode();
    // A folder with children opens or closes; anything else goes into the list.
    if (node != nullptr && !node->hasChildren()) {
        SetBusy(true);
        addToList(*node);
        SetBusy(false);
    }
}

void CQuilletDlg::OnSelectAll() {
    SetBusy(true);
    m_state.list().checkAll();
    m_listModel->allRowsChanged();
    SetBusy(false);
}

void CQuilletDlg::OnInvertChecks() {
    SetBusy(true);
    m_state.list().invertChecks();
    m_listModel->allRowsChanged();
    SetBusy(false);
}

void CQuilletDlg::OnClearList() {
    SetBusy(true);
    clearList();
    SetBusy(false);
}

void CQuilletDlg::OnStart() {
    // A box without a number is pointed out, and the run goes on with the value from before.
    (void)UpdateSkipBytes();
    SetBusy(true);
    const int tab = m_tab->currentIndex();
    if (tab != EncryptTab && tab != DecryptTab) {
        // After a help document that could not be written the help tab is still selected; the
        // rows in the list belong to neither run until the user picks one.
        ShowAppMessage(this, QString::fromUtf8(kChooseTabText));
        SetBusy(false);
        return;
    }
    const QString question = tab == EncryptTab ? QStringLiteral("确定要加密？") : QStringLiteral("确定要解密？");
    if (ShowBox(BoxRequest{this, AppTitle(), question, BoxIcon::Warning, BoxButtons::YesNo}) != BoxAnswer::Yes) {
        SetBusy(false);
        return;
    }
    m_cipherMode = m_cipherCombo->currentIndex();
    startRun(tab);
}

void CQuilletDlg::startRun(int tab) {
    RunContext runContext{m_key, m_volumeSerial, m_paths};
    runContext.keySecret = m_keySecret;
    // Both settings are read once: changing them during the run changes nothing.
    const bool deleteAfter = m_deleteAfterCheck->isChecked();
    EncryptOptions encrypt{m_bindDiskCheck->isChecked(), m_skipBytes, deleteAfter};
    encrypt.cipher = m_cipherMode == StrongCipherMode ? CipherKind::Strong : CipherKind::Fast;
    encrypt.kdfCost = m_options.strongKdfCost;
    startWorker([this, tab, runContext, encrypt, deleteAfter](std::stop_token stop) {
        RunContext context = runContext;
        std::vector<std::string> removed;
        context.staleRemoved = [&removed](const std::string& path) { removed.push_back(path); };
        WindowRunRows rows(*this);
        if (tab == EncryptTab) {
            EncryptRun(rows, context, encrypt, stop);
        } else {
            DecryptRun(rows, context, DecryptOptions{deleteAfter}, stop);
        }
        onUiThread([&] { m_removedPartials.insert(m_removedPartials.end(), removed.begin(), removed.end()); });
    });
}

void CQuilletDlg::startWorker(std::function<void(std::stop_token)> work) {
    // A worker that has said its last word may still be returning; it needs nothing more.
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_workerRunning = true;
    m_worker = std::jthread([this, work = std::move(work)](std::stop_token stop) {
        work(stop);
        onUiThread([this] { endWork(); });
    });
}

void CQuilletDlg::endWork() {
    SetBusy(false);
    m_workerRunning = false;
    emit workFinished();
    if (!m_removedPartials.empty() && !m_closeWhenIdle) {
        // Said once the worker is done, so that the box holds up nothing.
        QMetaObject::invokeMethod(this, &CQuilletDlg::reportRemovedPartials, Qt::QueuedConnection);
    }
    if (m_closeWhenIdle) {
        // Closing waits for the worker, which is still inside this call: it goes on once the
        // worker has returned from it.
        QMetaObject::invokeMethod(this, &CQuilletDlg::finishClosing, Qt::QueuedConnection);
    }
}

void CQuilletDlg::reportRemovedPartials() {
    constexpr std::size_t kShown = 10;
    QString text = QStringLiteral("已删除上次运行中断时留下的不完整文件：");
    for (std::size_t i = 0; i < m_removedPartials.size() && i < kShown; ++i) {
        text += QLatin1Char('\n') + QString::fromStdString(m_removedPartials[i]);
    }
    if (m_removedPartials.size() > kShown) {
        text += QStringLiteral("\n……共 %1 个").arg(m_removedPartials.size());
    }
    m_removedPartials.clear();
    ShowBox(BoxRequest{this, AppTitle(), text, BoxIcon::Information, BoxButtons::Ok});
}

void CQuilletDlg::finishClosing() {
    if (m_worker.joinable()) {
        m_worker.join();
    }
    QDialog::reject();
}

namespace {

// A worker's wait for a call it handed to the user-interface thread. It ends when the call has
// run, or when the call was dropped unrun because the window went away first; the last copy of
// the call's releaser ends it either way.
struct Handshake {
    std::mutex mutex;
    std::condition_variable released;
    bool done = false;
};

class Releaser {
public:
    explicit Releaser(std::shared_ptr<Handshake> handshake) : m_handshake(std::move(handshake)) {}
    Releaser(const Releaser&) = delete;
    Releaser& operator=(const Releaser&) = delete;
    ~Releaser() {
        const std::lock_guard lock(m_handshake->mutex);
        m_handshake->done = true;
        m_handshake->released.notify_all();
    }

private:
    std::shared_ptr<Handshake> m_handshake;
};

}  // namespace

void CQuilletDlg::onUiThread(const std::function<void()>& f) {
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    // Standard mutexes rather than Qt's blocking connection: they make the hand-over between
    // the two threads visible to the thread sanitizer, which cannot see into Qt's own locks.
    auto handshake = std::make_shared<Handshake>();
    auto releaser = std::make_shared<Releaser>(handshake);
    QMetaObject::invokeMethod(
        this,
        [&f, releaser = std::move(releaser)]() mutable {
            f();
            releaser.reset();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(handshake->mutex);
    handshake->released.wait(lock, [&] { return handshake->done; });
}

void CQuilletDlg::reject() {
    // The close box works also while busy: the worker is asked to stop at its next step, and the
    // window closes once it has ended.
    if (m_workerRunning) {
        m_worker.request_stop();
        m_closeWhenIdle = true;
        return;
    }
    QDialog::reject();
}

bool CQuilletDlg::eventFilter(QObject* watched, QEvent* event) {
    // Enter and Esc do nothing anywhere in this window: no button is pressed and the window does
    // not close.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            const auto* widget = qobject_cast<QWidget*>(watched);
            if (widget != nullptr && widget->window() == this) {
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CQuilletDlg::contextMenuEvent(QContextMenuEvent* event) {
    // The window's background (its frames and texts included) offers the About command, as a
    // system menu would on Windows; a control that passes a right-click on does not.
    QWidget* under = childAt(event->pos());
    if (under != nullptr && qobject_cast<QGroupBox*>(under) == nullptr && qobject_cast<QLabel*>(under) == nullptr) {
        return;
    }
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("backgroundMenu"));
    QAction* about = menu.addAction(AboutCommandText());
    connect(about, &QAction::triggered, this, [this] {
        CAboutDlg box(this);
        box.exec();
    });
    menu.exec(event->globalPos());
}

}  // namespace quillet::gui
