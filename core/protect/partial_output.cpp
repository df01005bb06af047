#include "core/protect/partial_output.h"

#include <cerrno>

#include "core/protect/partial_file.h"
#include "core/protect/protected_folder.h"

namespace quillet {

namespace {

// Tries a few temporary names, in case one is left over from a run that was cut off.
constexpr int kTempNameAttempts = 16;

}  // namespace

bool PartialOutput::create(const std::string& target) {
    discard();
    if (platform::Exists(target)) {
        return false;
    }
    const std::string folder = FolderOf(target);
    const std::string name = NameOf(target);
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        const std::string tempPath = folder + PartialFileName(name, attempt);
        auto created = platform::File::CreateNew(tempPath);
        if (created) {
            m_file = std::move(created).value();
            m_tempPath = tempPath;
            m_target = target;
            return true;
        }
        if (created.error().code != EEXIST) {
            break;
        }
    }
    return false;
}

PartialOutput::CommitResult PartialOutput::commit(Durability durability) {
    if (durability == Durability::Synced && !m_file.Sync().ok()) {
        discard();
        return CommitResult::WriteFailed;
    }
    if (!m_file.Close().ok()) {
        discard();
        return CommitResult::WriteFailed;
    }
    const Status renamed = platform::RenameNoReplace(m_tempPath, m_target);
    if (!renamed.ok()) {
        const bool exists = renamed.error().code == EEXIST;
        discard();
        return exists ? CommitResult::TargetExists : CommitResult::WriteFailed;
    }
    m_tempPath.clear();
    if (durability == Durability::Synced) {
        // Makes the new name durable as well. The data itself is on disk already, so a file system
        // that cannot sync a folder does not make the row fail.
        (void)platform::SyncFolder(FolderOf(m_target));
    }
    return CommitResult::Ok;
}

void PartialOutput::discard() {
    if (m_file.isOpen()) {
        (void)m_file.Close();
    }
    if (!m_tempPath.empty()) {
        (void)platform::RemoveFile(m_tempPath);
        m_tempPath.clear();
    }
}

}  // namespace quillet
