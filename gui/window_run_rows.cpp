#include "gui/window_run_rows.h"

#include <QProgressBar>
#include <QTableView>

#include "gui/processing_list_model.h"
#include "gui/quillet_dlg.h"

namespace quillet::gui {

int WindowRunRows::rowCount() {
    int count = 0;
    m_dlg.onUiThread([&] { count = m_dlg.m_state.list().size(); });
    return count;
}

bool WindowRunRows::isChecked(int row) {
    bool checked = false;
    m_dlg.onUiThread([&] { checked = m_dlg.m_state.list().row(row).checked; });
    return checked;
}

void WindowRunRows::setChecked(int row, bool checked) {
    m_dlg.onUiThread([&] {
        m_dlg.m_state.list().row(row).checked = checked;
        m_dlg.m_listModel->rowChanged(row);
    });
}

const FileEntry& WindowRunRows::entry(int row) {
    // The record belongs to the tree, which does not change while a run keeps the window busy.
    const FileEntry* record = nullptr;
    m_dlg.onUiThread([&] { record = m_dlg.m_state.list().row(row).entry; });
    return *record;
}

void WindowRunRows::setStatus(int row, RowStatus status) {
    m_dlg.onUiThread([&] {
        m_dlg.m_state.list().row(row).status = status;
        m_dlg.m_listModel->setReason(row, {});
        m_dlg.m_listModel->rowChanged(row);
    });
}

void WindowRunRows::setStatusReason(int row, const SysError& reason) {
    const QString text = QString::fromStdString(reason.reason());
    m_dlg.onUiThread([&] { m_dlg.m_listModel->setReason(row, text); });
}

void WindowRunRows::showRow(int row) {
    m_dlg.onUiThread(
        [&] { m_dlg.m_list->scrollTo(m_dlg.m_listModel->index(row, 0), QAbstractItemView::EnsureVisible); });
}

void WindowRunRows::setProgressRange(int high) {
    m_dlg.onUiThread([&] {
        // The position stays where it was, within the new range. An empty range shows an empty bar;
        // Qt would otherwise show its busy animation.
        const int position = m_dlg.m_progress->value();
        m_dlg.m_progress->setRange(0, std::max(high, 1));
        m_dlg.m_progress->setValue(high > 0 ? std::clamp(position, 0, high) : 0);
    });
}

void WindowRunRows::setProgressPos(int pos) {
    m_dlg.onUiThread([&] {
        // A position past the top shows the bar full.
        m_dlg.m_progress->setValue(std::clamp(pos, m_dlg.m_progress->minimum(), m_dlg.m_progress->maximum()));
    });
}

}  // namespace quillet::gui
