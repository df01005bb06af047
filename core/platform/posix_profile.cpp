// The profile (INI file) writer on Linux: the text is worked out in memory and then replaces the
// file whole, so a failure part of the way leaves the old file as it was.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "core/platform/platform.h"
#include "core/platform/profile_text.h"

namespace quillet::platform {

namespace {

// The file's text, or an empty text when there is no such file yet.
Result<std::string> ReadProfileFile(const std::string& path) {
    auto opened = File::OpenForReading(path);
    if (!opened) {
        return opened.error().code == ENOENT ? Result<std::string>(std::string()) : opened.error();
    }
    File file = std::move(opened).value();
    auto length = file.Length();
    if (!length) {
        return length.error();
    }
    std::string text(length.value(), '\0');
    auto read = file.ReadFull({reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
    if (!read) {
        return read.error();
    }
    text.resize(read.value());
    return text;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind(kSeparator);
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string(1, kSeparator) : path.substr(0, slash);
}

// A new file beside path, with a name no other writer in this or another process will pick.
Result<File> CreateTemporaryBeside(const std::string& path, std::string& temporaryPath) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = path + ".~" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        auto created = File::CreateNew(temporaryPath);
        if (created || created.error().code != EEXIST) {
            return created;
        }
    }
    return SysError{"open", EEXIST};
}

// The replacement keeps the permission bits of the file it replaces.
Status CopyPermissions(const std::string& original, const std::string& replacement) {
    struct stat info {};
    if (::stat(original.c_str(), &info) != 0) {
        return errno == ENOENT ? Status() : Status(SysError{"stat", errno});
    }
    if (::chmod(replacement.c_str(), info.st_mode & 07777) != 0) {
        return SysError{"chmod", errno};
    }
    return {};
}

// Writes the text to the temporary file completely and durably.
Status FillTemporary(File& file, const std::string& original, std::string_view text) {
    if (Status status = CopyPermissions(original, file.path()); !status) {
        return status;
    }
    if (Status status = file.WriteAll({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}); !status) {
        return status;
    }
    if (Status status = file.Sync(); !status) {
        return status;
    }
    return file.Close();
}

Status ReplaceFileWith(const std::string& path, std::string_view text) {
    std::string temporaryPath;
    auto created = CreateTemporaryBeside(path, temporaryPath);
    if (!created) {
        return created.error();
    }
    Status written = FillTemporary(created.value(), path, text);
    if (written && ::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        written = SysError{"rename", errno};
    }
    if (!written) {
        ::unlink(temporaryPath.c_str());
        return written;
    }
    // Makes the rename itself durable, not only the new file's contents.
    return SyncFolder(FolderOf(path));
}

}  // namespace

Status WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view value) {
    Result<std::string> existing = ReadProfileFile(path);
    if (!existing) {
        return existing.error();
    }
    std::string updated = UpdateProfileText(existing.value(), section, key, value);
    // The protected folder's settings are written at every start, and almost always hold these
    // values already: an unchanged file is left alone rather than rewritten and forced to disk.
    if (updated == existing.value()) {
        return {};
    }
    return ReplaceFileWith(path, updated);
}

}  // namespace quillet::platform
