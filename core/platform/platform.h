#pragma once

// The one place where Quillet talks to the operating system. Everything above this layer works on
// plain strings and byte buffers; paths are byte strings in the platform's own form and separator.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/result.h"

namespace quillet::platform {

inline constexpr char kSeparator = '/';

// ---------------------------------------------------------------------------------------------
// Files

// An open file, closed when the object goes away. Errors carry the call's name and errno.
class File {
public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Opens an existing regular file for reading. A folder, a pipe or a device is refused, so a run
    // never blocks on a FIFO or reads a directory.
    static Result<File> OpenForReading(const std::string& path);
    // Creates a new file for writing; fails when anything, even a dangling link, has that name.
    static Result<File> CreateNew(const std::string& path);

    // Reads until the buffer is full or the file ends; returns the number of bytes read.
    Result<std::size_t> ReadFull(std::span<std::uint8_t> buffer);
    Status WriteAll(std::span<const std::uint8_t> bytes);
    Status WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    Status SeekTo(std::uint64_t offset);
    Result<std::uint64_t> Length();
    // Gives this file the permission bits and the access and modification times of source, so that a
    // protected or restored copy keeps its original's. A file system without permission bits keeps
    // what it has; the caller decides whether a failure matters.
    Status CopyModeAndTimesFrom(const File& source);
    // Forces the file's data to stable storage.
    Status Sync();
    // Closes the file and reports what the close reported (on some file systems, a late write error).
    Status Close();

    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    [[nodiscard]] const std::string& path() const { return m_path; }

private:
    File(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    int m_fd = -1;
    std::string m_path;
};

// Tests install a fault injector to make file operations fail as a full disk or a pulled stick
// would. It is asked before each operation; a non-zero answer is the errno the operation fails with.
enum class IoStep { Open, Create, Read, Write, Sync, Close, Rename };
class FaultInjector {
public:
    virtual ~FaultInjector() = default;
    virtual int errorFor(IoStep step, const std::string& path, std::size_t bytes) = 0;
};
void SetFaultInjector(FaultInjector* injector);

// ---------------------------------------------------------------------------------------------
// Folders and names

// True when anything exists at path, a dangling link included; links are not followed.
[[nodiscard]] bool Exists(const std::string& path);
[[nodiscard]] bool IsFolder(const std::string& path);  // follows links
Status MakeFolder(const std::string& path);
// Removes a folder only if it is empty.
Status RemoveFolder(const std::string& path);
Status RemoveFile(const std::string& path);
// Gives a file its final name, failing with EEXIST rather than replacing anything at that name.
Status RenameNoReplace(const std::string& from, const std::string& to);
// Gives a complete file the name of an existing regular file, replacing it in one step, so that
// either the old or the new file is at that name at every moment. Anything else at that name (a
// link, a folder) is never replaced: the call fails with EEXIST.
Status RenameReplacingFile(const std::string& from, const std::string& to);
// Forces a folder's entries (a new or renamed name) to stable storage.
Status SyncFolder(const std::string& path);

enum class EntryKind {
    File,        // anything that is not a folder: regular files, links to them, pipes, devices
    Folder,      // a real folder, to be descended into
    FolderLink,  // a link to a folder: shown, never descended into
};

struct DirEntry {
    std::string name;
    EntryKind kind = EntryKind::File;
    std::uint64_t size = 0;  // of the file a link points to; 0 for folders
};

// The length and the modification time (nanoseconds since 1970) of the file at path, links followed.
struct FileFacts {
    std::uint64_t length = 0;
    std::int64_t modifiedNs = 0;
};
Result<FileFacts> FactsOf(const std::string& path);

// Every byte File::ReadFull has read in this process so far, from any thread: a front end samples it
// to show how far a run has come inside a large file.
[[nodiscard]] std::uint64_t BytesReadSoFar();

// Lists a folder in the order the file system returns its entries, without "." and "..".
Result<std::vector<DirEntry>> ListFolder(const std::string& path);

// ---------------------------------------------------------------------------------------------
// The process and its volume

Result<std::string> CurrentDirectory();
Result<std::string> ExecutablePath();

// The 32-bit serial number of the volume that holds path, as Windows would report it for the same
// volume; 0 when the volume has no stable identifier (tmpfs, overlay) or none can be read.
[[nodiscard]] std::uint32_t VolumeSerialOf(const std::string& path);
// The same number read straight from a block device or a file-system image.
[[nodiscard]] std::optional<std::uint32_t> VolumeSerialOfDevice(const std::string& deviceOrImage);

// FAT attribute bits, as Windows names them.
inline constexpr std::uint32_t kAttributeReadOnly = 0x01;
inline constexpr std::uint32_t kAttributeHidden = 0x02;
inline constexpr std::uint32_t kAttributeSystem = 0x04;
inline constexpr std::uint32_t kAttributeArchive = 0x20;
// Sets exactly these attributes where the object lies on a FAT file system; elsewhere there are
// no such attributes and the call succeeds without doing anything.
Status SetFatAttributes(const std::string& path, std::uint32_t attributes);

// Sets key=value in [section] of an INI-style profile file with the semantics of the Windows
// profile writer: the file, section or key is created when missing, an existing key's value is
// replaced, every other line is kept; 8-bit text, CRLF line ends.
Status WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view value);

// ---------------------------------------------------------------------------------------------
// Text and terminal

// Converts UTF-8 text to the 8-bit code page the key is made of (code page 936, GBK), turning
// every character that code page cannot represent into "?", as Windows does.
[[nodiscard]] std::string ToKeyCodePage(std::string_view utf8);

// The same conversion without the "?" stand-in: what it found, so that a key which would silently
// lose characters can be refused. bytes holds the conversion up to the first problem.
enum class KeyTextProblem {
    None,
    Unrepresentable,  // a character code page 936 does not have
    InvalidUtf8,      // bytes that are not UTF-8 at all
};
struct KeyCodePageText {
    std::string bytes;
    KeyTextProblem problem = KeyTextProblem::None;
};
[[nodiscard]] KeyCodePageText ToKeyCodePageStrict(std::string_view utf8);

[[nodiscard]] bool IsTerminal(int fd);
// The width of the terminal on fd in columns, or nullopt when fd is not a terminal.
[[nodiscard]] std::optional<int> TerminalWidth(int fd);

// Shows prompt on the terminal and reads one line from it without echo.
enum class SecretLineEnd {
    Line,        // a line was read (possibly empty)
    NoTerminal,  // the process has no terminal to ask on
    EndOfInput,  // input ended (Ctrl-D) before anything was typed
};
struct SecretLine {
    SecretLineEnd end = SecretLineEnd::NoTerminal;
    std::string text;
};
[[nodiscard]] SecretLine ReadSecretLine(std::string_view prompt);

}  // namespace quillet::platform
