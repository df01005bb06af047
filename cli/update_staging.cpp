#include "cli/update_staging.h"

#include <cerrno>

#include "core/platform/platform.h"
#include "core/protect/partial_file.h"

namespace quillet::cli {

namespace {

constexpr int kNameAttempts = 16;

// Forces a finished copy to disk before it replaces the old one: a rename over a file whose data
// is still only in memory could leave neither copy after a power cut.
bool SyncFile(const std::string& path) {
    auto file = platform::File::OpenForReading(path);
    return file && file.value().Sync().ok() && file.value().Close().ok();
}

}  // namespace

UpdateStaging::UpdateStaging(const PathSet& paths) : m_paths(paths) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string folder = paths.protectedDir + platform::kSeparator + PartialFileName("update", attempt);
        const Status made = platform::MakeFolder(folder);
        if (made.ok()) {
            m_folder = folder;
            return;
        }
        if (made.error().code != EEXIST) {
            return;
        }
    }
}

UpdateStaging::~UpdateStaging() {
    if (ready()) {
        RemoveEmptiedFolders(m_folder + platform::kSeparator, m_paths.protectedDir);
    }
}

PathSet UpdateStaging::stagedPaths() const {
    PathSet staged = m_paths;
    staged.protectedDir = m_folder;
    staged.desktopIniPath = m_folder + platform::kSeparator + kDesktopIniName;
    return staged;
}

RowStatus UpdateStaging::moveIntoPlace(const std::string& source) {
    const auto staged = ToProtectedPath(stagedPaths(), source);
    const auto target = ToProtectedPath(m_paths, source);
    if (!staged || !target) {
        return RowStatus::OutsideWorkingDir;
    }
    // Nothing is moved through a link: the copy's folders are opened (and made) one level at a time
    // without following links, as the runs do.
    const std::string folder = FolderOf(*target);
    const std::size_t skip = m_paths.currentDir.size() + 1;
    auto opened = platform::Folder::Open(m_paths.currentDir, folder.substr(skip, folder.size() - 1 - skip),
                                         platform::MakeMissing::Yes);
    if (!opened) {
        (void)platform::RemoveFile(*staged);
        RemoveEmptiedFolders(FolderOf(*staged), m_folder);
        const int code = opened.error().code;
        return code == ELOOP ? RowStatus::LinkInPath
                             : (code == ENOTDIR || code == EEXIST ? RowStatus::AlreadyExists : RowStatus::WriteFailed);
    }
    Status moved;
    if (platform::Exists(*target)) {
        moved = SyncFile(*staged) ? platform::RenameReplacingFile(*staged, *target) : Status(SysError{"fsync", EIO});
    } else {
        moved = platform::RenameNoReplace(*staged, *target);
    }
    if (moved.ok()) {
        (void)platform::SyncFolder(FolderOf(*target));
    } else {
        (void)platform::RemoveFile(*staged);
    }
    RemoveEmptiedFolders(FolderOf(*staged), m_folder);
    if (moved.ok()) {
        return RowStatus::Encrypted;
    }
    return moved.error().code == EEXIST ? RowStatus::AlreadyExists : RowStatus::WriteFailed;
}

}  // namespace quillet::cli
