#pragma once

#include "core/protect/run_rows.h"

namespace quillet::gui {

class CQuilletDlg;

// The processing list and the progress bar as a run on a worker sees them. Every call is carried
// to the user-interface thread, which carries it out before the worker goes on, so the window
// shows each row's outcome as it happens.
class WindowRunRows : public RunRows {
public:
    explicit WindowRunRows(CQuilletDlg& dlg) : m_dlg(dlg) {}

    int rowCount() override;
    bool isChecked(int row) override;
    void setChecked(int row, bool checked) override;
    const FileEntry& entry(int row) override;
    void setStatus(int row, RowStatus status) override;
    void showRow(int row) override;
    void setProgressRange(int high) override;
    void setProgressPos(int pos) override;
    void setStatusReason(int row, const SysError& reason) override;

private:
    CQuilletDlg& m_dlg;
};

}  // namespace quillet::gui
