// Folders opened one level at a time without following links, the operations on names inside them,
// named partial files, and the process hardening for holding a key, on Windows.
//
// Windows has no openat(): a name inside a folder is reached by its full path. What makes that safe
// is that every level from the base down stays open without delete sharing while the Folder lives:
// the system then refuses to rename or remove any of them, so no level can be swapped for a link
// after it was checked.

#include <cerrno>
#include <vector>

#include "core/platform/internal.h"
#include "core/platform/platform.h"
#include "core/platform/win32_internal.h"

namespace quillet::platform {

namespace {

// Opens a folder level without following it, for listing and holding; a reparse point of any kind
// (a symbolic link, a junction, a mount point) gives ELOOP, anything but a folder ENOTDIR.
Result<HANDLE> OpenLevel(const std::string& path) {
    HANDLE handle = OpenNoFollow(path, FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | FILE_TRAVERSE, false);
    if (handle == INVALID_HANDLE_VALUE) {
        return LastError("CreateFileW");
    }
    BY_HANDLE_FILE_INFORMATION info{};
    int error = 0;
    if (!::GetFileInformationByHandle(handle, &info)) {
        error = EIO;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        error = ELOOP;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error = ENOTDIR;
    }
    if (error != 0) {
        ::CloseHandle(handle);
        return SysError{"CreateFileW", error};
    }
    return handle;
}

// The base as given: a link in the base path itself is the user's own choice, so it is followed.
Result<HANDLE> OpenBase(const std::string& base) {
    HANDLE handle =
        ::CreateFileW(SystemPath(SystemFolderPath(base)).c_str(), FILE_READ_ATTRIBUTES | FILE_TRAVERSE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return LastError("CreateFileW");
    }
    return handle;
}

}  // namespace

Result<Folder> Folder::Open(const std::string& base, std::string_view relative, MakeMissing make,
                            std::size_t* levelsMade) {
    if (levelsMade != nullptr) {
        *levelsMade = 0;
    }
    std::vector<std::string> names;
    if (!SplitNames(relative, names)) {
        return SysError{"CreateFileW", EINVAL};
    }
    auto opened = OpenBase(base);
    if (!opened) {
        return opened.error();
    }
    Folder folder(AsNative(opened.value()), base);
    for (const std::string& name : names) {
        const std::string path = JoinName(folder.m_path, name);
        auto next = OpenLevel(path);
        if (!next && next.error().code == ENOENT && make == MakeMissing::Yes) {
            if (::CreateDirectoryW(SystemPath(path).c_str(), nullptr)) {
                if (levelsMade != nullptr) {
                    ++*levelsMade;
                }
            } else if (::GetLastError() != ERROR_ALREADY_EXISTS) {
                return LastError("CreateDirectoryW");
            }
            next = OpenLevel(path);
        }
        if (!next) {
            return next.error();
        }
        folder.m_heldLevels.push_back(folder.m_handle);
        folder.m_handle = AsNative(next.value());
        folder.m_path = path;
    }
    return folder;
}

Result<File> Folder::OpenForReading(const std::string& name) {
    return File::OpenForReading(JoinName(m_path, name));
}

Result<File> Folder::CreateNew(const std::string& name) {
    return File::CreateNew(JoinName(m_path, name));
}

Result<File> Folder::CreateUnnamed(const std::string&) {
    // Windows has no file without a name; the named partial file, open without delete sharing for
    // anyone else, takes its place.
    return SysError{"CreateFileW", EOPNOTSUPP};
}

Status Folder::LinkUnnamed(File&, const std::string&) {
    return SysError{"linkat", EOPNOTSUPP};
}

Status Folder::RenameNoReplace(const std::string& from, const std::string& to) {
    return platform::RenameNoReplace(JoinName(m_path, from), JoinName(m_path, to));
}

Status Folder::RemoveFile(const std::string& name) {
    return platform::RemoveFile(JoinName(m_path, name));
}

Result<FileState> Folder::StateOf(const std::string& name, Follow follow) {
    const std::string path = JoinName(m_path, name);
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE handle = follow == Follow::Yes ? ::CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                                          : OpenNoFollow(path, FILE_READ_ATTRIBUTES, true);
    if (handle == INVALID_HANDLE_VALUE) {
        return LastError("CreateFileW");
    }
    auto state = StateOfHandle(handle);
    ::CloseHandle(handle);
    return state;
}

bool Folder::Has(const std::string& name) {
    return Exists(JoinName(m_path, name));
}

Status Folder::Sync() {
    return SyncFolder(m_path);
}

void RemoveEmptyLevels(const std::string& base, std::string_view relative, std::size_t levels) {
    std::vector<std::string> names;
    if (levels == 0 || !SplitNames(relative, names) || names.empty()) {
        return;
    }
    levels = std::min(levels, names.size());
    for (std::size_t i = names.size(); i-- > names.size() - levels;) {
        // The parents are held while the level goes, so the path still names what was checked. A
        // level that has become a link is not removed.
        std::string parents;
        for (std::size_t j = 0; j < i; ++j) {
            parents += (j == 0 ? "" : std::string(1, kSeparator)) + names[j];
        }
        auto parent = Folder::Open(base, parents, MakeMissing::No);
        if (!parent) {
            return;
        }
        const std::string path = JoinName(parent.value().path(), names[i]);
        const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
            !::RemoveDirectoryW(SystemPath(path).c_str())) {
            return;
        }
    }
}

bool IsLink(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

Status LockForWriting(File&) {
    // The open handle is the lock: it was created without delete sharing for others, so a run that
    // asks for the file alone (RemoveIfStale) is refused until the writer closes it, or dies.
    return {};
}

bool RemoveIfStale(Folder& folder, const std::string& name) {
    // Opening for deletion with no sharing at all succeeds only when nobody has the file open; a
    // run that was killed has no handle left. A link is opened as itself and not removed.
    HANDLE handle = ::CreateFileW(SystemPath(JoinName(folder.path(), name)).c_str(), DELETE | FILE_READ_ATTRIBUTES, 0,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    bool removed = false;
    if (::GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        removed = ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
    }
    ::CloseHandle(handle);
    return removed;
}

// ---------------------------------------------------------------------------------------------
// Holding a key

void HardenProcess() {
    // No error boxes: a fault ends the program without waiting on a dialog, and a pulled stick
    // gives an error instead of a "insert the disk" box. Crash reports leave the heap, where the
    // key material lives, out of any dump.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // WerSetFlags is looked up rather than linked: its header does not build here, and a system
    // without error reporting simply has no such call.
    using SetFlags = HRESULT(WINAPI*)(DWORD);
    constexpr DWORD kReportWithoutHeap = 1;  // WER_FAULT_REPORTING_FLAG_NOHEAP
    if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
        if (auto setFlags =
                reinterpret_cast<SetFlags>(reinterpret_cast<void*>(::GetProcAddress(kernel, "WerSetFlags")))) {
            setFlags(kReportWithoutHeap);
        }
    }
}

void WipeMemory(void* data, std::size_t size) {
    if (data != nullptr && size != 0) {
        ::SecureZeroMemory(data, size);
    }
}

bool LockInMemory(const void* data, std::size_t size) {
    return ::VirtualLock(const_cast<void*>(data), size) != 0;
}

void UnlockInMemory(const void* data, std::size_t size) {
    ::VirtualUnlock(const_cast<void*>(data), size);
}

Result<std::string> ReadFirstLineSecret(const std::string& path, std::size_t maxBytes) {
    const bool standardInput = path == "-";
    HANDLE handle = standardInput ? ::GetStdHandle(STD_INPUT_HANDLE)
                                  : ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                  OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        return LastError("CreateFileW");
    }
    // Room for the whole line from the start, one byte read at a time: see the Linux side.
    std::string line;
    line.reserve(maxBytes + 1);
    bool failed = false;
    while (line.size() <= maxBytes) {
        char c = 0;
        DWORD got = 0;
        if (!::ReadFile(handle, &c, 1, &got, nullptr)) {
            // A pipe whose writer has gone has simply ended.
            failed = ::GetLastError() != ERROR_BROKEN_PIPE;
            break;
        }
        if (got == 0 || c == '\n') {
            break;
        }
        line.push_back(c);
        c = 0;
    }
    const SysError error = failed ? LastError("ReadFile") : SysError{};
    if (!standardInput) {
        ::CloseHandle(handle);
    }
    if (failed) {
        WipeMemory(line.data(), line.size());
        return error;
    }
    if (!line.empty() && line.back() == '\r') {
        line.back() = '\0';
        line.pop_back();
    }
    return line;
}

}  // namespace quillet::platform
