// The POSIX (Linux) side of the platform layer: files, folders, listings, the process, the terminal.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <vector>

#include "core/platform/platform.h"
#include "core/platform/posix_internal.h"

namespace quillet {

// Joins the failing call's name and the system's text for the saved code with ": ". For example,
// call "open" with ENOENT gives "open: " followed by whatever strerror reports for ENOENT.
std::string SysError::message() const {
    return call + ": " + reason();
}

std::string SysError::reason() const {
    return std::strerror(code);
}

namespace platform {

// Reads errno at the moment it is called, so it must come straight after the failing call, before
// any other call can overwrite errno.
SysError LastError(const char* call) {
    return SysError{call, errno};
}

// Any result from close() is ignored here, and kNoHandle is skipped so a handle that was never
// opened is not passed to close().
void CloseNative(NativeHandle handle) {
    if (handle != kNoHandle) {
        ::close(handle);
    }
}

// ---------------------------------------------------------------------------------------------
// File

// Opens name in folderFd for reading and makes sure it is a regular file. O_NONBLOCK keeps open()
// from waiting for a writer when the name is a FIFO; it is cleared again once the object is known
// to be a regular file.
Result<int> OpenRegularForReading(int folderFd, const std::string& name) {
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return LastError("open");
    }
    // Every failure after the open is gathered into one code, so the descriptor is closed in
    // exactly one place on each failure path and the caller gets that code, not whatever errno
    // close() leaves behind.
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
    } else if (!S_ISREG(info.st_mode)) {
        // A FIFO, device or socket ends here as EINVAL, while a folder gets its own EISDIR.
        error = EINVAL;
    } else {
        // Blocking mode is restored, so the read loops in ReadFull wait for data instead of
        // failing with EAGAIN.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            error = errno;
        }
    }
    if (error != 0) {
        ::close(fd);
        return SysError{"open", error};
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // The posix_fadvise() result is ignored because it is only a hint about access order.
    return fd;
}

namespace {

// Device plus inode identify the file, while length and the modified and changed times tell
// whether it was touched. The changed time also moves on chmod or rename, which the modified time
// does not.
FileState StateFrom(const struct stat& info) {
    FileState state;
    state.device = static_cast<std::uint64_t>(info.st_dev);
    state.inode = static_cast<std::uint64_t>(info.st_ino);
    state.length = static_cast<std::uint64_t>(info.st_size);
    state.modifiedSeconds = info.st_mtim.tv_sec;
    state.modifiedNanoseconds = info.st_mtim.tv_nsec;
    state.changedSeconds = info.st_ctim.tv_sec;
    state.changedNanoseconds = info.st_ctim.tv_nsec;
    return state;
}

}  // namespace

// Gives the other platform files the same conversion, so states taken through fstat and fstatat
// compare alike.
FileState StateOfStat(const struct stat& info) {
    return StateFrom(info);
}

Result<File> File::OpenForReading(const std::string& path) {
    // A nonzero code from InjectedError is returned as the failure, and the file system is never
    // touched.
    if (int injected = InjectedError(IoStep::Open, path, 0)) {
        return SysError{"open", injected};
    }
    auto fd = OpenRegularForReading(AT_FDCWD, path);
    if (!fd) {
        return fd.error();
    }
    return File(fd.value(), path);
}

Result<File> File::CreateNew(const std::string& path) {
    if (int injected = InjectedError(IoStep::Create, path, 0)) {
        return SysError{"open", injected};
    }
    // O_CREAT with O_EXCL fails with EEXIST when anything already has the name, and O_NOFOLLOW
    // keeps a link from being followed. The 0666 mode is reduced by the process umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        return LastError("open");
    }
    return File(fd, path);
}

// Fills the buffer unless end of file comes first, and EINTR is retried. For example, a 10-byte
// file read into a 4096-byte span returns 10. On a read error, any bytes already read are not
// reported, only the error.
Result<std::size_t> File::ReadFull(std::span<std::uint8_t> buffer) {
    if (int injected = InjectedError(IoStep::Read, m_path, buffer.size())) {
        return SysError{"read", injected};
    }
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::read(m_handle, buffer.data() + done, buffer.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LastError("read");
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Only successful reads are counted.
    CountBytesRead(done);
    return done;
}

Status File::WriteAll(std::span<const std::uint8_t> bytes) {
    if (int injected = InjectedError(IoStep::Write, m_path, bytes.size())) {
        return SysError{"write", injected};
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_handle, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LastError("write");
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// pwrite() leaves the descriptor's own offset alone, and each retry advances the target by what
// was written. For example, offset 100 with 40 of 100 bytes written continues at offset 140 with
// the remaining 60.
Status File::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (int injected = InjectedError(IoStep::Write, m_path, bytes.size())) {
        return SysError{"pwrite", injected};
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(m_handle, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LastError("pwrite");
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Status File::SeekTo(std::uint64_t offset) {
    if (::lseek(m_handle, static_cast<off_t>(offset), SEEK_SET) < 0) {
        return LastError("lseek");
    }
    return {};
}

Result<std::uint64_t> File::Length() {
    struct stat info {};
    if (::fstat(m_handle, &info) != 0) {
        return LastError("fstat");
    }
    return static_cast<std::uint64_t>(info.st_size);
}

Result<FileState> File::State() {
    struct stat info {};
    if (::fstat(m_handle, &info) != 0) {
        return LastError("fstat");
    }
    return StateFrom(info);
}

// errno is saved right after fchmod() because futimens() may change it. The times are still
// applied when the mode failed, and a futimens() failure is reported ahead of the mode failure.
// Only access and modification times can be copied, since the changed time is set by the kernel.
Status File::CopyModeAndTimesFrom(const File& source) {
    struct stat info {};
    if (::fstat(source.m_handle, &info) != 0) {
        return LastError("fstat");
    }
    // Only the permission bits: a set-user-ID bit is never handed on to a file the run made.
    const bool modeSet = ::fchmod(m_handle, info.st_mode & 0777) == 0;
    const int modeError = errno;
    const timespec times[2] = {info.st_atim, info.st_mtim};
    if (::futimens(m_handle, times) != 0) {
        return LastError("futimens");
    }
    if (!modeSet) {
        return SysError{"fchmod", modeError};
    }
    return {};
}

Status File::Sync() {
    if (int injected = InjectedError(IoStep::Sync, m_path, 0)) {
        return SysError{"fsync", injected};
    }
    if (::fsync(m_handle) != 0) {
        return LastError("fsync");
    }
    return {};
}

// The handle is set to -1 before anything else, so a second Close returns success without touching
// the descriptor.
Status File::Close() {
    if (m_handle < 0) {
        return {};
    }
    const int fd = m_handle;
    m_handle = -1;
    // The injected code is taken before the real close but returned after it, so even a simulated
    // failure leaves no descriptor open.
    const int injected = InjectedError(IoStep::Close, m_path, 0);
    // The descriptor is gone after close() whatever it returns, so it is never closed twice.
    if (::close(fd) != 0 && errno != EINTR) {
        return LastError("close");
    }
    if (injected != 0) {
        return SysError{"close", injected};
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Folders and names

bool Exists(const std::string& path) {
    // lstat is used, so a link counts as existing even when its target is missing.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// stat follows links, so a link to a folder counts as a folder.
bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Status MakeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) != 0) {
        return LastError("mkdir");
    }
    return {};
}

Status RemoveFolder(const std::string& path) {
    if (::rmdir(path.c_str()) != 0) {
        return LastError("rmdir");
    }
    return {};
}

Status RemoveFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) {
        return LastError("unlink");
    }
    return {};
}

Status RenameNoReplace(const std::string& from, const std::string& to) {
    if (int injected = InjectedError(IoStep::Rename, to, 0)) {
        return SysError{"renameat2", injected};
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    // EINVAL or ENOSYS means the flag itself is unsupported. Any other error, EEXIST included, is
    // final.
    if (errno != EINVAL && errno != ENOSYS) {
        return LastError("renameat2");
    }
    // A file system without the no-replace flag: a hard link fails when the name is taken, which
    // gives the same guarantee; then the temporary name is dropped.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return {};
    }
    // Other link() failures, such as a file system refusing hard links, fall through to the
    // check-and-rename step.
    if (errno == EEXIST) {
        return LastError("link");
    }
    // Without hard links either (FAT through some drivers), check and rename; the window for a
    // race is the time between the two calls.
    if (Exists(to)) {
        return SysError{"rename", EEXIST};
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return LastError("rename");
    }
    return {};
}

// The target may be missing or a regular file. A folder, link or other object already at that name
// gives EEXIST, and rename() is never called.
Status RenameReplacingFile(const std::string& from, const std::string& to) {
    if (int injected = InjectedError(IoStep::Rename, to, 0)) {
        return SysError{"rename", injected};
    }
    struct stat info {};
    // Any lstat failure, such as ENOENT, lets the rename go ahead.
    if (::lstat(to.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return SysError{"rename", EEXIST};
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return LastError("rename");
    }
    return {};
}

Status SyncFolder(const std::string& path) {
    const int fd = ::open(SystemFolderPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return LastError("open");
    }
    const int result = ::fsync(fd);
    // errno is saved before close() can change it. EINVAL is ignored because some file systems
    // refuse fsync on a folder.
    const int error = errno;
    ::close(fd);
    if (result != 0 && error != EINVAL) {
        return SysError{"fsync", error};
    }
    return {};
}

namespace {

// What an entry is, asking the file system only when the listing's type does not tell.
DirEntry DescribeEntry(int folderFd, const char* name, unsigned char type) {
    // A default entry is returned when lstat fails on an unknown type. When the followed stat
    // fails, a dangling link keeps the link's own size. Types such as DT_LNK or DT_REG are
    // trusted, and only the followed stat decides between Folder, FolderLink or a file with the
    // target's size.
    DirEntry entry;
    entry.name = name;
    if (type == DT_DIR) {
        entry.kind = EntryKind::Folder;
        return entry;
    }
    struct stat info {};
    if (type == DT_UNKNOWN) {
        if (::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return entry;
        }
        if (S_ISDIR(info.st_mode)) {
            entry.kind = EntryKind::Folder;
            return entry;
        }
        type = S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
    }
    if (::fstatat(folderFd, name, &info, 0) != 0) {
        // A dangling link: listed as a file of its own length.
        if (::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.size = static_cast<std::uint64_t>(info.st_size);
        }
        return entry;
    }
    if (S_ISDIR(info.st_mode)) {
        entry.kind = type == DT_LNK ? EntryKind::FolderLink : EntryKind::Folder;
        return entry;
    }
    entry.size = static_cast<std::uint64_t>(info.st_size);
    return entry;
}

}  // namespace

// Follows links and folds the modified time into nanoseconds. For example, tv_sec 2 and tv_nsec 5
// give 2000000005.
Result<FileFacts> FactsOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return LastError("stat");
    }
    constexpr std::int64_t kNsPerSecond = 1'000'000'000;
    return FileFacts{static_cast<std::uint64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * kNsPerSecond + info.st_mtim.tv_nsec};
}

Result<std::vector<DirEntry>> ListFolder(const std::string& path) {
    DIR* dir = ::opendir(SystemFolderPath(path).c_str());
    if (dir == nullptr) {
        return LastError("opendir");
    }
    // The descriptor belongs to dir and is released by closedir(), so it is not closed separately.
    const int folderFd = ::dirfd(dir);
    std::vector<DirEntry> entries;
    // readdir() returns null both at the end and on an error, so errno is zeroed before each call
    // and only a nonzero errno afterwards marks a failure. It is zeroed again after DescribeEntry
    // because its fstatat calls may set errno.
    errno = 0;
    while (const dirent* item = ::readdir(dir)) {
        const char* name = item->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        entries.push_back(DescribeEntry(folderFd, name, item->d_type));
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        return SysError{"readdir", error};
    }
    return entries;
}

// ---------------------------------------------------------------------------------------------
// The process

Result<std::string> CurrentDirectory() {
    // getcwd() fails with ERANGE when the path exceeds PATH_MAX. On success the string is cut back
    // to the text before the terminating NUL.
    std::string buffer(PATH_MAX, '\0');
    if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        return LastError("getcwd");
    }
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

Result<std::string> ExecutablePath() {
    std::string buffer(PATH_MAX, '\0');
    // readlink() writes no terminating NUL, so the returned count is the only length.
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) {
        return LastError("readlink");
    }
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

// ---------------------------------------------------------------------------------------------
// Terminal

namespace {

// While echo is off, a signal that ends the program must turn it back on first, or the user's
// shell is left typing blind. The handler only uses async-signal-safe calls.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// A value of -1 means echo is on. The handler and EchoOff share this state, so only one EchoOff
// can be alive at a time.
int g_quietTerminal = -1;
termios g_savedTerminal{};
struct sigaction g_previousActions[std::size(kEndingSignals)];

// The previous action is put back before the signal is raised again. That way the signal then does
// what it would have done without EchoOff, usually ending the process, once this handler returns
// and the signal is unblocked.
void RestoreTerminalAndEnd(int signal) {
    if (g_quietTerminal >= 0) {
        ::tcsetattr(g_quietTerminal, TCSANOW, &g_savedTerminal);
    }
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        if (kEndingSignals[i] == signal) {
            ::sigaction(signal, &g_previousActions[i], nullptr);
        }
    }
    ::raise(signal);
}

// Turns echo off on a terminal for as long as it lives.
class EchoOff {
public:
    // When tcgetattr() fails, as on a non-terminal, nothing changes and the destructor does
    // nothing. The descriptor is recorded before the handlers go in, so a signal arriving
    // mid-setup still restores the terminal. ECHONL keeps the newline of Enter visible, and
    // TCSAFLUSH drops input typed before the switch.
    explicit EchoOff(int fd) {
        if (::tcgetattr(fd, &g_savedTerminal) != 0) {
            return;
        }
        g_quietTerminal = fd;
        struct sigaction restore {};
        restore.sa_handler = RestoreTerminalAndEnd;
        sigemptyset(&restore.sa_mask);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            ::sigaction(kEndingSignals[i], &restore, &g_previousActions[i]);
        }
        termios quiet = g_savedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    // The terminal is restored before the previous handlers return, so a signal in between still
    // finds the saved settings.
    ~EchoOff() {
        if (g_quietTerminal < 0) {
            return;
        }
        ::tcsetattr(g_quietTerminal, TCSAFLUSH, &g_savedTerminal);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            ::sigaction(kEndingSignals[i], &g_previousActions[i], nullptr);
        }
        g_quietTerminal = -1;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
};

}  // namespace

// Flushes at once, so a prompt is visible before the program blocks on input. Write errors are
// ignored.
void WriteText(std::FILE* stream, std::string_view utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

// Plain byte comparison, so "a//b" and "a/b" differ.
bool SamePath(std::string_view a, std::string_view b) {
    return a == b;
}

bool IsTerminal(int fd) {
    return ::isatty(fd) == 1;
}

std::optional<int> TerminalWidth(int fd) {
    winsize size{};
    // A zero column count is treated like a failed query.
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return std::nullopt;
    }
    return static_cast<int>(size.ws_col);
}

// Reads from /dev/tty, so redirected standard input does not matter. Any read() result other than
// one byte ends the loop. Nothing typed before that end gives EndOfInput, while text without a
// newline is still a Line. For example, typing "abc" then CR then LF returns "abc".
SecretLine ReadSecretLine(std::string_view prompt) {
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return {SecretLineEnd::NoTerminal, {}};
    }
    // Room reserved up front, and a line that would not fit is cut: a growing string would leave
    // copies of the key in the memory it frees.
    constexpr std::size_t kMaxLine = 4096;
    std::string line;
    line.reserve(kMaxLine);
    bool gotLine = false;
    {
        // Echo goes off before the prompt shows, so that nothing typed in answer to it is echoed
        // or thrown away by the switch.
        const EchoOff quiet(fd);
        (void)!::write(fd, prompt.data(), prompt.size());
        char c = 0;
        while (::read(fd, &c, 1) == 1) {
            if (c == '\n') {
                gotLine = true;
                break;
            }
            // Bytes past 4096 are dropped, but reading continues up to the newline so they are not
            // left for the next reader.
            if (line.size() < kMaxLine) {
                line.push_back(c);
            }
        }
        // The last character is cleared so no key byte stays in this variable.
        c = 0;
    }
    ::close(fd);
    if (!gotLine && line.empty()) {
        return {SecretLineEnd::EndOfInput, {}};
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return {SecretLineEnd::Line, std::move(line)};
}

}  // namespace platform
}  // namespace quillet
