#pragma once

// What the Windows files of the platform layer share among themselves; nothing above the layer
// includes this.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// <windows.h> maps this name to its own call; here it names the layer's function.
#undef WriteProfileString

#include <string>
#include <string_view>

#include "core/platform/internal.h"
#include "core/platform/platform.h"

namespace quillet::platform {

inline HANDLE AsHandle(NativeHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}
inline NativeHandle AsNative(HANDLE handle) {
    return reinterpret_cast<NativeHandle>(handle);
}

// UTF-8 to UTF-16 and back. Text that is not valid UTF-8 cannot name a file on Windows; it comes
// back as an empty string, which no call accepts as a name.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);
// A path as the wide-character file calls take it. An absolute drive or network path gets the
// "\\?\" prefix, which lifts the classic length limit and keeps names that end in a dot or a space;
// a path with "." or ".." steps, which only the classic form resolves, keeps that form.
std::wstring SystemPath(const std::string& path);

// The errno value that stands for a Windows error code, so that the layers above tell failures
// apart the same way on both systems (EEXIST, ENOENT, ELOOP, ...).
int ErrnoFromWindows(DWORD error);
// The failed call's name with the error GetLastError() reports, as an errno value; an error with
// no errno counterpart keeps its Windows number in the call's name.
SysError LastError(const char* call);

// Identity, length and times of an open file or folder.
Result<FileState> StateOfHandle(HANDLE handle);

// Opens path for the given access without following a last link (a reparse point is opened
// itself); folders can be opened too. Delete sharing is allowed only when shareDelete is true.
HANDLE OpenNoFollow(const std::string& path, DWORD access, bool shareDelete);

}  // namespace quillet::platform
