// The process environment, its current directory and the system's folders.
#include <algorithm>
#include <string>

#include "copy_out.h"
#include "file_paths.h"

using winsim::Current;
using winsim::CopyOut;

namespace {

// A folder as the A call (through the code page) or the W call (UTF-16) hands it out.
UINT Folder(const char* call, const std::string& folder, LPSTR buffer, UINT size)
{
    if (DWORD code = Current().TakeFault(call, "")) {
        SetLastError(code);
        return 0;
    }
    return CopyOut(winsim::Utf8ToAnsi(folder), buffer, size);
}

UINT Folder(const char* call, const std::string& folder, WCHAR* buffer, UINT size)
{
    if (DWORD code = Current().TakeFault(call, "")) {
        SetLastError(code);
        return 0;
    }
    return CopyOut(winsim::Utf8ToUtf16(folder), buffer, size);
}

std::string Out(const std::string& text, char)
{
    return winsim::Utf8ToAnsi(text);
}

std::u16string Out(const std::string& text, WCHAR)
{
    return winsim::Utf8ToUtf16(text);
}

// %NAME% replaced by the variable's value; one that is not set stays as it is.
std::string Expand(const std::string& text)
{
    winsim::Machine& m = Current();
    auto lookup = [&](const std::string& name, std::string* value) {
        auto it = m.environment.find(name);
        if (it != m.environment.end()) {
            *value = it->second;
            return true;
        }
        std::string upper = winsim::Upper(name);
        if (upper == "SYSTEMDRIVE")
            *value = m.windowsDirectory.substr(0, 2);
        else if (upper == "SYSTEMROOT" || upper == "WINDIR")
            *value = m.windowsDirectory;
        else
            return false;
        return true;
    };
    std::string out;
    for (size_t at = 0; at < text.size();) {
        size_t open = text.find('%', at);
        size_t close = open == std::string::npos ? open : text.find('%', open + 1);
        if (close == std::string::npos) {
            out += text.substr(at);
            break;
        }
        out += text.substr(at, open - at);
        std::string value;
        if (lookup(text.substr(open + 1, close - open - 1), &value)) {
            out += value;
            at = close + 1;
        } else {
            out += text.substr(open, close - open);
            at = close;
        }
    }
    return out;
}

// The size with the NUL, whether it fits or not; a buffer that is too small gets what
// fits of the text, cut short by a NUL.
template <typename String, typename Char>
DWORD ExpandOut(const String& out, Char* destination, DWORD size)
{
    if (destination && size > 0) {
        size_t count = out.size() + 1 <= size ? out.size() : size - 1;
        std::copy(out.c_str(), out.c_str() + count, destination);
        destination[count] = 0;
    }
    return static_cast<DWORD>(out.size() + 1);
}

// The current directory as the system hands it out: without a backslash after it,
// but for a drive's root.
std::string CurrentDirectory()
{
    std::string directory = Current().files.currentDirectory;
    if (directory.size() > 3 && (directory.back() == '\\' || directory.back() == '/'))
        directory.pop_back();
    return directory;
}

template <typename Char>
DWORD GetCurrent(const char* call, DWORD size, Char* buffer)
{
    if (DWORD code = Current().TakeFault(call, "")) {
        SetLastError(code);
        return 0;
    }
    std::string directory = CurrentDirectory();
    return winsim::CopyOut(Out(directory, Char()), buffer, size);
}

// The full form of the path as the caller spelt it becomes the current directory; the
// directory must exist. A "\\?\" or "\\.\" path is kept in its plain form.
template <typename Char>
BOOL SetCurrent(const char* call, const Char* given)
{
    using winsim::files::CallPath;
    winsim::Machine& m = Current();
    // An empty path has no full form.
    if (given && !*given) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    CallPath path;
    if (!winsim::files::TakePath(given, &path, winsim::files::Use::CurrentDirectory) ||
        winsim::files::Fault(call, path))
        return FALSE;
    winsim::FileNode* node = winsim::files::Resolve(path);
    if (!node)
        return FALSE;
    if (!node->directory) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    if (!m.files.Follow(node)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string full = std::string(1, path.split.driveAsWritten) + ":";
    for (const std::string& part : path.split.parts)
        full += "\\" + part;
    m.files.currentDirectory = path.split.parts.empty() ? full + "\\" : full;
    return TRUE;
}

}  // namespace

DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer)
{
    return GetCurrent("GetCurrentDirectoryA", size, buffer);
}

DWORD WINAPI GetCurrentDirectoryW(DWORD size, WCHAR* buffer)
{
    return GetCurrent("GetCurrentDirectoryW", size, buffer);
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR path)
{
    return SetCurrent("SetCurrentDirectoryA", path);
}

BOOL WINAPI SetCurrentDirectoryW(const WCHAR* path)
{
    return SetCurrent("SetCurrentDirectoryW", path);
}

UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size)
{
    return Folder("GetWindowsDirectoryA", Current().windowsDirectory, buffer, size);
}

UINT WINAPI GetWindowsDirectoryW(WCHAR* buffer, UINT size)
{
    return Folder("GetWindowsDirectoryW", Current().windowsDirectory, buffer, size);
}

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size)
{
    return Folder("GetSystemDirectoryA", Current().SystemDirectory(), buffer, size);
}

UINT WINAPI GetSystemDirectoryW(WCHAR* buffer, UINT size)
{
    return Folder("GetSystemDirectoryW", Current().SystemDirectory(), buffer, size);
}

DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD size)
{
    if (!source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (DWORD code = Current().TakeFault("ExpandEnvironmentStringsA", source)) {
        SetLastError(code);
        return 0;
    }
    return ExpandOut(winsim::Utf8ToAnsi(Expand(winsim::AnsiToUtf8(source))), destination, size);
}

DWORD WINAPI ExpandEnvironmentStringsW(const WCHAR* source, WCHAR* destination, DWORD size)
{
    if (!source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string text = winsim::files::FromWide(source);
    if (DWORD code = Current().TakeFault("ExpandEnvironmentStringsW", text)) {
        SetLastError(code);
        return 0;
    }
    return ExpandOut(winsim::Utf8ToUtf16(Expand(text)), destination, size);
}
