#pragma once

#include <string>

#include "core/protect/protected_folder.h"
#include "core/protect/row_status.h"

namespace quillet::cli {

// Where encrypt --update writes: a staging folder inside the protected folder (same file system,
// left out of every scan), under the same relative paths. Each complete copy is then moved to its
// place, replacing the older copy in one rename, so that the old copy stays until the new one is
// complete and on disk.
class UpdateStaging {
public:
    explicit UpdateStaging(const PathSet& paths);
    ~UpdateStaging();
    UpdateStaging(const UpdateStaging&) = delete;
    UpdateStaging& operator=(const UpdateStaging&) = delete;

    // False when the staging folder could not be made; the run then writes nothing.
    [[nodiscard]] bool ready() const { return !m_folder.empty(); }
    // The path set a run writes through: the staging folder stands in for the protected folder.
    [[nodiscard]] PathSet stagedPaths() const;
    // Moves the finished copy of source to its place in the protected folder and returns the row's
    // status: Encrypted, or why the old copy (if any) was left as it was.
    [[nodiscard]] RowStatus moveIntoPlace(const std::string& source);

private:
    PathSet m_paths;
    std::string m_folder;
};

}  // namespace quillet::cli
