#pragma once

#include "core/browse/file_entry.h"
#include "core/platform/result.h"
#include "core/protect/row_status.h"

namespace quillet {

// What a run reads and writes while it works through the processing list. The window carries each
// call to its user-interface thread and waits for it; the command line and the tests keep the rows
// in memory.
class RunRows {
public:
    virtual ~RunRows() = default;
    virtual int rowCount() = 0;
    virtual bool isChecked(int row) = 0;
    virtual void setChecked(int row, bool checked) = 0;
    virtual const FileEntry& entry(int row) = 0;
    virtual void setStatus(int row, RowStatus status) = 0;
    virtual void showRow(int row) = 0;  // scroll into view
    virtual void setProgressRange(int high) = 0;
    virtual void setProgressPos(int pos) = 0;
    // Why the status just set came about, when a system call failed: the call and its errno
    // (SysError::message() gives "open: Permission denied"). Called right after setStatus, only for
    // such failures; a front end that does not show reasons need not implement it.
    virtual void setStatusReason(int /*row*/, const SysError& /*reason*/) {}
};

}  // namespace quillet
