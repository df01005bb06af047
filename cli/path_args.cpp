#include "cli/path_args.h"

#include <vector>

#include "core/platform/platform.h"
#include "core/protect/protected_folder.h"

namespace quillet::cli {

namespace {

// Appends the names of path to names, applying "." and ".." steps as they come.
void AppendNames(std::string_view path, std::vector<std::string_view>& names) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !platform::IsSeparator(path[end])) {
            ++end;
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
    std::string_view root;
    if (const auto pathRoot = platform::RootOf(path)) {
        root = *pathRoot;
        path.remove_prefix(root.size());
    } else {
        root = platform::RootOf(base).value_or(std::string_view());
        // On Windows "\data" starts at the root of the base's drive.
        if (path.empty() || !platform::IsSeparator(path.front())) {
            AppendNames(base.substr(root.size()), names);
        }
    }
    AppendNames(path, names);
    std::string joined(root);
    for (const std::string_view name : names) {
        joined += platform::kSeparator;
        joined += name;
    }
    if (names.empty()) {
        joined += platform::kSeparator;
    }
    return joined;
}

std::string RelativeTo(const std::string& path, const std::string& folder) {
    return IsBelow(path, folder) ? path.substr(folder.size() + 1) : path;
}

}  // namespace quillet::cli
