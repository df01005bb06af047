#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillet::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::string& path() const { return m_path; }
    // path(), the system's separator and relative, whose "/" become the system's separator
    [[nodiscard]] std::string operator/(const std::string& relative) const;

private:
    std::string m_path;
};

// The path of a UTF-8 path string for std::filesystem and the streams, on every system.
[[nodiscard]] std::filesystem::path NativePath(const std::string& utf8);
[[nodiscard]] std::string Utf8Of(const std::filesystem::path& path);

// Small file helpers for assertions about what is on disk.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
void WriteFile(const std::string& path, const std::string& text);
[[nodiscard]] std::vector<std::uint8_t> ReadFile(const std::string& path);
[[nodiscard]] bool PathExists(const std::string& path);
void MakeFolders(const std::string& path);
// Deterministic pseudo-random bytes.
[[nodiscard]] std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed);
// Names below root, sorted, folders ending in "/", for comparing whole trees in one assertion.
[[nodiscard]] std::vector<std::string> ListTree(const std::string& root);

}  // namespace quillet::testing
