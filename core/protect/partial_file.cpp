#include "core/protect/partial_file.h"

namespace quillet {

namespace {

// Most file systems allow 255 bytes in a name; a long name is shortened so that the temporary
// name still fits. The real name is restored by the rename, so nothing is lost.
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kRoomForAttempt = 12;

}  // namespace

std::string PartialFileName(std::string_view finalName, int attempt) {
    std::string name = "~";
    const std::size_t room = kMaxNameBytes - 1 - kPartialSuffix.size() - kRoomForAttempt;
    name += finalName.substr(0, room);
    if (attempt > 0) {
        name += "." + std::to_string(attempt);
    }
    name += kPartialSuffix;
    return name;
}

bool IsPartialFileName(std::string_view name) {
    return name.size() > kPartialSuffix.size() && name.starts_with('~') && name.ends_with(kPartialSuffix);
}

}  // namespace quillet
