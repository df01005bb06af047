// The profile (INI file) writer on Linux: the text is worked out in memory and then replaces the
// file whole, so a failure part of the way leaves the old file as it was.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "core/platform/platform.h"
#include "core/platform/profile_text.h"

namespace quillet::platform {

namespace {

// Closes a descriptor when the scope ends on an error path.
class ScopedFd {
public:
    explicit ScopedFd(int fd) : m_fd(fd) {}
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    ~ScopedFd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    [[nodiscard]] int get() const { return m_fd; }
    // Closes now, reporting what close reported.
    int release() {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

// The file's text, or an empty text when there is no such file yet.
Result<std::string> ReadProfileFile(const std::string& path) {
    ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return std::string();
        }
        return SysError{"open", errno};
    }
    std::string text;
    char buffer[4096];
    while (true) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return SysError{"read", errno};
        }
        if (count == 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind(kSeparator);
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string(1, kSeparator) : path.substr(0, slash);
}

// A new file beside path, with a name no other writer in this or another process will pick.
Result<int> CreateTemporaryBeside(const std::string& path, std::string& temporaryPath) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = path + ".~" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EEXIST) {
            return SysError{"open", errno};
        }
    }
    return SysError{"open", EEXIST};
}

Status WriteAllTo(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t count = ::write(fd, text.data(), text.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return SysError{"write", errno};
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    return {};
}

// The replacement keeps the permission bits of the file it replaces.
Status CopyPermissions(const std::string& original, int fd) {
    struct stat info {};
    if (::stat(original.c_str(), &info) != 0) {
        return errno == ENOENT ? Status() : Status(SysError{"stat", errno});
    }
    if (::fchmod(fd, info.st_mode & 07777) != 0) {
        return SysError{"fchmod", errno};
    }
    return {};
}

// Writes the text to the temporary file completely and durably.
Status FillTemporary(ScopedFd& fd, const std::string& original, std::string_view text) {
    if (Status status = CopyPermissions(original, fd.get()); !status) {
        return status;
    }
    if (Status status = WriteAllTo(fd.get(), text); !status) {
        return status;
    }
    if (::fsync(fd.get()) != 0) {
        return SysError{"fsync", errno};
    }
    if (fd.release() != 0) {
        return SysError{"close", errno};
    }
    return {};
}

// Makes the rename itself durable, not only the new file's contents.
Status SyncFolderOf(const std::string& path) {
    ScopedFd folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        return SysError{"open", errno};
    }
    // Some file systems cannot sync a folder and say so with EINVAL; there is nothing more to do.
    if (::fsync(folder.get()) != 0 && errno != EINVAL) {
        return SysError{"fsync", errno};
    }
    return {};
}

Status ReplaceFileWith(const std::string& path, std::string_view text) {
    std::string temporaryPath;
    Result<int> created = CreateTemporaryBeside(path, temporaryPath);
    if (!created) {
        return created.error();
    }
    ScopedFd fd(created.value());
    Status written = FillTemporary(fd, path, text);
    if (written && ::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        written = SysError{"rename", errno};
    }
    if (!written) {
        ::unlink(temporaryPath.c_str());
        return written;
    }
    return SyncFolderOf(path);
}

}  // namespace

Status WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view value) {
    Result<std::string> existing = ReadProfileFile(path);
    if (!existing) {
        return existing.error();
    }
    return ReplaceFileWith(path, UpdateProfileText(existing.value(), section, key, value));
}

}  // namespace quillet::platform
