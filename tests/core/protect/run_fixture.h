/*
 * Gives the run tests a working directory in a fresh temporary folder, with a prepared .Protected
 * folder and its desktop.ini, plus an in-memory row list and helpers that build rows from relative
 * paths and hand them to EncryptRun or DecryptRun. MemoryRows stands in for the row list the runs
 * drive: it keeps each row's check mark, status and errno reason, the progress range and every
 * progress position reported. RunTest's constructor fills the shared RunContext. encrypt takes
 * paths below the working directory and decrypt takes paths below the protected folder; both
 * return the rows as the run left them.
 */
#pragma once

// A working directory in a temporary folder, rows kept in memory, and helpers to run the
// encryption and decryption runs over them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/platform/platform.h"
#include "core/protect/protected_header.h"
#include "core/protect/runs.h"
#include "support/file_system.h"
#include "support/temp_dir.h"

namespace quillet::testing {

// The runs read and change rows only through these overrides, so a test reads each outcome back
// from rows after the run returns.
class MemoryRows : public RunRows {
public:
    struct Row {
        FileEntry entry;
        bool checked = true;
        RowStatus status = RowStatus::Waiting;
        int reason = 0;  // the errno of the last status's reason, 0 when it had none
    };
    std::vector<Row> rows;
    // Stays -1 until a run sets a range.
    int progressHigh = -1;
    // Every position a run reports, in the order it reported them.
    std::vector<int> positions;

    int rowCount() override { return static_cast<int>(rows.size()); }
    bool isChecked(int row) override { return rows[static_cast<std::size_t>(row)].checked; }
    void setChecked(int row, bool checked) override { rows[static_cast<std::size_t>(row)].checked = checked; }
    const FileEntry& entry(int row) override { return rows[static_cast<std::size_t>(row)].entry; }
    // A new status clears the reason, so a run must call setStatusReason after setStatus for the
    // reason to stay.
    void setStatus(int row, RowStatus status) override {
        rows[static_cast<std::size_t>(row)].status = status;
        rows[static_cast<std::size_t>(row)].reason = 0;
    }
    void setStatusReason(int row, const SysError& reason) override {
        rows[static_cast<std::size_t>(row)].reason = reason.code;
    }
    void showRow(int /*row*/) override {}
    void setProgressRange(int high) override { progressHigh = high; }
    void setProgressPos(int pos) override { positions.push_back(pos); }
};

// Makes the runs write named partial files, as on FAT or a network share, while it lives.
class NamedPartials {
public:
    // The destructor sets true rather than a saved earlier value; because the guard cannot be
    // copied, that happens once per guard.
    NamedPartials() { platform::SetUnnamedFilesAllowed(false); }
    ~NamedPartials() { platform::SetUnnamedFilesAllowed(true); }
    NamedPartials(const NamedPartials&) = delete;
    NamedPartials& operator=(const NamedPartials&) = delete;
};

class RunTest : public ::testing::Test {
protected:
    // Creating .Protected and its desktop.ini here is why every listing from tree() starts with
    // ".Protected/" and ".Protected/desktop.ini".
    RunTest() {
        m_work = m_temp / "work";
        MakeFolders(m_work);
        context.key = KeyMaterial{0x64636261, 1805, 280};
        context.volumeSerial = 0x1234ABCD;
        context.paths = MakePathSet(m_work, "/nonexistent/quillet");
        MakeFolders(context.paths.protectedDir);
        WriteFile(context.paths.desktopIniPath, "[.ShellClassInfo]\r\n");
    }

    // A path below the working directory or the protected folder; relative is written with "/".
    [[nodiscard]] std::string work(const std::string& relative) const { return Below(m_work, relative); }
    [[nodiscard]] std::string prot(const std::string& relative) const {
        return Below(context.paths.protectedDir, relative);
    }

    // Writes a source file below the working directory, creating its folders.
    std::vector<std::uint8_t> source(const std::string& relative, std::size_t length, std::uint32_t seed = 9) {
        const std::string path = work(relative);
        // The folder is everything before the last separator, so "a.bin" only makes the working
        // directory itself, while "d/big.bin" also makes d.
        MakeFolders(path.substr(0, path.rfind(platform::kSeparator)));
        auto bytes = RandomBytes(length, seed);
        WriteFile(path, bytes);
        return bytes;
    }

    // Each row takes its name from the text after the last separator and gets a fixed size text;
    // checked, Waiting and reason 0 come from the Row defaults.
    static MemoryRows RowsFor(const std::vector<std::string>& paths) {
        MemoryRows rows;
        for (const std::string& path : paths) {
            rows.rows.push_back({FileEntry{path.substr(path.rfind(platform::kSeparator) + 1), path, "1KB"}});
        }
        return rows;
    }

    MemoryRows encrypt(const std::vector<std::string>& relatives, const EncryptOptions& options = {}) {
        std::vector<std::string> paths;
        for (const auto& r : relatives) {
            paths.push_back(work(r));
        }
        MemoryRows rows = RowsFor(paths);
        EncryptRun(rows, context, options);
        return rows;
    }

    MemoryRows decrypt(const std::vector<std::string>& relatives, const DecryptOptions& options = {}) {
        std::vector<std::string> paths;
        for (const auto& r : relatives) {
            paths.push_back(prot(r));
        }
        MemoryRows rows = RowsFor(paths);
        DecryptRun(rows, context, options);
        return rows;
    }

    [[nodiscard]] std::vector<std::string> tree() const { return ListTree(m_work); }

    RunContext context;

private:
    // With an empty relative path the result ends in a separator, which is why the startup check
    // in the hostile tests trims the last character of work("").
    static std::string Below(const std::string& folder, const std::string& relative) {
        return folder + platform::kSeparator + SystemForm(relative);
    }

    TempDir m_temp;
    std::string m_work;
};

}  // namespace quillet::testing
