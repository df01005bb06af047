// The parts of the platform layer that are the same on every system: the path model's rules, the
// test hooks, and the ownership of handles.

#include <atomic>

#include "core/platform/internal.h"
#include "core/platform/platform.h"

namespace quillet::platform {

namespace {

// Read with acquire and written with release, so a thread that sees a newly installed injector
// also sees everything written to it before it was installed.
std::atomic<FaultInjector*> g_faultInjector{nullptr};
std::atomic<std::uint64_t> g_bytesRead{0};
// Unnamed files start allowed; only SetUnnamedFilesAllowed turns them off.
std::atomic<bool> g_unnamedFilesAllowed{true};

#ifdef _WIN32
bool IsDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
#endif

}  // namespace

// ---------------------------------------------------------------------------------------------
// Paths

#ifdef _WIN32

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Example: for "\\server\share\dir" the loop below stops after "\\server\share"; for "E:\data" the
// root is "E:", and "E:" alone is a root too.
std::optional<std::string_view> RootOf(std::string_view path) {
    if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':') {
        // "E:name" names a place relative to drive E's current folder: not absolute.
        if (path.size() == 2 || IsSeparator(path[2])) {
            return path.substr(0, 2);
        }
        return std::nullopt;
    }
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        // \\server\share: the root is the server and the share.
        std::size_t end = 2;
        // Part 0 runs to the separator after the server and steps over it; part 1 runs to the
        // separator after the share and stops on it, so the root ends without a separator.
        for (int part = 0; part < 2 && end < path.size(); ++part) {
            while (end < path.size() && !IsSeparator(path[end])) {
                ++end;
            }
            if (part == 0 && end < path.size()) {
                ++end;
            }
        }
        return path.substr(0, end);
    }
    return std::nullopt;
}

std::string SystemFolderPath(const std::string& stored) {
    // Only a bare drive root such as "E:" gets a separator; a stored path never ends in one, so
    // nothing else needs it.
    if (stored.size() == 2 && RootOf(stored)) {
        return stored + kSeparator;
    }
    return stored;
}

#else

bool IsSeparator(char c) {
    return c == kSeparator;
}

std::optional<std::string_view> RootOf(std::string_view path) {
    // On Linux the root is the empty string, which matches the stored form of "/".
    if (!path.empty() && path.front() == kSeparator) {
        return path.substr(0, 0);
    }
    return std::nullopt;
}

std::string SystemFolderPath(const std::string& stored) {
    return stored.empty() ? std::string(1, kSeparator) : stored;
}

#endif

std::string StoredFolderPath(std::string path) {
    // Every trailing separator is removed: "/" gives "", "E:\" gives "E:".
    while (!path.empty() && IsSeparator(path.back())) {
        path.pop_back();
    }
    return path;
}

// Names are appended to what names already holds; a refusal can leave the names before the bad one
// there. Example: "a/b/" gives {"a","b"} and true (the trailing separator ends the loop), while
// "/a" and "a//b" give false on their empty name.
bool SplitNames(std::string_view relative, std::vector<std::string>& names) {
    std::size_t start = 0;
    while (start < relative.size()) {
        // Only kSeparator splits, so on Windows a '/' stays inside a name.
        std::size_t end = relative.find(kSeparator, start);
        if (end == std::string_view::npos) {
            end = relative.size();
        }
        const std::string_view name = relative.substr(start, end - start);
        if (name.empty() || name == "." || name == "..") {
            return false;
        }
        names.emplace_back(name);
        start = end + 1;
    }
    return true;
}

std::string JoinName(const std::string& folder, const std::string& name) {
    return folder + kSeparator + name;
}

bool RemoveIfStale(const std::string& folder, const std::string& name) {
    // Opened with MakeMissing::No: a missing folder is never created just to look for a stale
    // file, and a failed open gives false.
    auto opened = Folder::Open(folder, "", MakeMissing::No);
    return opened && RemoveIfStale(opened.value(), name);
}

// ---------------------------------------------------------------------------------------------
// Test hooks and counters

int InjectedError(IoStep step, const std::string& path, std::size_t bytes) {
    FaultInjector* injector = g_faultInjector.load(std::memory_order_acquire);
    return injector == nullptr ? 0 : injector->errorFor(step, path, bytes);
}

void SetFaultInjector(FaultInjector* injector) {
    g_faultInjector.store(injector, std::memory_order_release);
}

void CountBytesRead(std::uint64_t bytes) {
    // Relaxed is enough: the count is only a progress figure and orders no other memory.
    g_bytesRead.fetch_add(bytes, std::memory_order_relaxed);
}

std::uint64_t BytesReadSoFar() {
    return g_bytesRead.load(std::memory_order_relaxed);
}

void SetUnnamedFilesAllowed(bool allowed) {
    g_unnamedFilesAllowed.store(allowed, std::memory_order_relaxed);
}

bool UnnamedFilesAllowed() {
    return g_unnamedFilesAllowed.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// Ownership of handles

File::File(File&& other) noexcept : m_handle(other.m_handle), m_path(std::move(other.m_path)) {
    // The moved-from object gets kNoHandle so that its destructor does not close the handle it
    // gave away.
    other.m_handle = kNoHandle;
}

File& File::operator=(File&& other) noexcept {
    // Without this check a self-move would close its own handle before taking it over.
    if (this != &other) {
        CloseNative(m_handle);
        m_handle = other.m_handle;
        m_path = std::move(other.m_path);
        other.m_handle = kNoHandle;
    }
    return *this;
}

File::~File() {
    CloseNative(m_handle);
}

Folder::Folder(Folder&& other) noexcept
    : m_handle(other.m_handle), m_path(std::move(other.m_path)), m_heldLevels(std::move(other.m_heldLevels)) {
    // The moved-from vector is cleared explicitly, so its closeAll has no levels left to close.
    other.m_handle = kNoHandle;
    other.m_heldLevels.clear();
}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        closeAll();
        m_handle = other.m_handle;
        m_path = std::move(other.m_path);
        m_heldLevels = std::move(other.m_heldLevels);
        other.m_handle = kNoHandle;
        other.m_heldLevels.clear();
    }
    return *this;
}

Folder::~Folder() {
    closeAll();
}

void Folder::closeAll() {
    CloseNative(m_handle);
    // Reset after closing, so a later destructor or move assignment does not close the same handle
    // again.
    m_handle = kNoHandle;
    for (NativeHandle level : m_heldLevels) {
        CloseNative(level);
    }
    m_heldLevels.clear();
}

}  // namespace quillet::platform
