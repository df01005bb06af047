// Folders opened one level at a time without following links, the operations on names inside them,
// unnamed and named partial files, and the process hardening for holding a key.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/platform/platform.h"
#include "core/platform/posix_internal.h"

namespace quillet::platform {

namespace {

// Opens the folder name inside folderFd without following a link. A link is reported as ELOOP
// whatever the kernel said: O_NOFOLLOW together with O_DIRECTORY may give ENOTDIR for it.
int OpenLevel(int folderFd, const std::string& name) {
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat info {};
        if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
            errno = ELOOP;
        } else {
            errno = error;
        }
    }
    return fd;
}

int OpenBase(const std::string& base) {
    return ::open(SystemFolderPath(base).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

Result<Folder> Folder::Open(const std::string& base, std::string_view relative, MakeMissing make,
                            std::size_t* levelsMade) {
    if (levelsMade != nullptr) {
        *levelsMade = 0;
    }
    std::vector<std::string> names;
    if (!SplitNames(relative, names)) {
        return SysError{"openat", EINVAL};
    }
    Folder folder(OpenBase(base), base);
    if (!folder.isOpen()) {
        return LastError("open");
    }
    for (const std::string& name : names) {
        int next = OpenLevel(folder.m_handle, name);
        if (next < 0 && errno == ENOENT && make == MakeMissing::Yes) {
            if (::mkdirat(folder.m_handle, name.c_str(), 0777) == 0) {
                if (levelsMade != nullptr) {
                    ++*levelsMade;
                }
            } else if (errno != EEXIST) {
                return LastError("mkdir");
            }
            next = OpenLevel(folder.m_handle, name);
        }
        if (next < 0) {
            return LastError("openat");
        }
        ::close(folder.m_handle);
        folder.m_handle = next;
        folder.m_path = JoinName(folder.m_path, name);
    }
    return folder;
}

Result<File> Folder::OpenForReading(const std::string& name) {
    const std::string path = JoinName(m_path, name);
    if (int injected = InjectedError(IoStep::Open, path, 0)) {
        return SysError{"open", injected};
    }
    auto fd = OpenRegularForReading(m_handle, name);
    if (!fd) {
        return fd.error();
    }
    return File(fd.value(), path);
}

Result<File> Folder::CreateNew(const std::string& name) {
    const std::string path = JoinName(m_path, name);
    if (int injected = InjectedError(IoStep::Create, path, 0)) {
        return SysError{"open", injected};
    }
    const int fd = ::openat(m_handle, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        return LastError("open");
    }
    return File(fd, path);
}

Result<File> Folder::CreateUnnamed(const std::string& displayPath) {
    if (!UnnamedFilesAllowed()) {
        return SysError{"open", EOPNOTSUPP};
    }
    if (int injected = InjectedError(IoStep::Create, displayPath, 0)) {
        return SysError{"open", injected};
    }
    const int fd = ::openat(m_handle, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return LastError("open");
    }
    return File(fd, displayPath);
}

Status Folder::LinkUnnamed(File& file, const std::string& name) {
    if (int injected = InjectedError(IoStep::Rename, JoinName(m_path, name), 0)) {
        return SysError{"linkat", injected};
    }
    // The way open(2) documents for giving an O_TMPFILE file a name without privileges. linkat()
    // never replaces an existing name: it fails with EEXIST.
    const std::string self = "/proc/self/fd/" + std::to_string(file.handle());
    if (::linkat(AT_FDCWD, self.c_str(), m_handle, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return {};
    }
    if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0) {
        return LastError("linkat");
    }
    // Without /proc, AT_EMPTY_PATH does the same where the process may use it.
    if (::linkat(file.handle(), "", m_handle, name.c_str(), AT_EMPTY_PATH) != 0) {
        return LastError("linkat");
    }
    return {};
}

Status Folder::RenameNoReplace(const std::string& from, const std::string& to) {
    if (int injected = InjectedError(IoStep::Rename, JoinName(m_path, to), 0)) {
        return SysError{"renameat2", injected};
    }
    if (::renameat2(m_handle, from.c_str(), m_handle, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return LastError("renameat2");
    }
    // A file system without the no-replace flag: a hard link fails when the name is taken, which
    // gives the same guarantee; then the temporary name is dropped.
    if (::linkat(m_handle, from.c_str(), m_handle, to.c_str(), 0) == 0) {
        ::unlinkat(m_handle, from.c_str(), 0);
        return {};
    }
    if (errno == EEXIST) {
        return LastError("linkat");
    }
    // Without hard links either (FAT through some drivers), check and rename; the window for a
    // race is the time between the two calls.
    if (Has(to)) {
        return SysError{"renameat", EEXIST};
    }
    if (::renameat(m_handle, from.c_str(), m_handle, to.c_str()) != 0) {
        return LastError("renameat");
    }
    return {};
}

Status Folder::RemoveFile(const std::string& name) {
    if (::unlinkat(m_handle, name.c_str(), 0) != 0) {
        return LastError("unlinkat");
    }
    return {};
}

Result<FileState> Folder::StateOf(const std::string& name, Follow follow) {
    struct stat info {};
    if (::fstatat(m_handle, name.c_str(), &info, follow == Follow::Yes ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        return LastError("fstatat");
    }
    return StateOfStat(info);
}

bool Folder::Has(const std::string& name) {
    struct stat info {};
    return ::fstatat(m_handle, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

Status Folder::Sync() {
    if (::fsync(m_handle) != 0 && errno != EINVAL) {
        return LastError("fsync");
    }
    return {};
}

void RemoveEmptyLevels(const std::string& base, std::string_view relative, std::size_t levels) {
    std::vector<std::string> names;
    if (levels == 0 || !SplitNames(relative, names) || names.empty()) {
        return;
    }
    levels = std::min(levels, names.size());
    // parents[i] is the folder that holds names[i], each opened without following links.
    std::vector<Folder> parents;
    auto opened = Folder::Open(base, "", MakeMissing::No);
    if (!opened) {
        return;
    }
    parents.push_back(std::move(opened).value());
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        const int next = OpenLevel(parents.back().m_handle, names[i]);
        if (next < 0) {
            return;
        }
        parents.push_back(Folder(next, JoinName(parents.back().path(), names[i])));
    }
    for (std::size_t i = names.size(); i-- > names.size() - levels;) {
        if (::unlinkat(parents[i].m_handle, names[i].c_str(), AT_REMOVEDIR) != 0) {
            return;
        }
    }
}

bool IsLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

Status LockForWriting(File& file) {
    if (::flock(file.handle(), LOCK_EX | LOCK_NB) != 0) {
        return LastError("flock");
    }
    return {};
}

bool RemoveIfStale(Folder& folder, const std::string& name) {
    const int fd = ::openat(folder.m_handle, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool removed = false;
    struct stat info {};
    // The lock is free only when no run is writing the file. The name is removed only while this
    // lock is held and still names the file that was locked, so a run that has just created the
    // file and not yet locked it notices (its name is gone) and starts again.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        auto now = folder.StateOf(name, Folder::Follow::No);
        if (now && now.value().sameFile(StateOfStat(info))) {
            removed = ::unlinkat(folder.m_handle, name.c_str(), 0) == 0;
        }
    }
    ::close(fd);
    return removed;
}

// ---------------------------------------------------------------------------------------------
// Holding a key

void HardenProcess() {
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

void WipeMemory(void* data, std::size_t size) {
    if (data != nullptr && size != 0) {
        ::explicit_bzero(data, size);
    }
}

bool LockInMemory(const void* data, std::size_t size) {
    return ::mlock(data, size) == 0;
}

void UnlockInMemory(const void* data, std::size_t size) {
    ::munlock(data, size);
}

Result<std::string> ReadFirstLineSecret(const std::string& path, std::size_t maxBytes) {
    const bool standardInput = path == "-";
    const int fd = standardInput ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return LastError("open");
    }
    // Room for the whole line from the start: a growing string would leave copies of the key in
    // memory it frees. One byte is read at a time so that nothing after the line is taken from a
    // shared standard input, and no buffer but this one sees the key.
    std::string line;
    line.reserve(maxBytes + 1);
    int error = 0;
    while (line.size() <= maxBytes) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0 || c == '\n') {
            break;
        }
        line.push_back(c);
        c = 0;
    }
    if (!standardInput) {
        ::close(fd);
    }
    if (error != 0) {
        WipeMemory(line.data(), line.size());
        return SysError{"read", error};
    }
    if (!line.empty() && line.back() == '\r') {
        line.back() = '\0';
        line.pop_back();
    }
    return line;
}

}  // namespace quillet::platform
