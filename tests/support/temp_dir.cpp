#include "support/temp_dir.h"

#include "core/platform/platform.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

namespace quillet::testing {

fs::path NativePath(const std::string& utf8) {
    // From UTF-8 on every system: a plain std::string would be read in the ANSI code page on
    // Windows, which has no Chinese.
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

TempDir::TempDir() {
    std::random_device seed;
    std::mt19937 generator(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = fs::temp_directory_path() / ("quillet-test-" + std::to_string(generator()));
        // create_directory is false when the name is taken: another test's folder is never shared.
        if (fs::create_directory(candidate)) {
            m_path = Utf8Of(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Make everything writable again, so that tests of read-only folders clean up too.
    for (auto it = fs::recursive_directory_iterator(NativePath(m_path), ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ignored);
    }
    fs::remove_all(NativePath(m_path), ignored);
}

std::string TempDir::operator/(const std::string& relative) const {
    std::string path = m_path + platform::kSeparator + relative;
    std::replace(path.begin() + static_cast<std::ptrdiff_t>(m_path.size()), path.end(), '/', platform::kSeparator);
    return path;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(NativePath(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

void WriteFile(const std::string& path, const std::string& text) {
    WriteFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(NativePath(path), std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool PathExists(const std::string& path) {
    std::error_code ignored;
    return fs::symlink_status(NativePath(path), ignored).type() != fs::file_type::not_found;
}

void MakeFolders(const std::string& path) {
    fs::create_directories(NativePath(path));
}

std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> bytes(count);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(generator());
    }
    return bytes;
}

std::vector<std::string> ListTree(const std::string& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(NativePath(root))) {
        // Lexically: fs::relative would resolve a link and name its target instead. Written with
        // "/" on every system, so that one expected list serves both.
        const std::u8string relative = entry.path().lexically_relative(NativePath(root)).generic_u8string();
        std::string name(relative.begin(), relative.end());
        if (entry.is_directory() && !entry.is_symlink()) {
            name += "/";
        }
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace quillet::testing
