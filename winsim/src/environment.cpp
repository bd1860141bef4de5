// The process environment and the system's folders.
#include <cstring>
#include <string>

#include "copy_out.h"

using winsim::Current;
using winsim::CopyOut;

UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size)
{
    winsim::Machine& m = Current();
    if (DWORD code = m.TakeFault("GetWindowsDirectoryA", "")) {
        SetLastError(code);
        return 0;
    }
    return CopyOut(m.windowsDirectory, buffer, size);
}

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size)
{
    winsim::Machine& m = Current();
    if (DWORD code = m.TakeFault("GetSystemDirectoryA", "")) {
        SetLastError(code);
        return 0;
    }
    return CopyOut(m.SystemDirectory(), buffer, size);
}

DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD size)
{
    winsim::Machine& m = Current();
    if (!source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (DWORD code = m.TakeFault("ExpandEnvironmentStringsA", source)) {
        SetLastError(code);
        return 0;
    }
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
    // %NAME% of a variable that is not set stays as it is.
    std::string text = source, out;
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
    if (!destination || size < out.size() + 1)
        return static_cast<DWORD>(out.size() + 1);
    memcpy(destination, out.c_str(), out.size() + 1);
    return static_cast<DWORD>(out.size() + 1);
}
