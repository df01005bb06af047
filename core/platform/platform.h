#pragma once

// The one place where Quillet talks to the operating system. Everything above this layer works on
// plain strings and byte buffers.
//
// Paths, on both systems: UTF-8 strings in the system's own form, with its own separator
// (kSeparator): "/home/ann/data" on Linux, "E:\data" on Windows. Code above this layer joins and
// splits paths only at kSeparator and never spells a separator or a root itself. A folder that is
// stored (the working directory, a scan's root) has no trailing separator, so that appending
// kSeparator and a name always gives one separator; the root of a drive is then "E:" on Windows and
// "" on Linux, and SystemFolderPath turns it back into the form the system opens ("E:\", "/").
// The conversion to the system's own text (UTF-16 on Windows) happens only inside this layer.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/result.h"

namespace quillet::platform {

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
// An open file or folder: a HANDLE, kept as an integer so that this header needs no <windows.h>.
using NativeHandle = std::intptr_t;
#else
inline constexpr char kSeparator = '/';
// An open file or folder: a file descriptor.
using NativeHandle = int;
#endif
inline constexpr NativeHandle kNoHandle = -1;  // also INVALID_HANDLE_VALUE

// True for a character that separates names in a path the user typed: kSeparator, and on Windows
// also '/', which the system accepts as well.
[[nodiscard]] bool IsSeparator(char c);
// The part of an absolute path before its first name: "" for "/home" on Linux; "E:" for "E:\data"
// (or "E:/data", or a stored drive root "E:") and "\\server\share" for a network path on
// Windows. nullopt for a relative path.
[[nodiscard]] std::optional<std::string_view> RootOf(std::string_view path);
// A stored folder path as the system must be given it to name that folder: "" becomes "/" on Linux,
// "E:" becomes "E:\" on Windows (plain "E:" would mean the current folder of drive E); any other
// path is returned as it is.
[[nodiscard]] std::string SystemFolderPath(const std::string& stored);
// True when a and b name the same place as the file system compares names: byte for byte on Linux,
// ignoring letter case on Windows (".protected" is the protected folder there).
[[nodiscard]] bool SamePath(std::string_view a, std::string_view b);
// A folder path as it is stored: without trailing separators ("/" becomes "", "E:\" becomes "E:").
[[nodiscard]] std::string StoredFolderPath(std::string path);

// ---------------------------------------------------------------------------------------------
// Files

// What a file was when it was looked at: its identity, length, and modification and change times.
// Any write, truncation, rename over it or replacement changes one of them.
struct FileState {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t length = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;
    bool operator==(const FileState&) const = default;
    [[nodiscard]] bool sameFile(const FileState& other) const { return device == other.device && inode == other.inode; }
};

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
    // Identity, length and times of the open file, to tell later whether it is still the same file,
    // unchanged.
    Result<FileState> State();
    // Gives this file the permission bits and the access and modification times of source, so that a
    // protected or restored copy keeps its original's. A file system without permission bits keeps
    // what it has; the caller decides whether a failure matters.
    Status CopyModeAndTimesFrom(const File& source);
    // Forces the file's data to stable storage.
    Status Sync();
    // Closes the file and reports what the close reported (on some file systems, a late write error).
    Status Close();

    [[nodiscard]] bool isOpen() const { return m_handle != kNoHandle; }
    [[nodiscard]] const std::string& path() const { return m_path; }

    // The system's handle, for the folder operations below; kNoHandle when closed.
    [[nodiscard]] NativeHandle handle() const { return m_handle; }

private:
    friend class Folder;
    File(NativeHandle handle, std::string path) : m_handle(handle), m_path(std::move(path)) {}
    NativeHandle m_handle = kNoHandle;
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
// Folders opened without following links

enum class MakeMissing { No, Yes };

// A folder below a base folder, opened one level at a time without following any link
// (openat with O_NOFOLLOW at every step on Linux; on Windows each level is opened as a reparse point
// and refused if it is one), and the operations on names inside it. Nothing done through it can
// reach outside the base folder through a link: a level that is a link (a symbolic link, or on
// Windows a junction or any other reparse point) fails with ELOOP, a level that is something other
// than a folder with ENOTDIR.
//
// On Windows, names inside the folder are reached by path; every level from the base down is held
// open without delete sharing for as long as the object lives, so that no level can be renamed,
// removed or replaced by a link meanwhile, and the path keeps naming the folders that were checked.
class Folder {
public:
    Folder() = default;
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

    // Opens base as given (links in the base path itself are the user's own choice), then each name
    // of relative (separated by kSeparator; "" is base itself) in turn. With MakeMissing::Yes a
    // missing level is created; levelsMade, when given, receives how many levels were created
    // (always the innermost ones).
    static Result<Folder> Open(const std::string& base, std::string_view relative, MakeMissing make,
                               std::size_t* levelsMade = nullptr);

    // Opens an existing regular file for reading; a link as the last step is followed (a user may
    // protect what a link inside the working directory points at), as File::OpenForReading does.
    Result<File> OpenForReading(const std::string& name);
    // Creates a new named file; fails with EEXIST when anything has that name.
    Result<File> CreateNew(const std::string& name);
    // Creates a file without a name in this folder (O_TMPFILE): if the program dies, nothing at all
    // is left. Fails with EOPNOTSUPP where the file system cannot (FAT, exFAT, network shares).
    // displayPath names it for messages and the fault injector.
    Result<File> CreateUnnamed(const std::string& displayPath);
    // Gives an unnamed file a name in this folder, failing with EEXIST rather than replacing.
    Status LinkUnnamed(File& file, const std::string& name);
    // Renames inside this folder, failing with EEXIST rather than replacing anything at to.
    Status RenameNoReplace(const std::string& from, const std::string& to);
    Status RemoveFile(const std::string& name);
    // The state of what name is (following a last link when follow is on).
    enum class Follow { No, Yes };
    Result<FileState> StateOf(const std::string& name, Follow follow);
    [[nodiscard]] bool Has(const std::string& name);
    // Forces the folder's entries to stable storage.
    Status Sync();

    [[nodiscard]] bool isOpen() const { return m_handle != kNoHandle; }
    [[nodiscard]] const std::string& path() const { return m_path; }

private:
    friend void RemoveEmptyLevels(const std::string& base, std::string_view relative, std::size_t levels);
    friend bool RemoveIfStale(Folder& folder, const std::string& name);
    Folder(NativeHandle handle, std::string path) : m_handle(handle), m_path(std::move(path)) {}
    void closeAll();
    NativeHandle m_handle = kNoHandle;
    std::string m_path;
    // Windows only: the levels above this one, held open (see above). Empty on Linux, where the
    // descriptor alone keeps every name inside it relative to the folder that was checked.
    std::vector<NativeHandle> m_heldLevels;
};

// Removes the innermost levels of relative below base while they are empty, at most levels of them,
// each through its parent opened without following links; stops at the first that still holds
// something. base itself is never removed.
void RemoveEmptyLevels(const std::string& base, std::string_view relative, std::size_t levels);

// True when path itself is a symbolic link (it is not followed).
[[nodiscard]] bool IsLink(const std::string& path);

// Unnamed files are used where the file system supports them. Tests turn them off to exercise the
// named partial files that FAT and network shares need.
void SetUnnamedFilesAllowed(bool allowed);
[[nodiscard]] bool UnnamedFilesAllowed();

// A named partial file is locked by the run writing it for as long as it writes. This takes the
// lock without waiting, so that another run can tell a live partial file from one left by a run
// that was killed.
Status LockForWriting(File& file);
// Removes folder/name when it is a partial file that no live run holds (the lock can be taken);
// true when it was removed. A file being written is never touched.
[[nodiscard]] bool RemoveIfStale(const std::string& folder, const std::string& name);
bool RemoveIfStale(Folder& folder, const std::string& name);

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

// Makes the process safer to hold a key in: no core dumps (PR_SET_DUMPABLE 0 and RLIMIT_CORE 0), so
// that a crash or SIGQUIT cannot write the key to disk. Both front ends call it first thing.
void HardenProcess();
// Overwrites memory that held key text, in a way the compiler cannot leave out.
void WipeMemory(void* data, std::size_t size);
// Keeps memory out of swap where the system allows it; false (and no harm) where it does not.
bool LockInMemory(const void* data, std::size_t size);
void UnlockInMemory(const void* data, std::size_t size);
// Reads the first line of a file ("-": standard input) without its line end, through buffers that
// are wiped afterwards, reading no further than the line; at most maxBytes bytes are kept (a
// longer line comes back cut, so that the caller refuses it as too long).
Result<std::string> ReadFirstLineSecret(const std::string& path, std::size_t maxBytes);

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
// Sets exactly these attributes. Windows keeps them on every volume; Linux only on a FAT file
// system, and elsewhere, where there are no such attributes, the call succeeds without doing anything.
Status SetFatAttributes(const std::string& path, std::uint32_t attributes);

// Sets key=value in [section] of an INI-style profile file with the semantics of the Windows
// profile writer: the file, section or key is created when missing, an existing key's value is
// replaced, every other line is kept; 8-bit text, CRLF line ends. Windows uses its own writer
// (WritePrivateProfileStringW), Linux a writer of ours that behaves the same.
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

// Writes UTF-8 text to stream and flushes it. A Windows console is given the text as UTF-16
// (WriteConsoleW), so that Chinese shows whatever the console's code page; anything else (a file,
// a pipe, a Linux terminal) gets the bytes as they are.
void WriteText(std::FILE* stream, std::string_view utf8);
#ifdef _WIN32
// The program's arguments, as wmain receives them, in UTF-8.
[[nodiscard]] std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv);
#endif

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
