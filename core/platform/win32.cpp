// The Windows side of the platform layer: text and errors, files, names, listings, the process and
// the console.

#include <io.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/platform/internal.h"
#include "core/platform/platform.h"
#include "core/platform/utf8.h"
#include "core/platform/win32_internal.h"

#ifndef ERROR_STOPPED_ON_SYMLINK
#define ERROR_STOPPED_ON_SYMLINK 681L
#endif

namespace quillet {

namespace {

// Texts for the errno values the C library of Windows has no text of its own for.
const char* ExtraErrnoText(int code) {
    switch (code) {
        case ELOOP:
            return "Too many levels of symbolic links";
        case EOPNOTSUPP:
            return "Operation not supported";
        default:
            return nullptr;
    }
}

}  // namespace

std::string SysError::message() const {
    return call + ": " + reason();
}

std::string SysError::reason() const {
    if (const char* text = ExtraErrnoText(code)) {
        return text;
    }
    return std::strerror(code);
}

namespace platform {

// ---------------------------------------------------------------------------------------------
// Text and errors

std::wstring Widen(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf8.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string Narrow(std::wstring_view utf16) {
    if (utf16.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf16.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return {};
    }
    std::string narrow(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

namespace {

// True when a step of the path is "." or "..", which only the classic form resolves.
bool HasDotSteps(std::wstring_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L'\\', start);
        if (end == std::wstring_view::npos) {
            end = path.size();
        }
        const std::wstring_view step = path.substr(start, end - start);
        if (step == L"." || step == L"..") {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The path with every run of separators after its first from characters made one, as the classic
// form reads them.
std::wstring WithSingleSeparators(std::wstring_view path, std::size_t from) {
    std::wstring single(path.substr(0, from));
    for (std::size_t i = from; i < path.size(); ++i) {
        if (path[i] != L'\\' || single.empty() || single.back() != L'\\') {
            single.push_back(path[i]);
        }
    }
    return single;
}

}  // namespace

std::wstring SystemPath(const std::string& path) {
    std::wstring wide = Widen(path);
    // "\\?\" (already given) and "\\.\" (a device) are left as they are.
    if (wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) {
        return wide;
    }
    // The "\\?\" form, which hands the path to the file system as it is, takes "/", doubled
    // separators and "." and ".." steps literally: it is given only a path in the system's own form.
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    if (HasDotSteps(wide)) {
        return wide;
    }
    // An absolute path gets that form whatever its length: beyond lifting the classic length limit,
    // it keeps a name that ends in a dot or a space (as Linux makes them on a shared stick) instead
    // of the classic form's silently dropping those characters and naming another file.
    if (wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\') {
        return L"\\\\?\\" + WithSingleSeparators(wide, 0);
    }
    if (wide.rfind(L"\\\\", 0) == 0) {
        return L"\\\\?\\UNC\\" + WithSingleSeparators(wide, 2).substr(2);
    }
    return wide;
}

int ErrnoFromWindows(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_PATHNAME:
            return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_PRIVILEGE_NOT_HELD:
            return EACCES;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_CANT_RESOLVE_FILENAME:
        case ERROR_STOPPED_ON_SYMLINK:
            return ELOOP;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
            return EOPNOTSUPP;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER:
        case ERROR_NEGATIVE_SEEK:
            return EINVAL;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return EPIPE;
        default:
            return 0;
    }
}

SysError LastError(const char* call) {
    const DWORD error = ::GetLastError();
    const int code = ErrnoFromWindows(error);
    if (code != 0) {
        return SysError{call, code};
    }
    // An input/output error (a pulled stick, a bad sector, a lost network share) with its own
    // number kept for whoever reads the message.
    return SysError{std::string(call) + " (Windows error " + std::to_string(error) + ")", EIO};
}

void CloseNative(NativeHandle handle) {
    if (handle != kNoHandle) {
        ::CloseHandle(AsHandle(handle));
    }
}

namespace {

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool SamePath(std::string_view a, std::string_view b) {
    // A scan asks this of every entry, so plain ASCII, nearly every path, is compared in place.
    if (IsAscii(a) && IsAscii(b)) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
    }
    const std::wstring wideA = Widen(a);
    const std::wstring wideB = Widen(b);
    // The comparison NTFS and FAT make: ordinal, letter case ignored by the system's own table.
    return !wideA.empty() && ::CompareStringOrdinal(wideA.data(), static_cast<int>(wideA.size()), wideB.data(),
                                                    static_cast<int>(wideB.size()), TRUE) == CSTR_EQUAL;
}

// ---------------------------------------------------------------------------------------------
// Handles and their facts

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// FILETIME counts 100 ns steps from 1601; the layers above count from 1970.
constexpr std::uint64_t kTicksFrom1601To1970 = 116444736000000000ULL;
constexpr std::uint64_t kTicksPerSecond = 10'000'000;

std::uint64_t TicksOf(LARGE_INTEGER time) {
    return static_cast<std::uint64_t>(time.QuadPart);
}

void SplitTicks(std::uint64_t ticks, std::int64_t& seconds, std::int64_t& nanoseconds) {
    const std::uint64_t since1970 = ticks > kTicksFrom1601To1970 ? ticks - kTicksFrom1601To1970 : 0;
    seconds = static_cast<std::int64_t>(since1970 / kTicksPerSecond);
    nanoseconds = static_cast<std::int64_t>(since1970 % kTicksPerSecond) * 100;
}

}  // namespace

Result<FileState> StateOfHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO times{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        return LastError("GetFileInformationByHandle");
    }
    if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times)) {
        return LastError("GetFileInformationByHandleEx");
    }
    FileState state;
    state.device = info.dwVolumeSerialNumber;
    state.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    state.length = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    SplitTicks(TicksOf(times.LastWriteTime), state.modifiedSeconds, state.modifiedNanoseconds);
    SplitTicks(TicksOf(times.ChangeTime), state.changedSeconds, state.changedNanoseconds);
    return state;
}

HANDLE OpenNoFollow(const std::string& path, DWORD access, bool shareDelete) {
    const DWORD share = shareDelete ? kShareAll : FILE_SHARE_READ | FILE_SHARE_WRITE;
    return ::CreateFileW(SystemPath(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

namespace {

// Opens path following links, for reading facts only.
HANDLE OpenForFacts(const std::string& path) {
    return ::CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Opens an existing regular file for reading and makes sure it is one: a folder gives EISDIR, a
// device or a pipe EINVAL. Every sharing is allowed, as on Linux: the user may go on using the
// file, and the run may delete it while it is still open.
Result<HANDLE> OpenRegularForReading(const std::string& path) {
    HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return LastError("CreateFileW");
    }
    int error = 0;
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        error = EINVAL;
    } else if (!::GetFileInformationByHandle(handle, &info)) {
        const int mapped = ErrnoFromWindows(::GetLastError());
        error = mapped != 0 ? mapped : EIO;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = EISDIR;
    }
    if (error != 0) {
        ::CloseHandle(handle);
        return SysError{"CreateFileW", error};
    }
    return handle;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// File

Result<File> File::OpenForReading(const std::string& path) {
    if (int injected = InjectedError(IoStep::Open, path, 0)) {
        return SysError{"CreateFileW", injected};
    }
    auto handle = OpenRegularForReading(path);
    if (!handle) {
        return handle.error();
    }
    return File(AsNative(handle.value()), path);
}

Result<File> File::CreateNew(const std::string& path) {
    if (int injected = InjectedError(IoStep::Create, path, 0)) {
        return SysError{"CreateFileW", injected};
    }
    // CREATE_NEW fails on any existing name, a link included. Delete sharing lets this process
    // rename or remove the file while it is open; any other opener that wants it alone (a run
    // looking for stale partial files) is refused for as long as it is open.
    HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return LastError("CreateFileW");
    }
    return File(AsNative(handle), path);
}

Result<std::size_t> File::ReadFull(std::span<std::uint8_t> buffer) {
    if (int injected = InjectedError(IoStep::Read, m_path, buffer.size())) {
        return SysError{"ReadFile", injected};
    }
    constexpr std::size_t kMostAtOnce = 1U << 30;
    std::size_t done = 0;
    while (done < buffer.size()) {
        const DWORD want = static_cast<DWORD>(std::min(buffer.size() - done, kMostAtOnce));
        DWORD got = 0;
        if (!::ReadFile(AsHandle(m_handle), buffer.data() + done, want, &got, nullptr)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) {
                break;
            }
            return LastError("ReadFile");
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    CountBytesRead(done);
    return done;
}

namespace {

Status WriteWhole(HANDLE handle, std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kMostAtOnce = 1U << 30;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD want = static_cast<DWORD>(std::min(bytes.size() - done, kMostAtOnce));
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data() + done, want, &written, nullptr)) {
            return LastError("WriteFile");
        }
        if (written == 0) {
            return SysError{"WriteFile", ENOSPC};
        }
        done += written;
    }
    return {};
}

Result<std::uint64_t> Position(HANDLE handle) {
    LARGE_INTEGER zero{};
    LARGE_INTEGER now{};
    if (!::SetFilePointerEx(handle, zero, &now, FILE_CURRENT)) {
        return LastError("SetFilePointerEx");
    }
    return static_cast<std::uint64_t>(now.QuadPart);
}

Status MoveTo(HANDLE handle, std::uint64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(handle, to, nullptr, FILE_BEGIN)) {
        return LastError("SetFilePointerEx");
    }
    return {};
}

}  // namespace

Status File::WriteAll(std::span<const std::uint8_t> bytes) {
    if (int injected = InjectedError(IoStep::Write, m_path, bytes.size())) {
        return SysError{"WriteFile", injected};
    }
    return WriteWhole(AsHandle(m_handle), bytes);
}

Status File::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (int injected = InjectedError(IoStep::Write, m_path, bytes.size())) {
        return SysError{"WriteFile", injected};
    }
    // Like pwrite: the position for the next WriteAll is where it was.
    HANDLE handle = AsHandle(m_handle);
    auto before = Position(handle);
    if (!before) {
        return before.error();
    }
    if (Status moved = MoveTo(handle, offset); !moved) {
        return moved;
    }
    Status written = WriteWhole(handle, bytes);
    Status back = MoveTo(handle, before.value());
    return written ? back : written;
}

Status File::SeekTo(std::uint64_t offset) {
    return MoveTo(AsHandle(m_handle), offset);
}

Result<std::uint64_t> File::Length() {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(AsHandle(m_handle), &size)) {
        return LastError("GetFileSizeEx");
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

Result<FileState> File::State() {
    return StateOfHandle(AsHandle(m_handle));
}

Status File::CopyModeAndTimesFrom(const File& source) {
    // Only the times: the read-only attribute is not handed on, because on Windows a read-only
    // file cannot be deleted, and a protected copy must stay removable by the next run.
    FILETIME access{};
    FILETIME write{};
    if (!::GetFileTime(AsHandle(source.m_handle), nullptr, &access, &write)) {
        return LastError("GetFileTime");
    }
    if (!::SetFileTime(AsHandle(m_handle), nullptr, &access, &write)) {
        return LastError("SetFileTime");
    }
    return {};
}

Status File::Sync() {
    if (int injected = InjectedError(IoStep::Sync, m_path, 0)) {
        return SysError{"FlushFileBuffers", injected};
    }
    if (!::FlushFileBuffers(AsHandle(m_handle))) {
        return LastError("FlushFileBuffers");
    }
    return {};
}

Status File::Close() {
    if (m_handle == kNoHandle) {
        return {};
    }
    HANDLE handle = AsHandle(m_handle);
    m_handle = kNoHandle;
    const int injected = InjectedError(IoStep::Close, m_path, 0);
    if (!::CloseHandle(handle)) {
        return LastError("CloseHandle");
    }
    if (injected != 0) {
        return SysError{"CloseHandle", injected};
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Folders and names

bool Exists(const std::string& path) {
    // The attributes of the name itself: a link counts even when what it points to is gone.
    return ::GetFileAttributesW(SystemPath(SystemFolderPath(path)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path) {
    HANDLE handle = OpenForFacts(SystemFolderPath(path));
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool folder =
        ::GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    ::CloseHandle(handle);
    return folder;
}

Status MakeFolder(const std::string& path) {
    if (!::CreateDirectoryW(SystemPath(path).c_str(), nullptr)) {
        return LastError("CreateDirectoryW");
    }
    return {};
}

Status RemoveFolder(const std::string& path) {
    if (!::RemoveDirectoryW(SystemPath(path).c_str())) {
        return LastError("RemoveDirectoryW");
    }
    return {};
}

Status RemoveFile(const std::string& path) {
    if (!::DeleteFileW(SystemPath(path).c_str())) {
        return LastError("DeleteFileW");
    }
    return {};
}

Status RenameNoReplace(const std::string& from, const std::string& to) {
    if (int injected = InjectedError(IoStep::Rename, to, 0)) {
        return SysError{"MoveFileExW", injected};
    }
    // Without MOVEFILE_REPLACE_EXISTING an existing target fails the call (ERROR_ALREADY_EXISTS).
    if (!::MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(), 0)) {
        return LastError("MoveFileExW");
    }
    return {};
}

Status RenameReplacingFile(const std::string& from, const std::string& to) {
    if (int injected = InjectedError(IoStep::Rename, to, 0)) {
        return SysError{"MoveFileExW", injected};
    }
    const DWORD existing = ::GetFileAttributesW(SystemPath(to).c_str());
    if (existing != INVALID_FILE_ATTRIBUTES &&
        (existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return SysError{"MoveFileExW", EEXIST};
    }
    if (!::MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return LastError("MoveFileExW");
    }
    return {};
}

Status SyncFolder(const std::string& path) {
    HANDLE handle = ::CreateFileW(SystemPath(SystemFolderPath(path)).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Some file systems and shares do not let a folder be opened for writing at all; the
        // names are then as durable as that file system makes them.
        return ::GetLastError() == ERROR_ACCESS_DENIED ? Status() : Status(LastError("CreateFileW"));
    }
    const bool flushed = ::FlushFileBuffers(handle) != 0;
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    if (!flushed && error != ERROR_INVALID_FUNCTION && error != ERROR_ACCESS_DENIED) {
        ::SetLastError(error);
        return LastError("FlushFileBuffers");
    }
    return {};
}

namespace {

// The length of the file a link points to; 0 when it points nowhere.
std::uint64_t LengthBehindLink(const std::string& path) {
    HANDLE handle = OpenForFacts(path);
    if (handle == INVALID_HANDLE_VALUE) {
        return 0;
    }
    LARGE_INTEGER size{};
    const bool known = ::GetFileSizeEx(handle, &size) != 0;
    ::CloseHandle(handle);
    return known ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

DirEntry DescribeEntry(const std::string& folder, const WIN32_FIND_DATAW& found) {
    DirEntry entry;
    entry.name = Narrow(found.cFileName);
    const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        // A junction or a folder link is shown but never descended into.
        entry.kind = link ? EntryKind::FolderLink : EntryKind::Folder;
        return entry;
    }
    entry.size = link ? LengthBehindLink(JoinName(folder, entry.name))
                      : (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    return entry;
}

}  // namespace

Result<FileFacts> FactsOf(const std::string& path) {
    HANDLE handle = OpenForFacts(path);
    if (handle == INVALID_HANDLE_VALUE) {
        return LastError("CreateFileW");
    }
    auto state = StateOfHandle(handle);
    ::CloseHandle(handle);
    if (!state) {
        return state.error();
    }
    constexpr std::int64_t kNsPerSecond = 1'000'000'000;
    return FileFacts{state.value().length,
                     state.value().modifiedSeconds * kNsPerSecond + state.value().modifiedNanoseconds};
}

Result<std::vector<DirEntry>> ListFolder(const std::string& path) {
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW(SystemPath(JoinName(path, "*")).c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    std::vector<DirEntry> entries;
    if (search == INVALID_HANDLE_VALUE) {
        // The root of an empty drive has not even "." and "..".
        if (::GetLastError() == ERROR_FILE_NOT_FOUND && IsFolder(path)) {
            return entries;
        }
        return LastError("FindFirstFileExW");
    }
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        entries.push_back(DescribeEntry(path, found));
    } while (::FindNextFileW(search, &found));
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
        ::SetLastError(error);
        return LastError("FindNextFileW");
    }
    return entries;
}

// ---------------------------------------------------------------------------------------------
// The process

namespace {

// Calls fill(buffer, capacity) with a growing buffer until the answer fits; fill returns the
// length it wrote, or the capacity it needs when larger, as the Windows calls do, or 0 on failure.
template <class Fill>
Result<std::string> GrowingWideText(const char* call, Fill&& fill) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 8; ++attempt) {
        const DWORD length = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return LastError(call);
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return Narrow(buffer);
        }
        buffer.resize(buffer.size() * 2 > length ? buffer.size() * 2 : length + 1);
    }
    return SysError{call, ENAMETOOLONG};
}

}  // namespace

Result<std::string> CurrentDirectory() {
    return GrowingWideText("GetCurrentDirectoryW",
                           [](wchar_t* buffer, DWORD capacity) { return ::GetCurrentDirectoryW(capacity, buffer); });
}

Result<std::string> ExecutablePath() {
    return GrowingWideText("GetModuleFileNameW", [](wchar_t* buffer, DWORD capacity) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer, capacity);
        // A cut name comes back as the full capacity: ask for more room.
        return length == capacity ? capacity : length;
    });
}

// ---------------------------------------------------------------------------------------------
// Console

namespace {

HANDLE StandardHandle(int fd) {
    switch (fd) {
        case 0:
            return ::GetStdHandle(STD_INPUT_HANDLE);
        case 1:
            return ::GetStdHandle(STD_OUTPUT_HANDLE);
        case 2:
            return ::GetStdHandle(STD_ERROR_HANDLE);
        default:
            return INVALID_HANDLE_VALUE;
    }
}

// The console input's mode before echo went off, for the Ctrl+C handler to put back.
HANDLE g_quietConsole = INVALID_HANDLE_VALUE;
DWORD g_savedMode = 0;

BOOL WINAPI RestoreEchoOnBreak(DWORD) {
    if (g_quietConsole != INVALID_HANDLE_VALUE) {
        ::SetConsoleMode(g_quietConsole, g_savedMode);
    }
    return FALSE;  // the default handling (ending the program) goes on
}

// Turns echo off on the console for as long as it lives.
class EchoOff {
public:
    explicit EchoOff(HANDLE input) {
        if (!::GetConsoleMode(input, &g_savedMode)) {
            return;
        }
        g_quietConsole = input;
        ::SetConsoleCtrlHandler(RestoreEchoOnBreak, TRUE);
        ::SetConsoleMode(
            input, (g_savedMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
    }
    ~EchoOff() {
        if (g_quietConsole == INVALID_HANDLE_VALUE) {
            return;
        }
        ::SetConsoleMode(g_quietConsole, g_savedMode);
        ::SetConsoleCtrlHandler(RestoreEchoOnBreak, FALSE);
        g_quietConsole = INVALID_HANDLE_VALUE;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
};

void WriteToConsole(HANDLE output, std::string_view text) {
    const std::wstring wide = Widen(text);
    DWORD written = 0;
    ::WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

}  // namespace

void WriteText(std::FILE* stream, std::string_view utf8) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) {
        std::fwrite(utf8.data(), 1, utf8.size(), stream);
        std::fflush(stream);
        return;
    }
    // The progress line erases itself with "\x1b[K", which a console follows only in this mode
    // (Windows 10 and later; an older console shows the sequence).
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
        ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    // What the stream still holds goes first, so that the order of the output is kept.
    std::fflush(stream);
    const std::wstring wide = Widen(ValidUtf8(utf8));
    std::size_t done = 0;
    while (done < wide.size()) {
        DWORD written = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 16 * 1024));
        if (!::WriteConsoleW(handle, wide.data() + done, want, &written, nullptr) || written == 0) {
            return;
        }
        done += written;
    }
}

std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(Narrow(argv[i]));
    }
    return arguments;
}

bool IsTerminal(int fd) {
    DWORD mode = 0;
    return ::GetConsoleMode(StandardHandle(fd), &mode) != 0;
}

std::optional<int> TerminalWidth(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(StandardHandle(fd), &info)) {
        return std::nullopt;
    }
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    return width > 0 ? std::optional<int>(width) : std::nullopt;
}

SecretLine ReadSecretLine(std::string_view prompt) {
    HANDLE input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) {
        return {SecretLineEnd::NoTerminal, {}};
    }
    HANDLE output = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    // Fixed room, wiped afterwards: a growing buffer would leave copies of the key in freed memory.
    constexpr DWORD kMaxLine = 4096;
    std::vector<wchar_t> typed(kMaxLine + 2, L'\0');
    DWORD count = 0;
    bool read = false;
    {
        const EchoOff quiet(input);
        if (output != INVALID_HANDLE_VALUE) {
            WriteToConsole(output, prompt);
        }
        read = ::ReadConsoleW(input, typed.data(), kMaxLine, &count, nullptr) != 0;
        if (output != INVALID_HANDLE_VALUE) {
            WriteToConsole(output, "\r\n");  // the line end the user typed was not echoed
        }
    }
    if (output != INVALID_HANDLE_VALUE) {
        ::CloseHandle(output);
    }
    ::CloseHandle(input);
    std::size_t length = read ? count : 0;
    // Ctrl+Z at the start of the line is the console's end of input.
    const bool ended = !read || length == 0 || typed[0] == 0x1A;
    while (length > 0 && (typed[length - 1] == L'\n' || typed[length - 1] == L'\r')) {
        --length;
    }
    std::string line;
    if (!ended && length > 0) {
        const int size =
            ::WideCharToMultiByte(CP_UTF8, 0, typed.data(), static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        line.reserve(static_cast<std::size_t>(size) + 1);
        line.resize(static_cast<std::size_t>(size));
        ::WideCharToMultiByte(CP_UTF8, 0, typed.data(), static_cast<int>(length), line.data(), size, nullptr, nullptr);
    }
    WipeMemory(typed.data(), typed.size() * sizeof(wchar_t));
    if (ended) {
        return {SecretLineEnd::EndOfInput, {}};
    }
    return {SecretLineEnd::Line, std::move(line)};
}

}  // namespace platform
}  // namespace quillet
