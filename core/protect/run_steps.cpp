#include "core/protect/run_steps.h"

#include <vector>

namespace quillet::detail {

int CountChecked(RunRows& rows) {
    int checked = 0;
    const int count = rows.rowCount();
    for (int i = 0; i < count; ++i) {
        checked += rows.isChecked(i) ? 1 : 0;
    }
    return checked;
}

CopyEnd CopyPrefix(platform::File& source, platform::File& target, std::size_t count, std::size_t& copied) {
    std::vector<std::uint8_t> prefix(count);
    auto read = source.ReadFull(prefix);
    if (!read) {
        return CopyEnd::ReadFailed;
    }
    copied = read.value();
    if (!target.WriteAll(std::span(prefix).first(copied)).ok()) {
        return CopyEnd::WriteFailed;
    }
    return CopyEnd::Complete;
}

}  // namespace quillet::detail
