#include "core/protect/partial_output.h"

#include <cerrno>

#include "core/protect/partial_file.h"

namespace quillet {

namespace {

// Temporary names tried in turn while others are held by live runs.
constexpr int kTempNameAttempts = 16;
// Each attempt may lose a race with another run a few times before it moves on.
constexpr int kTriesPerName = 4;

// Errors by which a file system says it cannot make a file without a name.
bool NoUnnamedFiles(int code) {
    return code == EOPNOTSUPP || code == EISDIR || code == EINVAL || code == ENOSYS;
}

}  // namespace

Status PartialOutput::create(platform::Folder& folder, const std::string& name, const StaleReport& report) {
    discard();
    m_committed.reset();
    m_error.reset();
    if (folder.Has(name)) {
        return SysError{"open", EEXIST};
    }
    m_folder = &folder;
    m_name = name;
    auto unnamed = folder.CreateUnnamed(folder.path() + platform::kSeparator + PartialFileName(name, 0));
    if (unnamed) {
        m_file = std::move(unnamed).value();
        return {};
    }
    if (!NoUnnamedFiles(unnamed.error().code)) {
        return unnamed.error();
    }
    return createNamed(report);
}

Status PartialOutput::createNamed(const StaleReport& report) {
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        const std::string temp = PartialFileName(m_name, attempt);
        for (int tries = 0; tries < kTriesPerName; ++tries) {
            auto created = m_folder->CreateNew(temp);
            if (!created) {
                if (created.error().code != EEXIST) {
                    return created.error();
                }
                // Left by a run that was killed, or being written by a live one.
                if (!platform::RemoveIfStale(*m_folder, temp)) {
                    break;
                }
                if (report) {
                    report(m_folder->path() + platform::kSeparator + temp);
                }
                continue;
            }
            platform::File file = std::move(created).value();
            auto state = file.State();
            auto named = m_folder->StateOf(temp, platform::Folder::Follow::No);
            // Between the creation and the lock another run may have judged the unlocked file stale
            // and removed it; then the name no longer holds this file, and it is made again.
            if (platform::LockForWriting(file).ok() && state && named && named.value().sameFile(state.value())) {
                m_file = std::move(file);
                m_tempName = temp;
                return {};
            }
        }
    }
    return SysError{"open", EEXIST};
}

PartialOutput::CommitResult PartialOutput::fail(SysError error, CommitResult result) {
    m_error = std::move(error);
    discard();
    return result;
}

PartialOutput::CommitResult PartialOutput::commit(Durability durability) {
    const bool synced = durability == Durability::Synced;
    if (synced) {
        if (Status status = m_file.Sync(); !status) {
            return fail(status.error(), CommitResult::WriteFailed);
        }
    }
    auto state = m_file.State();
    if (!state) {
        return fail(state.error(), CommitResult::WriteFailed);
    }
    // The file stays open (and a named one locked) until it has its name, so that no other run
    // takes it for stale meanwhile.
    const Status named =
        m_tempName.empty() ? m_folder->LinkUnnamed(m_file, m_name) : m_folder->RenameNoReplace(m_tempName, m_name);
    if (!named) {
        return fail(named.error(), named.error().code == EEXIST ? CommitResult::TargetExists : CommitResult::WriteFailed);
    }
    m_tempName.clear();
    m_committed = state.value();
    // Some file systems report a late write error only at close: then the file must not stay.
    if (Status closed = m_file.Close(); !closed) {
        m_error = closed.error();
        withdraw();
        return CommitResult::WriteFailed;
    }
    if (synced) {
        // Makes the new name durable as well. The data itself is on disk already, so a file system
        // that cannot sync a folder does not make the row fail.
        (void)m_folder->Sync();
    }
    return CommitResult::Ok;
}

void PartialOutput::withdraw() {
    if (!m_committed || m_folder == nullptr) {
        return;
    }
    auto now = m_folder->StateOf(m_name, platform::Folder::Follow::No);
    if (now && now.value().sameFile(*m_committed)) {
        (void)m_folder->RemoveFile(m_name);
    }
    m_committed.reset();
}

void PartialOutput::discard() {
    // A named file goes while it is still locked: once closed, its name could be judged stale and
    // reused by another run, whose file this must never remove.
    if (!m_tempName.empty() && m_folder != nullptr) {
        (void)m_folder->RemoveFile(m_tempName);
        m_tempName.clear();
    }
    if (m_file.isOpen()) {
        (void)m_file.Close();
    }
}

}  // namespace quillet
