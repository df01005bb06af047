#include "cli/path_args.h"

#include <vector>

#include "core/platform/platform.h"
#include "core/protect/protected_folder.h"

namespace quillet::cli {

namespace {

constexpr char kSep = platform::kSeparator;

// Appends the names of path to names, applying "." and ".." steps as they come.
void AppendNames(std::string_view path, std::vector<std::string_view>& names) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(kSep, start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view name = path.substr(start, end - start);
        if (name == "..") {
            // Above the root there is only the root, as the file system itself has it.
            if (!names.empty()) {
                names.pop_back();
            }
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        start = end + 1;
    }
}

}  // namespace

std::string AbsoluteLexical(std::string_view path, std::string_view base) {
    std::vector<std::string_view> names;
    if (path.empty() || path.front() != kSep) {
        AppendNames(base, names);
    }
    AppendNames(path, names);
    if (names.empty()) {
        return std::string(1, kSep);
    }
    std::string joined;
    for (const std::string_view name : names) {
        joined += kSep;
        joined += name;
    }
    return joined;
}

std::string RelativeTo(const std::string& path, const std::string& folder) {
    return IsBelow(path, folder) ? path.substr(folder.size() + 1) : path;
}

}  // namespace quillet::cli
